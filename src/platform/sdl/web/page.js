// The page's behaviour: the canvas's size, the touch layout and its floating
// stick, the notices over the picture, sound resumed on the first gesture,
// the service worker, and the Module object the program (orvenhal.js, loaded
// after this file) starts from. A file of its own, not inline, so that a
// Content-Security-Policy of 'self' alone lets it run.
'use strict';
(function () {
  const body = document.body;
  const canvas = document.getElementById('canvas');
  const status = document.getElementById('status');
  const stick = document.getElementById('stick');
  const base = document.getElementById('base');
  const knob = document.getElementById('knob');
  const safe = document.getElementById('safe');
  const hand = document.getElementById('hand');
  const cover = document.getElementById('cover');
  const hint = document.getElementById('hint');
  const statusHeight = 26;  // desktop: the status line and its margin

  // The stick, in CSS pixels: its base's radius, the knob's, and the room
  // it takes beside (landscape) or under (portrait) the canvas. It appears
  // where the thumb lands within that room (its half of the screen) and
  // waits at a resting place meanwhile. A direction
  // counts past a quarter of the base's radius (the dead zone); the eight
  // directions are 45-degree sectors, so an axis counts when the finger is
  // within 67.5 degrees of it.
  const STICK_RADIUS = 64;
  const KNOB_RADIUS = 26;
  const STICK_ROOM = 2 * STICK_RADIUS + 32;
  const DEAD_ZONE = 0.25;
  const AXIS_COS = Math.cos(67.5 * Math.PI / 180);
  const TOUCH_STATUS = 34;  // portrait: room for the status line under the canvas

  // The smallest whole CSS size that holds `pixels` device pixels: SDL
  // makes the canvas floor(CSS size x devicePixelRatio) pixels wide.
  function cssHolding(pixels, ratio, most) {
    let size = Math.ceil(pixels / ratio);
    while (Math.floor(size * ratio) < pixels) ++size;
    return Math.min(size, most);
  }

  // The canvas's CSS size in a free box of width x height CSS pixels. With
  // f the largest scale at which 640 x 480 device pixels fit and n its whole
  // part: n x where n >= 1 and n >= 0.8 f on a screen of large pixels, else
  // the largest 4:3 box (the game fills it sharp, or shrinks into it below
  // 1x). With two or more device pixels to a CSS pixel a picture pixel's
  // soft edge cannot be seen, and filling wins (an iPhone SE in portrait:
  // 375 CSS pixels wide, not 320).
  function canvasSize(width, height) {
    width = Math.max(1, Math.floor(width));
    height = Math.max(1, Math.floor(height));
    const ratio = window.devicePixelRatio || 1;
    const f = Math.min(width * ratio / 640, height * ratio / 480);
    const n = Math.floor(f);
    if (ratio < 2 && n >= 1 && n >= 0.8 * f) {
      return [cssHolding(640 * n, ratio, width), cssHolding(480 * n, ratio, height)];
    }
    if (width * 3 <= height * 4) return [width, Math.max(1, Math.floor(width * 3 / 4))];
    return [Math.max(1, Math.floor(height * 4 / 3)), height];
  }

  function place(element, left, top, width, height) {
    element.style.left = left + 'px';
    element.style.top = top + 'px';
    if (width !== undefined) element.style.width = width + 'px';
    if (height !== undefined) element.style.height = height + 'px';
  }

  // The stick's side, chosen with the page's button and kept in the page's
  // local storage: 'left' (the default: the other hand taps the picture)
  // or 'right'.
  const SIDE_KEY = 'orvenhal.stickSide';
  let side = 'left';
  try {
    if (window.localStorage.getItem(SIDE_KEY) === 'right') side = 'right';
  } catch (error) {
    // No storage (a private window, a policy): the default, every visit.
  }

  let stickCentre = [0, 0];  // the base's centre, relative to #stick
  let stickRest = [0, 0];    // where it waits for a thumb
  let stickTouch = null;     // the finger on it

  // The notices over the picture follow the canvas.
  function placeOverlays() {
    const box = canvas.getBoundingClientRect();
    place(cover, box.left, box.top, box.width, box.height);
    place(hint, box.left, box.top + box.height - hint.offsetHeight, box.width);
  }

  function layout() {
    if (!body.classList.contains('touch')) {
      const [w, h] = canvasSize(window.innerWidth, window.innerHeight - statusHeight);
      canvas.style.width = w + 'px';
      canvas.style.height = h + 'px';
      placeOverlays();
      return;
    }
    const inset = getComputedStyle(safe);
    const top = parseFloat(inset.paddingTop) || 0;
    const left = parseFloat(inset.paddingLeft) || 0;
    const width = window.innerWidth - left - (parseFloat(inset.paddingRight) || 0);
    const height = window.innerHeight - top - (parseFloat(inset.paddingBottom) || 0);
    const onLeft = side === 'left';
    hand.textContent = onLeft ? 'Stick to the right' : 'Stick to the left';
    let stickBox;
    if (width > height) {
      // Landscape: the stick in a column at its side, with the status line
      // and the button at the column's top; the canvas centred on the page
      // where that leaves it room, else right beside the column.
      const [w, h] = canvasSize(width - STICK_ROOM, height);
      const centred = Math.floor((width - w) / 2);
      const x = left + (onLeft ? Math.max(STICK_ROOM, centred)
                               : Math.min(width - STICK_ROOM - w, centred));
      place(canvas, x, top + Math.floor((height - h) / 2), w, h);
      stickBox = onLeft ? [left, top, x - left, height] : [x + w, top, left + width - x - w, height];
      place(status, stickBox[0], top + 4, stickBox[2]);
      place(hand, stickBox[0] + Math.max(0, Math.floor((stickBox[2] - hand.offsetWidth) / 2)),
            top + 8 + status.offsetHeight);
      // A little below the middle of the column, where a thumb rests.
      stickRest = [Math.floor(stickBox[2] / 2),
                   Math.floor(Math.min(stickBox[3] - STICK_RADIUS - 8,
                                       Math.max(STICK_RADIUS + 8, stickBox[3] * 0.55)))];
    } else {
      // Portrait: the canvas at the top, the status line under it, and under
      // that the stick's half, low at its side (where a thumb of a two-handed
      // grip reaches on a tablet) and the button at the foot of the other.
      const [w, h] = canvasSize(width, height - TOUCH_STATUS - STICK_ROOM);
      const y = top;
      place(canvas, left + Math.floor((width - w) / 2), y, w, h);
      place(status, left, y + h + 8, width);
      const half = Math.floor(width / 2);
      const below = y + h + TOUCH_STATUS;
      stickBox = [onLeft ? left : left + width - half, below, half, top + height - below];
      place(hand, onLeft ? left + width - hand.offsetWidth - 12 : left + 12,
            top + height - hand.offsetHeight - 12);
      stickRest = [onLeft ? Math.min(half / 2, STICK_RADIUS + 24)
                          : Math.max(half / 2, half - STICK_RADIUS - 24),
                   Math.max(Math.min(stickBox[3] / 2, STICK_RADIUS + 8),
                            stickBox[3] - STICK_RADIUS - 24)];
      stickRest = stickRest.map(Math.floor);
    }
    place(stick, ...stickBox);
    if (stickTouch === null) rest();
    placeOverlays();
  }

  // The base (and the knob, centred on it) at `centre`, relative to #stick.
  function placeBase(centre) {
    stickCentre = centre;
    place(base, stickCentre[0] - STICK_RADIUS, stickCentre[1] - STICK_RADIUS,
          2 * STICK_RADIUS, 2 * STICK_RADIUS);
    moveKnob(0, 0);
  }
  function rest() { placeBase(stickRest); }

  function moveKnob(dx, dy) {
    place(knob, stickCentre[0] + dx - KNOB_RADIUS, stickCentre[1] + dy - KNOB_RADIUS,
          2 * KNOB_RADIUS, 2 * KNOB_RADIUS);
  }

  // SDL reads the canvas's CSS size on the window's resize events (it
  // sizes the canvas's pixels and the game's window from it); a layout
  // change of the page's own tells it the same way.
  function relayout() {
    layout();
    window.dispatchEvent(new Event('resize'));
  }
  window.addEventListener('resize', layout);
  function flipSide(event) {
    event.preventDefault();
    side = side === 'left' ? 'right' : 'left';
    try {
      window.localStorage.setItem(SIDE_KEY, side);
    } catch (error) {
      // Kept for this visit only.
    }
    relayout();
  }
  // The page's touches make no clicks (they are prevented at their start).
  hand.addEventListener('touchend', flipSide, {passive: false});
  hand.addEventListener('click', flipSide);
  if (window.visualViewport) window.visualViewport.addEventListener('resize', layout);

  // ---- The stick: one finger on it holds the arrow keys (bits: 1 up,
  // 2 down, 4 left, 8 right), handed to the game at every move of that
  // finger (the game lets go of them when the page loses the focus).
  let heldBits = 0;
  function hold(bits) {
    heldBits = bits;
    if (window.Module && Module.calledRun && Module._orvenhal_touch_stick) {
      Module._orvenhal_touch_stick(bits);
    }
  }
  function steer(touch) {
    const box = stick.getBoundingClientRect();
    let dx = touch.clientX - box.left - stickCentre[0];
    let dy = touch.clientY - box.top - stickCentre[1];
    const distance = Math.hypot(dx, dy);
    let bits = 0;
    if (distance > DEAD_ZONE * STICK_RADIUS) {
      if (dy < -AXIS_COS * distance) bits |= 1;
      if (dy > AXIS_COS * distance) bits |= 2;
      if (dx < -AXIS_COS * distance) bits |= 4;
      if (dx > AXIS_COS * distance) bits |= 8;
    }
    if (distance > STICK_RADIUS) {
      dx *= STICK_RADIUS / distance;
      dy *= STICK_RADIUS / distance;
    }
    moveKnob(dx, dy);
    hold(bits);
  }
  function findTouch(list) {
    for (const touch of list) if (touch.identifier === stickTouch) return touch;
    return null;
  }
  stick.addEventListener('touchstart', function (event) {
    event.preventDefault();
    if (stickTouch !== null) return;
    const touch = event.changedTouches[0];
    stickTouch = touch.identifier;
    stick.classList.add('held');
    // The base comes to the thumb: a thumb landing anywhere holds nothing yet.
    const box = stick.getBoundingClientRect();
    placeBase([touch.clientX - box.left, touch.clientY - box.top]);
    steer(touch);
  }, {passive: false});
  stick.addEventListener('touchmove', function (event) {
    event.preventDefault();
    const touch = findTouch(event.changedTouches);
    if (touch) steer(touch);
  }, {passive: false});
  function letGo(event) {
    event.preventDefault();
    if (!findTouch(event.changedTouches)) return;
    stickTouch = null;
    stick.classList.remove('held');
    rest();
    hold(0);
  }
  stick.addEventListener('touchend', letGo, {passive: false});
  stick.addEventListener('touchcancel', letGo, {passive: false});

  // ---- Touch anywhere: the page turns into the touch layout, and a page
  // that behaves like a game: no scrolling, zooming, selecting or
  // long-press menus (the canvas's own touches SDL handles and ends).
  function enterTouch() {
    if (body.classList.contains('touch')) return;
    body.classList.add('touch');
    // After this touch's own handlers, which place it on the canvas as it is.
    setTimeout(relayout, 0);
  }
  // Browsers let a page play sound only from a user's gesture: the game's
  // audio is resumed inside the input handlers themselves (iOS Safari
  // allows nothing later; Chromium counts a touch only at its end).
  function audioContext() {
    const sdl = window.Module && Module.SDL2;
    return sdl && sdl.audioContext;
  }
  function resumeSound() {
    const context = audioContext();
    if (context && context.state === 'suspended') context.resume();
    hint.hidden = true;
  }
  // Pad buttons are no gesture to a browser: a player with only a pad is
  // told, once, what starts the sound.
  let hinted = false;
  window.addEventListener('gamepadconnected', function () {
    const context = audioContext();
    if (hinted || !context || context.state !== 'suspended') return;
    hinted = true;
    hint.hidden = false;
    placeOverlays();
  });
  document.addEventListener('touchstart', function (event) {
    enterTouch();
    resumeSound();
    if (event.target !== canvas && event.target !== stick) event.preventDefault();
  }, {passive: false, capture: true});
  document.addEventListener('touchend', resumeSound, {capture: true});
  for (const kind of ['mousedown', 'keydown', 'pointerup']) {
    document.addEventListener(kind, resumeSound, {capture: true});
  }
  document.addEventListener('touchmove', function (event) { event.preventDefault(); },
                            {passive: false});
  document.addEventListener('contextmenu', function (event) { event.preventDefault(); });
  document.addEventListener('gesturestart', function (event) { event.preventDefault(); });

  // A device whose only pointer is a finger (a phone, a tablet) starts in
  // the touch layout; a touch laptop switches at its first touch.
  if (window.matchMedia && matchMedia('(any-hover: none) and (any-pointer: coarse)').matches) {
    body.classList.add('touch');
  }
  layout();

  // The game's messages ("sound is off", a second tab) end up in the status
  // line and stay there; until one comes, it shows the loading progress.
  let noticeShown = false;
  function notice(text) {
    console.log(text);
    noticeShown = true;
    status.textContent = text.replace(/^orvenhal: /, '');
  }

  // Opening the browser's audio output takes a fifth of a second or more.
  // Done here it happens while the program is still downloading, and SDL
  // takes this one as its own (it opens one only where the page has none).
  // It starts suspended, as SDL's would, until the first gesture.
  let sdl;
  try {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (Context) sdl = {audioContext: new Context()};
  } catch (error) {
    sdl = undefined;  // SDL tries again, and says so if sound is off
  }

  window.Module = {
    canvas: canvas,
    SDL2: sdl,
    print: function (text) { console.log(text); },
    printErr: notice,
    setStatus: function (text) { if (!noticeShown) status.textContent = text; },
    onAbort: function (what) { notice('The game stopped: ' + what); },
    // A direction held while the game was loading reaches it once it runs.
    onRuntimeInitialized: function () {
      if (heldBits !== 0 && Module._orvenhal_touch_stick) Module._orvenhal_touch_stick(heldBits);
      keepOffline();
    },
    // The game waits while another tab of this browser has it open, and
    // starts by itself once that tab lets go (closed, reloaded, discarded).
    orvenhalOtherTab: function (waiting) {
      cover.textContent = 'Orvenhal is open in another tab of this browser. ' +
                          'It starts here by itself as soon as that tab is closed.';
      cover.hidden = !waiting;
      placeOverlays();
    },
  };

  // The service worker keeps what this visit fetched for the next ones. Asked
  // for once the program and its data are in, so that its own fetches are
  // answered by the browser's cache instead of the network.
  function keepOffline() {
    if (!('serviceWorker' in navigator)) return;
    navigator.serviceWorker.register('sw.js').catch(function (error) {
      console.log('orvenhal: no offline copy: ' + error);
    });
  }
  canvas.addEventListener('mousedown', function () { canvas.focus(); });
})();
