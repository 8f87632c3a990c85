// The home page's side of the app bridge: requests go out through the "dlc" message handler,
// answers and session events come back through window.toH5 as JSON text.
'use strict';

(function () {
  var ACTION_CONNECT = 1001;
  var EVENT_CONNECTED = 2000;
  var EVENT_FAILED = 2002;
  var ACTION_METRICS = 3003;
  var ACTION_VERSION = 4001;

  function handler() {
    var handlers = window.webkit && window.webkit.messageHandlers;
    return handlers && handlers.dlc;
  }

  function send(action, data) {
    var dlc = handler();
    if (!dlc) {
      showStatus('请在 Farview 应用中打开此页面', 'error');
      return false;
    }
    dlc.postMessage(data === undefined ? { action: action } : { action: action, data: data });
    return true;
  }

  function byId(id) {
    return document.getElementById(id);
  }

  // What the status line says about the last stream: nothing, connecting, connected or failed.
  var session = '';

  function showStatus(text, kind, state) {
    var status = byId('status');
    session = state || '';
    if (!status) return;
    status.textContent = text;
    status.className = 'status' + (kind ? ' ' + kind : '');
  }

  // Back on the home page after a stream: "connecting" and "connected" are over; a failure stays
  // until the next attempt, so that it can be read.
  function streamEnded() {
    if (session === 'connecting' || session === 'connected') showStatus('');
  }

  // Metrics arrive in device pixels; CSS wants CSS pixels.
  function applyMetrics(data) {
    var ratio = window.devicePixelRatio || 1;
    var top = Number(data.statusBarHeight) || 0;
    var bottom = Number(data.safeAreaBottom) || 0;
    var root = document.documentElement.style;
    root.setProperty('--safe-top', top / ratio + 'px');
    root.setProperty('--safe-bottom', bottom / ratio + 'px');
  }

  function showVersion(data) {
    var version = byId('version');
    if (version) version.textContent = data.ver ? '版本 ' + data.ver : '';
  }

  function showFailure(data) {
    if (data.message === 'open external skipped') {
      showStatus('无法打开链接', 'error');
      return;
    }
    var text = data.message || '连接失败';
    if (data.eventid !== undefined) text += '（错误码 ' + data.eventid + '）';
    showStatus(text, 'error', 'failed');
  }

  var answers = {};
  answers[EVENT_CONNECTED] = function (data) {
    showStatus(data.message || '连接成功', 'ok', 'connected');
  };
  answers[EVENT_FAILED] = showFailure;
  answers[ACTION_METRICS] = applyMetrics;
  answers[ACTION_VERSION] = showVersion;

  // Called by the app with the JSON text of {"action": n, "data": {...}}.
  window.toH5 = function (text) {
    var message;
    try {
      message = JSON.parse(text);
    } catch (e) {
      return;
    }
    if (!message || typeof message !== 'object') return;
    var answer = answers[message.action];
    if (!answer) return;
    var data = message.data && typeof message.data === 'object' ? message.data : {};
    answer(data);
  };

  function connect(event) {
    event.preventDefault();
    var serviceField = byId('service-id');
    var serviceId = serviceField.value.trim();
    serviceField.classList.toggle('invalid', !serviceId);
    if (!serviceId) {
      showStatus('请输入服务 ID', 'error');
      serviceField.focus();
      return;
    }
    var data = { serviceId: serviceId };
    var clientId = byId('client-id').value.trim();
    if (clientId) data.clientID = clientId;
    var password = byId('password').value;
    if (password) data.rawPassword = password;
    if (send(ACTION_CONNECT, data)) showStatus('正在连接…', '', 'connecting');
  }

  // The help ships with the page: it is shown here, never handed to another program.
  function showHelp(shown) {
    byId('help-panel').hidden = !shown;
    byId('home').hidden = shown;
    window.scrollTo(0, 0);
  }

  function start() {
    byId('connect-form').addEventListener('submit', connect);
    byId('help').addEventListener('click', function (event) {
      event.preventDefault();
      showHelp(true);
    });
    byId('help-back').addEventListener('click', function () {
      showHelp(false);
    });
    document.addEventListener('visibilitychange', function () {
      if (document.visibilityState === 'visible') streamEnded();
    });
    send(ACTION_VERSION);
    send(ACTION_METRICS);
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', start);
  } else {
    start();
  }
})();
