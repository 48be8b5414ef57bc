'use strict';
// The score board beside the game, on the page as orvenhal-board serves it:
// the top scores, and after each finished game an offer to put it on the
// board under a name. The session is recorded in the page's memory (the
// program's --record, into its in-memory file system): nothing is written to
// the player's disk, and the game in the canvas plays as it always does.
// Everything the board sends is shown as text, never as markup.
(function () {
  const RECORDING = '/session.orvreplay';
  window.Module.arguments = ['--record', RECORDING];

  function make(tag, properties, text) {
    const element = document.createElement(tag);
    Object.assign(element, properties || {});
    if (text !== undefined) element.textContent = text;
    return element;
  }

  const panel = make('aside', {id: 'board'});
  // A button: where there is no room beside the canvas the board folds to
  // it, and opens when a game ends or when it is pressed.
  const heading = make('button', {id: 'board-toggle', type: 'button'}, 'Top scores');
  const list = make('ol', {id: 'board-top'});
  const offer = make('form', {id: 'board-offer', hidden: true});
  const offerText = make('p', {id: 'board-offer-text'});
  const name = make('input', {id: 'board-name', type: 'text', autocomplete: 'nickname', placeholder: 'your name',
                              spellcheck: false});
  const send = make('button', {id: 'board-send', type: 'submit'}, 'Submit');
  const message = make('p', {id: 'board-message'});
  offer.append(offerText, name, send);
  panel.append(heading, list, offer, message);
  document.body.appendChild(panel);
  heading.addEventListener('click', function () { panel.classList.toggle('open'); });
  // Back to the game (a click on its canvas): the board folds away again.
  document.getElementById('canvas').addEventListener('mousedown', function () { panel.classList.remove('open'); });

  // Typing a name is not playing: the game (which listens on the window)
  // does not hear these keys.
  for (const type of ['keydown', 'keyup', 'keypress']) {
    name.addEventListener(type, function (event) { event.stopPropagation(); });
  }

  function showTop(top) {
    list.replaceChildren(...top.entries.map(function (entry) {
      const row = make('li');
      row.append(make('span', {className: 'board-name'}, entry.name),
                 make('span', {className: 'board-score'}, String(entry.score)));
      return row;
    }));
  }

  function refresh() {
    return fetch('/api/top?limit=10').then(function (response) { return response.json(); })
      .then(showTop).catch(function () { /* the board is out of reach: the list stays */ });
  }
  refresh();
  setInterval(refresh, 15000);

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
  window.Module.orvenhalGameEnd = function (number, score) {
    game = number;
    offerText.textContent = 'Game ' + number + ': score ' + score + '. Put it on the board as';
    offer.hidden = false;
    message.textContent = '';
    panel.classList.add('open');
  };

  function wait(ms) { return new Promise(function (resolve) { setTimeout(resolve, ms); }); }

  async function submit() {
    const chosen = name.value;
    const length = Array.from(chosen).length;
    if (length < 1 || length > 16) {
      message.textContent = 'A name is 1 to 16 characters.';
      return;
    }
    const fs = window.FS || window.Module.FS;
    let bytes;
    try {
      bytes = completeRecording(fs.readFile(RECORDING));
    } catch (error) {
      message.textContent = 'This game was not recorded.';
      return;
    }
    offer.hidden = true;
    message.textContent = 'Sending game ' + game + '…';
    try {
      const sent = await fetch('/api/runs?name=' + encodeURIComponent(chosen) + '&game=' + game,
                               {method: 'POST', headers: {'Content-Type': 'application/octet-stream'}, body: bytes});
      const answer = await sent.json();
      if (sent.status !== 202) {
        message.textContent = 'Not sent: ' + answer.message;
        offer.hidden = false;
        return;
      }
      message.textContent = 'Verifying game ' + game + '…';
      for (;;) {
        const run = await (await fetch(answer.url)).json();
        if (run.state === 'verified') {
          message.textContent = 'On the board: ' + run.name + ', score ' + run.games[0].score + '.';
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
