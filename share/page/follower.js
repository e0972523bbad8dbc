// Follows the teacher's lesson over the feed: draws each state it receives, keeps the run so far
// for looking back, and tells the pupil (and their screen reader) where they are.
'use strict';
(function () {
  var VERSION = 1;
  var SPOKEN_KEPT = 6;           // old messages removed from the live region beyond these
  var RETRY_FIRST = 1000, RETRY_LAST = 5000, RETRY_FULL = 5000;  // milliseconds
  var CELL_STATES = { '-1': true, '0': true, '1': true };

  var TEXT = {
    connecting: 'Подключаюсь к программе учителя…',
    following: 'Вы следите за уроком учителя',
    asking: 'Учитель вводит N.',
    gone: 'Программа учителя не отвечает, показан последний шаг. Подключаюсь снова…',
    goneSaid: 'Связь с программой учителя потеряна.',
    back: 'Программа учителя снова на связи.',
    full: 'К уроку подключилось слишком много учеников. Попробую снова через несколько секунд.',
    newer: 'Программа учителя новее этой страницы: обновите страницу',
    older: 'Программа учителя старее этой страницы: обновите программу учителя',
    looking: function (step, of) { return 'Вы смотрите шаг ' + step + ' из ' + of + '; учитель на шаге ' + of; },
    teacherBack: 'Назад. ',
    step: function (step, of) { return 'Шаг ' + step + ' из ' + of + '. '; }
  };

  function byId(id) { return document.getElementById(id); }
  var listing = byId('code'), screen = byId('screen'), statusLine = byId('status'), speech = byId('speech');
  var buttons = { back: byId('back'), forward: byId('forward'), rejoin: byId('rejoin') };
  var cells = ['n', 'a', 's'].map(function (name) {
    var box = byId('cell-' + name);
    return { box: box, value: box.querySelector('.value') };
  });
  var rows = [];

  var run = null;        // the teacher's run, as the feed names it
  var states = [];       // its states so far; the last is the teacher's own
  var looking = -1;      // the pupil's own step while looking back; -1 while following
  var drawnScreen = null;
  var connection = 'connecting';  // connecting, open, gone, full, version
  var versionText = '';
  var wasGone = false;   // the teacher was gone: say so when they are back
  var backNotice = false;  // "back again" shows until the teacher's next step
  var socket = null, retryDelay = RETRY_FIRST, retryTimer = 0;

  function following() { return looking < 0; }
  function shown() { return following() ? states.length - 1 : looking; }

  // Messages are plain data from the network: anything of the wrong shape is dropped whole.
  function isText(value) { return typeof value === 'string'; }
  function isLine(value) { return typeof value === 'number' && value === Math.floor(value); }
  function validState(s) {
    return s !== null && typeof s === 'object' && isLine(s.line) &&
      Array.isArray(s.blue) && s.blue.every(isLine) &&
      Array.isArray(s.cells) && s.cells.length === 3 && s.cells.every(function (c) {
        return c !== null && typeof c === 'object' && isText(c.shown) && CELL_STATES[String(c.state)];
      }) &&
      Array.isArray(s.screen) && s.screen.every(isText) && isText(s.said);
  }

  function buildListing(code) {
    listing.textContent = '';
    rows = code.map(function (text, i) {
      var row = document.createElement('li');
      var number = document.createElement('span');
      number.className = 'number';
      number.textContent = String(i + 1);
      var line = document.createElement('span');
      line.className = 'text';
      line.textContent = text;
      row.appendChild(number);
      row.appendChild(line);
      listing.appendChild(row);
      return row;
    });
  }

  function draw(s) {
    rows.forEach(function (row, i) {
      var marked = s.line === i + 1;
      row.classList.toggle('marked', marked);
      row.classList.toggle('blue', s.blue.indexOf(i + 1) >= 0);
      if (marked) row.setAttribute('aria-current', 'step');
      else row.removeAttribute('aria-current');
    });
    cells.forEach(function (cell, i) {
      cell.value.textContent = s.cells[i].shown;
      cell.box.setAttribute('data-state', String(s.cells[i].state));
    });
    var text = s.screen.join('\n');
    if (text !== drawnScreen) {
      drawnScreen = text;
      screen.textContent = '';
      s.screen.forEach(function (line) {
        var div = document.createElement('div');
        div.textContent = line;
        screen.appendChild(div);
      });
      screen.scrollTop = screen.scrollHeight;  // the newest line in view, as a terminal does
    }
  }

  function speak(text) {
    if (!text) return;
    var message = document.createElement('p');
    message.textContent = text;
    speech.appendChild(message);
    while (speech.childNodes.length > SPOKEN_KEPT) speech.removeChild(speech.firstChild);
  }

  function setDisabled(button, disabled) {
    // aria-disabled rather than disabled: a pressed button keeps the keyboard's focus.
    button.setAttribute('aria-disabled', disabled ? 'true' : 'false');
  }

  function update() {
    var index = shown();
    if (index >= 0) draw(states[index]);
    var parts = [];
    if (connection === 'version') parts.push(versionText);
    else if (connection === 'full') parts.push(TEXT.full);
    else if (connection === 'gone') parts.push(TEXT.gone);
    else if (connection === 'connecting' && !states.length) parts.push(TEXT.connecting);
    if (connection === 'open' && backNotice) parts.push(TEXT.back);
    if (states.length) {
      if (following()) {
        if (connection === 'open') {
          parts.push(TEXT.following + (states[index].asking ? '. ' + TEXT.asking : ''));
        }
      } else {
        parts.push(TEXT.looking(looking + 1, states.length));
      }
    }
    statusLine.textContent = parts.join(' ');
    setDisabled(buttons.back, index <= 0);
    setDisabled(buttons.forward, following());
    setDisabled(buttons.rejoin, following());
  }

  function stepSaid() {
    var s = states[shown()];
    if (following()) return s.said;
    // "Back" told the teacher of their own step back; the pupil looking back hears the step.
    var said = s.said.indexOf(TEXT.teacherBack) === 0 ? s.said.slice(TEXT.teacherBack.length) : s.said;
    return TEXT.step(looking + 1, states.length) + said;
  }

  // The pupil's own steps through the run so far.
  function lookAt(index) {
    if (!states.length) return;
    index = Math.max(0, Math.min(index, states.length - 1));
    if (index === shown()) return;
    looking = index >= states.length - 1 ? -1 : index;
    update();
    speak(stepSaid());
  }
  function back() { lookAt(shown() - 1); }
  function forward() { if (!following()) lookAt(looking + 1); }
  function rejoin() { if (!following()) lookAt(states.length - 1); }

  function received(message) {
    if (message === null || typeof message !== 'object') return;
    if (message.version !== VERSION) {
      // Nothing of another version's message is shown: its fields may mean something else.
      versionText = typeof message.version === 'number' && message.version > VERSION ? TEXT.newer : TEXT.older;
      connection = 'version';
      update();
      return;
    }
    var before = states.length ? JSON.stringify(states[states.length - 1]) : '';
    var wasFollowing = following();
    if (message.type === 'lesson') {
      if (!Array.isArray(message.code) || !message.code.every(isText)) return;
      buildListing(message.code);
      drawnScreen = null;
    } else if (message.type === 'run') {
      if (!Array.isArray(message.states) || !message.states.length || !message.states.every(validState)) return;
      if (message.run !== run || looking >= message.states.length - 1) looking = -1;
      run = message.run;
      states = message.states.slice();
    } else if (message.type === 'state') {
      var k = message.step;
      if (!isLine(k) || k < 0 || !validState(message.state)) return;
      if (message.run !== run) {
        run = message.run;   // a new Start: the old run is forgotten
        states = [];
        looking = -1;
      }
      while (states.length < k) states.push(message.state);  // never expected: a gap keeps the newest
      states.length = k;
      states.push(message.state);
      if (looking >= states.length - 1) looking = -1;  // the teacher stepped back past the pupil
    } else if (message.type === 'full') {
      connection = 'full';
      update();
      return;
    } else {
      return;
    }
    var reconnected = connection !== 'open' && wasGone;
    if (reconnected) { wasGone = false; backNotice = true; }
    else if (message.type === 'state') backNotice = false;
    connection = 'open';
    retryDelay = RETRY_FIRST;
    update();
    if (reconnected) speak(TEXT.back);
    if (!states.length) return;
    var now = JSON.stringify(states[states.length - 1]);
    if (following() && (now !== before || !wasFollowing || message.type === 'state')) speak(stepSaid());
  }

  function connect() {
    retryTimer = 0;
    var address = (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/feed';
    try {
      socket = new WebSocket(address);
    } catch (error) {
      closed();
      return;
    }
    socket.onmessage = function (event) {
      if (typeof event.data !== 'string') return;
      var message;
      try { message = JSON.parse(event.data); } catch (error) { return; }
      received(message);
    };
    socket.onclose = closed;
  }

  function closed() {
    if (socket) { socket.onmessage = socket.onclose = null; socket = null; }
    if (retryTimer) return;
    var delay;
    if (connection === 'full') {
      delay = RETRY_FULL;
    } else {
      if (connection === 'open') {
        wasGone = true;
        backNotice = false;
        speak(TEXT.goneSaid);
      }
      if (connection !== 'version') connection = wasGone ? 'gone' : 'connecting';
      delay = retryDelay;
      retryDelay = Math.min(retryDelay * 2, RETRY_LAST);
    }
    update();
    retryTimer = setTimeout(function () {
      if (connection === 'full') connection = 'connecting';
      connect();
    }, delay);
  }

  // Keys work wherever the focus is, and none of them scrolls the page.
  var KEYS = { PageUp: back, PageDown: forward, End: rejoin };
  document.addEventListener('keydown', function (event) {
    var action = KEYS[event.key];
    if (!action || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    event.preventDefault();
    action();
  }, true);
  [['back', back], ['forward', forward], ['rejoin', rejoin]].forEach(function (pair) {
    buttons[pair[0]].addEventListener('click', pair[1]);
  });

  // The browser's zoom: the lesson fills the window at the zoom it was opened with, and grows
  // with the pupil's zoom from there, as any page does (the window's size alone refits it).
  var firstRatio = window.devicePixelRatio || 1;
  function zoomed() {
    document.documentElement.style.setProperty('--zoom', String((window.devicePixelRatio || 1) / firstRatio));
  }
  window.addEventListener('resize', zoomed);

  update();
  connect();
})();
