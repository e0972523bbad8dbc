// Follows the teacher's lesson over the feed: draws each state it receives, keeps the run so far
// for looking back, and tells the pupil (and their screen reader) where they are. Opened with
// ?broker=wss://...&room=USER/ROOM, it takes the same feed's messages from the school's MQTT broker
// instead of the teacher's computer.
'use strict';
(function () {
  var VERSION = 1;
  var SPOKEN_KEPT = 6;           // old messages removed from the live region beyond these
  var RETRY_FIRST = 1000, RETRY_LAST = 5000, RETRY_FULL = 5000, RETRY_STOPPED = 30000;  // milliseconds
  var SILENT_MS = 6000;          // the server says "alive" every 2 s: three missed, the link is lost
  var FIRST_PORT = 8421, LAST_PORT = 8431;  // where the teacher's program may be after a restart
  var CELL_STATES = { '-1': true, '0': true, '1': true };
  // Through the broker: the room's topics, what a room and a broker may be, and how long to wait.
  var TOPICS = ['lesson', 'run', 'state', 'presence'];
  var ROOM = /^[A-Za-z0-9._-]{1,64}\/[A-Za-z0-9._-]{1,64}$/;
  var LOOPBACK = { 'localhost': true, '127.0.0.1': true, '[::1]': true };  // ws: only there, for tests
  var CLIENT = './vendor/u8-mqtt.min.js';
  var RELAY_LAST = 16000;        // the longest wait between attempts; a whole school reconnects at once
  var RELAY_CONNECT_MS = 10000;  // an attempt with no answer from the broker by then is given up
  var PING_MS = 2000;            // the page asks the broker this often whether the link still carries
  var PAYLOAD_LIMIT = 1 << 20;   // bytes: a run of the lesson is far smaller

  var TEXT = {
    connecting: 'Подключаюсь к программе учителя…',
    following: 'Вы следите за уроком учителя',
    asking: 'Учитель вводит N.',
    gone: 'Программа учителя не отвечает, показан последний шаг. Подключаюсь снова…',
    goneSaid: 'Связь с программой учителя потеряна.',
    back: 'Программа учителя снова на связи.',
    full: 'К уроку подключилось слишком много учеников. Попробую снова через несколько секунд.',
    fullDevice: 'С этого устройства к уроку подключено слишком много страниц. Закройте лишние вкладки; попробую снова через несколько секунд.',
    stopped: 'Учитель закончил показ',
    stoppedShown: 'Учитель закончил показ. Показан последний шаг; страница подключится сама, когда показ начнётся снова.',
    caughtUp: 'Учитель вернулся к шагу, который вы смотрите: вы снова следите за уроком. ',
    overtaken: 'Учитель вернулся назад, до шага, который вы смотрели: вы снова следите за уроком. ',
    newer: 'Программа учителя новее этой страницы: обновите страницу',
    older: 'Программа учителя старее этой страницы: обновите программу учителя',
    otherCells: 'Эта страница не может показать урок учителя: в нём другие ячейки памяти. Обновите страницу',
    looking: function (step, of) { return 'Вы смотрите шаг ' + step + ' из ' + of + '; учитель на шаге ' + of; },
    teacherBack: 'Назад. ',
    relayConnecting: 'Подключаюсь к серверу урока…',
    relayLost: 'Нет связи с сервером урока, показан последний шаг. Подключаюсь снова…',
    relayLostEmpty: 'Нет связи с сервером урока. Подключаюсь снова…',
    relayLostSaid: 'Связь с сервером урока потеряна.',
    relayBack: 'Связь с сервером урока восстановлена.',
    waiting: 'Жду, когда учитель начнёт показ урока…',
    teacherGone: 'Программа учителя отключилась, показан последний шаг.',
    badBroker: function (value) {
      return 'Неверный адрес урока: сервер урока (broker) должен быть адресом wss://, а не «' + value + '».';
    },
    badRoom: function (value) {
      return 'Неверный адрес урока: комната (room) пишется как «учитель/комната» латинскими буквами, цифрами и знаками . _ -, а не «' + value + '».';
    },
    step: function (step, of) { return 'Шаг ' + step + ' из ' + of + '. '; }
  };

  function byId(id) { return document.getElementById(id); }
  var listing = byId('code'), screen = byId('screen'), statusLine = byId('status'), speech = byId('speech');
  var buttons = { back: byId('back'), forward: byId('forward'), rejoin: byId('rejoin') };
  // The cells the page can draw; the lesson names the ones it has, in order.
  var cellBoxes = Array.prototype.slice.call(document.querySelectorAll('.cell[id^="cell-"]'));
  var cells = [];
  var rows = [];

  var run = null;        // the teacher's run, as the feed names it
  var states = [];       // its states so far; the last is the teacher's own
  var looking = -1;      // the pupil's own step while looking back; -1 while following
  var drawnScreen = null;
  var connection = 'connecting';  // connecting, open, gone, full, stopped, version
  var versionText = '';
  var fullWhy = '';      // "class" or "device": why the last `full` turned us away
  var lessonCode = null;  // the lesson's listing as it came, to know the teacher's program on another port
  var feedPort = location.port;  // the feed's port: the page's own, until the program moves
  var failures = 0;      // attempts in a row that found no feed
  var fullSaid = '';     // the reason for `full` last spoken, not to repeat it at every retry
  var wasGone = false;   // the teacher was gone: say so when they are back
  var backNotice = false;  // "back again" shows until the teacher's next step
  var socket = null, retryDelay = RETRY_FIRST, retryTimer = 0;
  var heard = 0;         // when the feed last said anything (or the socket was opened)
  var probes = [];       // sockets to the other ports, each waiting for its first message
  var relay = null;      // through the broker: its address and the room's topics' common start
  var client = null, relaySocket = null;  // this attempt's MQTT client and its WebSocket
  var relayConnected = false;  // the broker accepted this attempt
  var relayHeard = 0;    // when the broker last sent anything (or the attempt began)
  var relayDelay = RETRY_FIRST;
  var lastPing = 0;
  var mqtt = null;       // u8-mqtt's module, loaded only in this mode
  var teacher = '';      // the teacher's program as its presence says: "here", "gone", or not heard
  var backText = TEXT.back;  // what the notice after a return says: the teacher's program, or the broker

  function following() { return looking < 0; }
  function shown() { return following() ? states.length - 1 : looking; }

  // Messages are plain data from the network: anything of the wrong shape is dropped whole.
  function isText(value) { return typeof value === 'string'; }
  function isLine(value) { return typeof value === 'number' && value === Math.floor(value); }
  function validState(s) {
    return s !== null && typeof s === 'object' && isLine(s.line) &&
      Array.isArray(s.blue) && s.blue.every(isLine) &&
      Array.isArray(s.cells) && s.cells.length === cells.length && s.cells.every(function (c) {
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
    rows.forEach(function (row) { fit(row.lastChild); });
  }

  // Text wider than its box shrinks until it fits, as the window's long numbers do: the natural
  // width of the text against the box's, whatever face the browser found. Measured again after
  // each try: small text is not exactly proportional (glyphs snapped to pixels).
  function fit(element) {
    element.style.removeProperty('--shrink');
    var shrink = 1;
    for (var tries = 0; tries < 4; tries++) {
      var range = document.createRange();
      range.selectNodeContents(element);
      var wide = range.getBoundingClientRect().width;
      var style = getComputedStyle(element);
      var room = element.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      if (wide <= room || room <= 0) return;
      shrink *= room / wide * 0.98;
      element.style.setProperty('--shrink', shrink.toFixed(4));
    }
  }
  function fitAll() {
    fit(byId('task'));
    rows.forEach(function (row) { fit(row.lastChild); });
    cells.forEach(function (cell) { fit(cell.value); });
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
      if (cell.value.textContent !== s.cells[i].shown) {
        cell.value.textContent = s.cells[i].shown;
        fit(cell.value);
      }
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
    else if (connection === 'full') parts.push(fullText());
    else if (connection === 'stopped') parts.push(TEXT.stoppedShown);
    else if (connection === 'gone') parts.push(TEXT.gone);
    else if (connection === 'lost') parts.push(states.length ? TEXT.relayLost : TEXT.relayLostEmpty);
    else if (connection === 'connecting' && !states.length) parts.push(relay ? TEXT.relayConnecting : TEXT.connecting);
    if (connection === 'open' && backNotice) parts.push(backText);
    var teacherGone = connection === 'open' && teacher === 'gone';
    if (teacherGone) parts.push(TEXT.teacherGone);
    if (states.length) {
      if (following()) {
        if (connection === 'open' && !teacherGone) {
          parts.push(TEXT.following + (states[index].asking ? '. ' + TEXT.asking : ''));
        }
      } else {
        parts.push(TEXT.looking(looking + 1, states.length));
      }
    } else if (connection === 'open' && relay && !teacherGone) {
      parts.push(TEXT.waiting);
    }
    var text = parts.join(' ');
    // The status is a live region: said again only when it changes.
    if (statusLine.textContent !== text) statusLine.textContent = text;
    setDisabled(buttons.back, index <= 0);
    setDisabled(buttons.forward, following());
    setDisabled(buttons.rejoin, following());
  }

  function fullText() { return fullWhy === 'device' ? TEXT.fullDevice : TEXT.full; }

  function stepSaid(change) {
    var s = states[shown()];
    if (following()) return (change === 'back' ? TEXT.teacherBack : '') + s.said;
    return TEXT.step(looking + 1, states.length) + s.said;
  }

  // The lesson's cells against the page's boxes: a lesson with other cells is not drawn at all.
  function takeCells(names) {
    if (!Array.isArray(names) || !names.every(isText)) return false;
    var boxes = names.map(function (name) { return byId('cell-' + name); });
    if (boxes.length !== cellBoxes.length || boxes.some(function (box) { return !box || cellBoxes.indexOf(box) < 0; })) return false;
    cells = boxes.map(function (box) { return { box: box, value: box.querySelector('.value') }; });
    return true;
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
    if (message.type === 'alive') return;  // heard: that is all it says
    if (message.type === 'stopped') {
      // The teacher ended the share on purpose: no fast retries, the last step stays.
      if (connection === 'open') { wasGone = true; backNotice = false; }
      connection = 'stopped';
      update();
      speak(TEXT.stopped);
      return;
    }
    if (message.type === 'full') {
      fullWhy = message.why === 'device' ? 'device' : 'class';
      connection = 'full';
      failures = 0;  // the teacher's program is here: no need to look for it elsewhere
      update();
      if (fullSaid !== fullWhy) { fullSaid = fullWhy; speak(fullText()); }
      return;
    }
    var before = states.length ? JSON.stringify(states[states.length - 1]) : '';
    var wasFollowing = following();
    var notice = '';
    if (message.type === 'lesson') {
      if (!Array.isArray(message.code) || !message.code.every(isText)) return;
      if (!takeCells(message.cells)) {
        versionText = TEXT.otherCells;
        connection = 'version';
        update();
        return;
      }
      lessonCode = JSON.stringify(message.code);
      buildListing(message.code);
      drawnScreen = null;
    } else if (message.type === 'run') {
      if (!Array.isArray(message.states) || !message.states.length || !message.states.every(validState)) return;
      // A pupil looking back keeps their step only where it is still the same step of the same
      // run (after a reconnect too); a new run, or a restarted program's, is followed.
      var kept = !following() && message.run === run && looking < message.states.length - 1 &&
        JSON.stringify(message.states[looking]) === JSON.stringify(states[looking]);
      if (!kept) looking = -1;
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
      if (looking >= states.length - 1) {
        // The teacher stepped back onto the pupil's step, or before it: the pupil follows again,
        // and is told why the picture moves without their key.
        notice = looking === k ? TEXT.caughtUp : TEXT.overtaken;
        looking = -1;
      }
    } else {
      return;
    }
    var reconnected = connection !== 'open' && wasGone;
    if (reconnected) { wasGone = false; backNotice = true; }
    else if (message.type === 'state') backNotice = false;
    connection = 'open';
    failures = 0;
    fullSaid = '';
    retryDelay = RETRY_FIRST;
    closeProbes();
    update();
    if (reconnected) speak(TEXT.back);
    if (!states.length) return;
    var now = JSON.stringify(states[states.length - 1]);
    var change = message.type === 'state' ? message.change : '';
    if (notice) speak(notice + stepSaid(change));
    else if (change === 'mode') return;  // the same step, stepping by itself or not: nothing to say
    else if (following() && (now !== before || !wasFollowing || message.type === 'state')) speak(stepSaid(change));
  }

  function parse(data) {
    if (typeof data !== 'string') return null;
    try { return JSON.parse(data); } catch (error) { return null; }
  }

  function feedAddress(port) {
    // hostname keeps an IPv6 address's brackets; the port may differ from the page's own.
    return (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.hostname + (port ? ':' + port : '') + '/feed';
  }

  function attach(next) {
    socket = next;
    heard = Date.now();
    socket.onmessage = function (event) {
      heard = Date.now();
      var message = parse(event.data);
      if (message !== null) received(message);
    };
    socket.onclose = closed;
  }

  function connect() {
    retryTimer = 0;
    var next;
    try {
      next = new WebSocket(feedAddress(feedPort));
    } catch (error) {
      closed();
      return;
    }
    attach(next);
    // The teacher's port has failed: the program may be back on another of its ports.
    if (failures > 0 && lessonCode !== null) probe();
  }

  // A feed on another port is the teacher's only if it opens with the very lesson we had.
  function probe() {
    for (var port = FIRST_PORT; port <= LAST_PORT; port++) {
      if (String(port) === String(feedPort) || probes.some(function (p) { return p.port === port; })) continue;
      var candidate = { port: port, since: Date.now(), socket: null };
      try {
        candidate.socket = new WebSocket(feedAddress(port));
      } catch (error) {
        continue;
      }
      candidate.socket.onmessage = answered.bind(null, candidate);
      candidate.socket.onclose = dropProbe.bind(null, candidate);
      probes.push(candidate);
    }
  }

  function answered(candidate, event) {
    var message = parse(event.data);
    dropProbe(candidate);
    var same = message !== null && typeof message === 'object' && message.version === VERSION &&
      message.type === 'lesson' && Array.isArray(message.code) && JSON.stringify(message.code) === lessonCode;
    if (!same || connection === 'open') {
      candidate.socket.close();
      return;
    }
    if (socket) { socket.onmessage = socket.onclose = null; socket.close(); }
    if (retryTimer) { clearTimeout(retryTimer); retryTimer = 0; }
    feedPort = candidate.port;
    attach(candidate.socket);
    received(message);
  }

  function dropProbe(candidate) {
    candidate.socket.onmessage = candidate.socket.onclose = null;
    probes = probes.filter(function (p) { return p !== candidate; });
  }

  function closeProbes() {
    probes.slice().forEach(function (p) { dropProbe(p); p.socket.close(); });
  }

  function closed() {
    if (socket) {
      socket.onmessage = socket.onclose = null;
      socket.close();  // a silent one too: its late messages must not count
      socket = null;
    }
    if (retryTimer) return;
    if (connection !== 'full') failures++;
    var delay;
    if (connection === 'full') {
      delay = RETRY_FULL;
    } else if (connection === 'stopped') {
      delay = RETRY_STOPPED;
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

  // ---- Through the school's MQTT broker ----

  // The broker and the room from the page's address; null when it has neither (the teacher's
  // computer serves the feed), a text saying what is wrong when either is not as it must be.
  function relayAddress() {
    var query = new URLSearchParams(location.search);
    if (!query.has('broker') && !query.has('room')) return null;
    var broker = query.get('broker') || '', room = query.get('room') || '';
    var url = null;
    try { url = new URL(broker); } catch (error) { url = null; }
    if (!url || url.username || url.password ||
        !(url.protocol === 'wss:' || url.protocol === 'ws:' && LOOPBACK[url.hostname] === true)) {
      return { refused: TEXT.badBroker(broker.slice(0, 100)) };
    }
    if (!ROOM.test(room)) return { refused: TEXT.badRoom(room.slice(0, 100)) };
    return { broker: url.href, base: 'digit-sum-lesson/' + room + '/' };
  }

  function sameState(a, b) { return JSON.stringify(a) === JSON.stringify(b); }

  // The client (about 5 KB) is fetched only by a page that follows through a broker, and handed to
  // the browser as JavaScript whatever type the server named: a broker's own HTTP listener
  // (mosquitto's http_dir) names none, and a browser refuses a module of no type.
  function loadClient() {
    return fetch(CLIENT).then(function (response) {
      if (!response.ok) throw new Error(response.status);
      return response.text();
    }).then(function (text) {
      var url = URL.createObjectURL(new Blob([text], { type: 'text/javascript' }));
      return import(url).then(function (module) { URL.revokeObjectURL(url); return module; },
                              function (error) { URL.revokeObjectURL(url); throw error; });
    });
  }

  function relayConnect() {
    retryTimer = 0;
    if (!mqtt) {
      loadClient().then(function (module) { mqtt = module; relayConnect(); }, function () { relayRetry(); });
      return;
    }
    var attempt = null, webSocket = null;
    try {
      webSocket = new WebSocket(relay.broker, ['mqtt']);
      attempt = mqtt.mqtt_v4({
        keep_alive: 0,  // the page pings on its own, to notice a silent link
        on_mqtt_type: {
          mqtt_publish: function (packet) { relayPublished(attempt, packet); },
          mqtt_pingresp: function () { if (attempt === client) relayHeard = Date.now(); }
        },
        on_live: function () {},  // each attempt is a client of its own: none reconnects by itself
        on_disconnect: function () { relayClosed(attempt); },
        on_error: function () {},
        log_conn: function () {}
      });
      attempt.with_websock(webSocket);
    } catch (error) {
      if (webSocket) webSocket.close();
      relayRetry();
      return;
    }
    client = attempt;
    relaySocket = webSocket;
    relayConnected = false;
    relayHeard = Date.now();
    // A clean session of a name of its own: nothing queued from before, and no other tab of this
    // pupil's (which may share its session storage) pushed off the broker by the same name.
    var name = 'dsl-' + Array.prototype.map.call(crypto.getRandomValues(new Uint8Array(9)), function (byte) {
      return ('0' + byte.toString(16)).slice(-2);
    }).join('');
    attempt.connect({ client_id: name, keep_alive: 30, flags: { clean_start: true } }).then(function () {
      if (attempt !== client) return;
      var wasLost = connection === 'lost';
      relayConnected = true;
      relayHeard = Date.now();
      relayDelay = RETRY_FIRST;
      connection = 'open';
      if (wasLost) { backText = TEXT.relayBack; backNotice = true; }
      update();
      if (wasLost) speak(TEXT.relayBack);
      // By full names: a room is never a pattern. The retained lesson, run and presence come first.
      return attempt.subscribe({ topics: TOPICS.map(function (topic) { return [relay.base + topic, { qos: 1 }]; }) });
    }).catch(function () { relayClosed(attempt); });
  }

  function relayClosed(attempt) {
    if (attempt !== client) return;  // an earlier attempt's late news
    client = null;
    relayConnected = false;
    if (relaySocket) {
      relaySocket.onopen = relaySocket.onmessage = relaySocket.onclose = relaySocket.onerror = null;
      relaySocket.close();
      relaySocket = null;
    }
    if (connection === 'open') {
      connection = 'lost';
      backNotice = false;
      update();
      speak(TEXT.relayLostSaid);
    }
    relayRetry();
  }

  function relayRetry() {
    if (retryTimer) return;
    if (connection !== 'version' && connection !== 'lost') connection = 'connecting';
    update();
    // Spread out: after the broker's restart its pupils do not all come back in the same second.
    var delay = Math.round(relayDelay * (0.5 + Math.random() / 2));
    relayDelay = Math.min(relayDelay * 2, RELAY_LAST);
    retryTimer = setTimeout(relayConnect, delay);
  }

  function relayPublished(attempt, packet) {
    if (attempt !== client) return;
    relayHeard = Date.now();
    if (packet.qos > 0) Promise.resolve(attempt.puback({ pkt_id: packet.pkt_id })).catch(function () {});
    var topic = typeof packet.topic === 'string' ? packet.topic : '';
    var kind = topic.slice(relay.base.length);
    var payload = packet.payload;
    if (topic.slice(0, relay.base.length) !== relay.base || TOPICS.indexOf(kind) < 0 ||
        !payload || !payload.length || payload.length > PAYLOAD_LIMIT) return;  // empty: a room cleared
    var message;
    try {
      message = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(payload));
    } catch (error) {
      return;
    }
    if (message === null || typeof message !== 'object') return;
    if (message.version !== VERSION) { received(message); return; }  // says which side is older
    if (kind === 'presence') presence(message);
    else if (message.type !== kind) return;  // each topic carries its own message only
    else if (kind === 'run') relayRun(message);
    else if (kind === 'state') relayState(message);
    else received(message);
  }

  function presence(message) {
    if (message.type === 'gone' && teacher !== 'gone') {
      teacher = 'gone';
      backNotice = false;
      update();
      speak(TEXT.teacherGone);
    } else if (message.type === 'here' && teacher !== 'here') {
      var back = teacher === 'gone';
      teacher = 'here';
      if (back) { backText = TEXT.back; backNotice = true; }
      update();
      if (back) speak(TEXT.back);
    }
  }

  // The teacher publishes the run again before every state. A run that differs from the one held
  // by a single step is that step, drawn and said as its state would be; the state that follows
  // is then the step held already, and skipped. Anything else is taken whole, as the truth.
  function relayRun(message) {
    var k = Array.isArray(message.states) ? message.states.length - 1 : -1;
    if (message.run === run && states.length && k >= 0 && k <= states.length &&
        message.states.every(validState) && sameState(message.states.slice(0, k), states.slice(0, k))) {
      var last = message.states[k];
      if (k === states.length - 1 && sameState(last, states[k])) return;  // nothing new
      var change = k < states.length - 1 ? 'back' : 'step';
      if (k === states.length - 1 && sameState(Object.assign({}, last, { automatic: states[k].automatic }), states[k])) change = 'mode';
      received({ version: VERSION, type: 'state', run: run, step: k, change: change, state: last });
      return;
    }
    received(message);
  }

  function relayState(message) {
    var k = message.step;
    if (!isLine(k) || k < 0 || !validState(message.state)) return;
    // Another run, or a gap: the next run (published before every state) brings it whole.
    if (message.run !== run || k > states.length) return;
    if (k === states.length - 1 && sameState(message.state, states[k])) return;  // held already
    received(message);
  }

  // A link can die without a close (Wi-Fi gone, a sleeping laptop): silence counts as gone.
  setInterval(function () {
    var now = Date.now();
    if (socket && now - heard > SILENT_MS) closed();
    if (client && now - relayHeard > (relayConnected ? SILENT_MS : RELAY_CONNECT_MS)) relayClosed(client);
    if (client && relayConnected && now - lastPing >= PING_MS) {
      lastPing = now;
      Promise.resolve(client.ping()).catch(function () {});
    }
    probes.slice().forEach(function (p) {
      if (now - p.since > SILENT_MS) { dropProbe(p); p.socket.close(); }
    });
  }, 500);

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
  window.addEventListener('resize', fitAll);
  // The page's own faces arrive a moment after the first layout: fit again with them.
  if (document.fonts) {
    document.fonts.addEventListener('loadingdone', fitAll);
    document.fonts.ready.then(fitAll);
  }

  relay = relayAddress();
  if (relay && relay.refused) {
    // Nothing is connected to: the address is wrong, and the pupil (or their teacher) is told how.
    versionText = relay.refused;
    connection = 'version';
    update();
  } else if (relay) {
    update();
    relayConnect();
  } else {
    update();
    connect();
  }
})();
