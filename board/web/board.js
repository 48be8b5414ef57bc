'use strict';
// The score board beside the game, on the page as orvenhal-board serves it:
// today's board and the all-time board side by side, and after each
// finished game an offer to put it on the board under a name. The session is
// recorded in the page's memory (the program's --record, into its in-memory
// file system): nothing is written to the player's disk, and the game in the
// canvas plays as it always does. Everything the board sends is shown as
// text, never as markup.
//
// The page's address chooses what the program does, since it starts once
// per page: `?watch=RUN&game=N` plays that run's recording in the canvas
// from its game N (the program's --replay over the downloaded bytes, with
// --from-game: the session's earlier games go by unseen), `?daily` plays the day's
// challenge (--record from the day's seed); with neither, an ordinary game.
(function () {
  const RECORDING = '/session.orvreplay';
  const WATCHED = '/watched.orvreplay';
  const query = new URLSearchParams(window.location.search);
  const watchRun = /^[0-9]{1,18}$/.test(query.get('watch') || '') ? query.get('watch') : null;
  // The watched row's game in the run's session; 0 when the address has none.
  const watchGame = /^[1-9][0-9]{0,6}$/.test(query.get('game') || '') ? Number(query.get('game')) : 0;
  const dailyMode = !watchRun && query.has('daily');
  const Module = window.Module;
  // Filled in place: the program reads this very array when it starts.
  Module.arguments = watchRun ? ['--replay', WATCHED] : ['--record', RECORDING];

  function make(tag, properties, text) {
    const element = document.createElement(tag);
    Object.assign(element, properties || {});
    if (text !== undefined) element.textContent = text;
    return element;
  }

  // The page as it is without ?watch or ?daily: back to playing.
  function playingAddress() {
    return window.location.pathname;
  }

  const panel = make('aside', {id: 'board'});
  // A button: where there is no room beside the canvas the board folds to
  // it, and opens when a game ends or when it is pressed.
  const heading = make('button', {id: 'board-toggle', type: 'button'}, 'Top scores');
  const mode = make('div', {id: 'board-mode', hidden: true});
  const modeText = make('p', {id: 'board-mode-text'});
  const modeAction = make('button', {id: 'board-mode-action', type: 'button', hidden: true});
  const back = make('a', {id: 'board-back', href: playingAddress()}, 'Back to playing');
  mode.append(modeText, modeAction, back);

  const lists = make('div', {id: 'board-lists'});
  const dailyBox = make('section', {id: 'board-daily-box'});
  const dailyTitle = make('h2', {id: 'board-daily-title'}, 'Today');
  const dailyButton = make('button', {id: 'board-daily', type: 'button', title: "Play today's challenge: the same game for everyone"},
                           'Daily');
  const dailyList = make('ol', {id: 'board-daily-top'});
  dailyBox.append(dailyTitle, dailyButton, dailyList);
  const allBox = make('section', {id: 'board-all-box'});
  const list = make('ol', {id: 'board-top'});
  allBox.append(make('h2', {}, 'All time'), list);
  lists.append(dailyBox, allBox);

  const offer = make('form', {id: 'board-offer', hidden: true});
  const offerText = make('p', {id: 'board-offer-text'});
  const name = make('input', {id: 'board-name', type: 'text', autocomplete: 'nickname', placeholder: 'your name',
                              spellcheck: false});
  const send = make('button', {id: 'board-send', type: 'submit'}, 'Submit');
  const message = make('p', {id: 'board-message'});
  offer.append(offerText, name, send);
  panel.append(heading, mode, lists, offer, message);
  document.body.appendChild(panel);
  heading.addEventListener('click', function () { panel.classList.toggle('open'); });
  // Back to the game (a click on its canvas): the board folds away again.
  document.getElementById('canvas').addEventListener('mousedown', function () { panel.classList.remove('open'); });

  // Typing a name is not playing: the game (which listens on the window)
  // does not hear these keys.
  for (const type of ['keydown', 'keyup', 'keypress']) {
    name.addEventListener(type, function (event) { event.stopPropagation(); });
  }

  dailyButton.addEventListener('click', function () {
    window.location.assign(playingAddress() + '?daily');
  });

  // A row: the name and score, a control to watch the game in the canvas,
  // and a link to the recording for `orvenhal --replay` on a desktop.
  function row(entry) {
    const item = make('li');
    const run = String(entry.run);
    const game = Number(entry.game) >= 1 ? String(Number(entry.game)) : '1';
    const watch = make('a', {className: 'board-watch',
                             href: playingAddress() + '?watch=' + encodeURIComponent(run) + '&game=' + game,
                             title: 'Watch this game'}, '▶');
    watch.dataset.run = run;
    watch.dataset.game = String(entry.game);
    watch.dataset.name = entry.name;
    const download = make('a', {className: 'board-download', href: '/api/runs/' + encodeURIComponent(run) + '/recording',
                                title: 'Download the recording (orvenhal --replay FILE --from-game ' + game + ')'},
                            '⤓');
    download.setAttribute('download', 'orvenhal-run-' + run + '.orvreplay');
    item.append(make('span', {className: 'board-name'}, entry.name),
                make('span', {className: 'board-score'}, String(entry.score)), watch, download);
    return item;
  }

  function showList(target, top) {
    target.replaceChildren(...top.entries.map(row));
  }

  function getJson(url) {
    return fetch(url).then(function (response) {
      if (!response.ok) throw new Error('status ' + response.status);
      return response.json();
    });
  }

  let today = null;  // /api/daily's answer, once it came
  function showDay() {
    if (!today) return;
    const hours = Math.floor(today.seconds_left / 3600);
    const minutes = Math.floor(today.seconds_left % 3600 / 60);
    dailyTitle.textContent = 'Today, ' + today.day;
    dailyButton.title = "Play today's challenge (" + hours + ' h ' + minutes + ' min left): the same game for everyone';
  }

  function refresh() {
    const all = getJson('/api/top?limit=10').then(function (top) { showList(list, top); });
    const day = getJson('/api/daily').then(function (answer) {
      today = answer;
      showDay();
      return getJson('/api/daily/top?limit=10&day=' + encodeURIComponent(answer.day));
    }).then(function (top) { showList(dailyList, top); });
    return Promise.all([all, day]).catch(function () { /* the board is out of reach: the lists stay */ });
  }
  refresh();
  setInterval(refresh, 15000);

  // Runs `prepare` before the program starts (its files are there, it has
  // not read its arguments yet); the program waits for the promise.
  function beforeStart(prepare) {
    Module.preRun = (Module.preRun || []).concat(function () {
      const dependency = 'orvenhal-board';
      Module.addRunDependency(dependency);
      prepare().catch(function (error) {
        message.textContent = String(error.message || error);
      }).finally(function () { Module.removeRunDependency(dependency); });
    });
  }

  function fileSystem() {
    return window.FS || Module.FS;
  }

  // ---- Watching a run: its recording is fetched, then played once the
  // viewer presses Watch (a gesture: the browser lets the page's sound play
  // from it, so the run sounds as it was played).
  if (watchRun) {
    mode.hidden = false;
    panel.classList.add('watching', 'open');
    modeText.textContent = 'Run ' + watchRun + ': loading its recording…';
    beforeStart(async function () {
      const [run, response] = await Promise.all([
        getJson('/api/runs/' + watchRun).catch(function () { return null; }),
        fetch('/api/runs/' + watchRun + '/recording')]);
      if (!response.ok) throw new Error('Run ' + watchRun + ' has no recording on the board.');
      const bytes = new Uint8Array(await response.arrayBuffer());
      fileSystem().writeFile(WATCHED, bytes);
      const who = run ? run.name : 'run ' + watchRun;
      const games = run && run.games ? run.games : [];
      const game = watchGame || (run && run.game) || (games.length ? games[games.length - 1].game : 0);
      const played = games.find(function (g) { return g.game === game; });
      // The program skips the session's earlier games and shows from this one's title.
      if (game > 1) Module.arguments.push('--from-game', String(game));
      modeText.textContent = 'Watching ' + who + (game ? ', game ' + game : '') +
        (played ? ' (score ' + played.score + ')' : '') + '.';
      modeAction.textContent = 'Watch';
      modeAction.hidden = false;
      await new Promise(function (resolve) {
        modeAction.addEventListener('click', function () {
          // The canvas clear for the run; the button reopens the board.
          modeAction.hidden = true;
          panel.classList.remove('open');
          heading.textContent = 'Watching ' + who;
          resolve();
        }, {once: true});
      });
    });
  }

  // ---- The daily challenge: the day's seed from the board before the
  // program starts; the games of this page go on the day's board.
  let dailyDay = null;
  if (dailyMode) {
    mode.hidden = false;
    panel.classList.add('daily', 'open');
    modeText.textContent = "Loading today's challenge…";
    beforeStart(async function () {
      const answer = await getJson('/api/daily');
      today = answer;
      dailyDay = answer.day;
      showDay();
      Module.arguments.push('--seed', String(answer.seed));
      modeText.textContent = "Today's challenge, " + answer.day + ': the same game for everyone.';
      // The canvas clear for the game; the button reopens the board.
      panel.classList.remove('open');
      heading.textContent = 'Daily ' + answer.day;
    });
  }

  // The recording so far as a complete one: its whole records, then the end
  // mark with their frame count (docs/replay-format.md).
  function completeRecording(bytes) {
    let at = 16 + bytes[15];
    let frames = 0;
    function varint() {
      while (at < bytes.length && (bytes[at] & 0x80)) at++;
      at++;
    }
    while (at < bytes.length) {
      const tag = bytes[at++];
      if (tag === 0xF0) return bytes;  // the session has ended: already complete
      if (tag & 1) varint();
      if (tag & 2) varint();
      if (tag & 4) varint();
      if (tag & 8) {
        let count = 0, shift = 0;
        while (at < bytes.length) {
          const byte = bytes[at++];
          count += (byte & 0x7F) * Math.pow(2, shift);
          shift += 7;
          if (!(byte & 0x80)) break;
        }
        at += count;
      }
      frames += 1 + (tag >> 4);
    }
    const end = [0xF0];
    do {
      const low = frames % 128;
      frames = Math.floor(frames / 128);
      end.push(low | (frames > 0 ? 0x80 : 0));
    } while (frames > 0);
    const out = new Uint8Array(bytes.length + end.length);
    out.set(bytes);
    out.set(end, bytes.length);
    return out;
  }

  let game = 0;
  // The program calls this as each game of the session ends, once the
  // recording holds the game's last frame: it can be sent at once.
  Module.orvenhalGameEnd = function (number, score) {
    game = number;
    offerText.textContent = 'Game ' + number + ': score ' + score + '. Put it on ' +
      (dailyDay ? 'the board of ' + dailyDay : 'the board') + ' as';
    offer.hidden = false;
    message.textContent = '';
    panel.classList.add('open');
  };

  function wait(ms) { return new Promise(function (resolve) { setTimeout(resolve, ms); }); }

  function post(chosen, bytes, day) {
    let url = '/api/runs?name=' + encodeURIComponent(chosen) + '&game=' + game;
    if (day) url += '&daily=' + encodeURIComponent(day);
    return fetch(url, {method: 'POST', headers: {'Content-Type': 'application/octet-stream'}, body: bytes});
  }

  async function submit() {
    const chosen = name.value;
    const length = Array.from(chosen).length;
    if (length < 1 || length > 16) {
      message.textContent = 'A name is 1 to 16 characters.';
      return;
    }
    let bytes;
    try {
      bytes = completeRecording(fileSystem().readFile(RECORDING));
    } catch (error) {
      message.textContent = 'This game was not recorded.';
      return;
    }
    offer.hidden = true;
    message.textContent = 'Sending game ' + game + '…';
    try {
      let sent = await post(chosen, bytes, dailyDay);
      let answer = await sent.json();
      let note = '';
      // The day's board has closed since the game began: the all-time
      // board still takes it.
      if (sent.status === 403 && answer.error === 'daily_closed') {
        note = ' (the day is over: on the all-time board)';
        sent = await post(chosen, bytes, null);
        answer = await sent.json();
      }
      if (sent.status !== 202) {
        message.textContent = 'Not sent: ' + answer.message;
        offer.hidden = false;
        return;
      }
      message.textContent = 'Verifying game ' + game + '…';
      for (;;) {
        const run = await (await fetch(answer.url)).json();
        if (run.state === 'verified') {
          message.textContent = 'On the board: ' + run.name + ', score ' + run.games[0].score + note + '.';
          break;
        }
        if (run.state === 'refused') {
          message.textContent = 'Refused: ' + run.message;
          break;
        }
        await wait(500);
      }
      await refresh();
    } catch (error) {
      message.textContent = 'The board is out of reach.';
      offer.hidden = false;
    }
  }
  offer.addEventListener('submit', function (event) {
    event.preventDefault();
    submit();
  });
})();
