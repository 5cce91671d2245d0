// The home page: logs in through the shell, lists the fleet with its last
// positions and keeps them current from the shell's pushes.
//
// Requests go through ExcuteFunction and are answered at once; the results
// of a login (connect, login, all data loaded), the end of a logout and
// every GPS pack arrive later through myFunCallback.
var homePage = (function () {
  var host = qnCefJsHandler_googleV8;
  var MAX_ROWS = 40;          // rows shown; the rest of the fleet is counted only
  var TOTAL_TRIES = 120;      // the tree is built after the download: ask again each second
  var fleet = {};             // SOID -> {sim, lon, lat, speed, dir, time, online}
  var rows = {};              // SOID -> row element of the listed vehicles
  var counts = { vehicles: 0, online: 0, updates: 0 };
  var loggedIn = false, loaded = false, totalTries = 0, dirty = true;
  // The link to the server is down: who is on line is not known until the
  // session has logged in again (the last states are kept for then).
  var linkDown = false;
  // Logouts asked whose end has not come yet, and whether a login was asked
  // after the last of them.
  var logoutsDue = 0, loginAfterLogout = false;

  // Only the top frame logs in and opens modules: a copy of the page that a
  // frame holds (another site may have sent one there) leaves the session alone.
  var isTop = (function () { try { return window.top === window.self; } catch (e) { return false; } })();

  function byId(id) { return document.getElementById(id); }
  // What the page shows also goes to the browser's console log (debug.log
  // beside the program), where the demo run and the tests read it.
  function setText(id, t) {
    var e = byId(id);
    if (!e || e.textContent === t) return;
    e.textContent = t;
    console.log(id + ': ' + t);
  }

  function call(method, param) {
    var text = host.ExcuteFunction(JSON.stringify({ method: method, param: param || {} }));
    return text === undefined || text === null ? '' : String(text);
  }

  var B64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  function base64Bytes(s) {
    var out = [], bits = 0, acc = 0;
    for (var i = 0; i < s.length; i++) {
      var v = B64.indexOf(s.charAt(i));
      if (v < 0) continue;
      acc = (acc << 6) | v;
      bits += 6;
      if (bits >= 8) { bits -= 8; out.push((acc >> bits) & 0xFF); }
    }
    return out;
  }
  function two(n) { return (n < 10 ? '0' : '') + n; }
  function gpsTime(text) {
    if (typeof text !== 'string') return '';
    var b = base64Bytes(text);
    if (b.length < 6) return '';
    return '20' + two(b[0]) + '-' + two(b[1]) + '-' + two(b[2]) + ' ' + two(b[3]) + ':' + two(b[4]) + ':' + two(b[5]);
  }

  // One vehicle object of a gpsinfo text into the fleet; true when it is new.
  function take(v) {
    var g = v && v.LastGPS;
    if (!g || typeof g.SOID !== 'number') return false;
    var isNew = !fleet.hasOwnProperty(g.SOID);
    var rec = fleet[g.SOID] || (fleet[g.SOID] = {});
    if (!isNew && rec.online === 1) counts.online--;
    rec.sim = String(v.SimID);
    rec.lon = g.longitude / 3600000;
    rec.lat = g.latitude / 3600000;
    rec.speed = g.speed / 10;
    rec.dir = g.direction / 10;
    rec.time = gpsTime(g.gpstm);
    rec.online = v.Online;
    if (rec.online === 1) counts.online++;
    if (isNew) counts.vehicles++;
    return isNew;
  }

  function rowText(soid) {
    var r = fleet[soid];
    return [r.sim, r.lon.toFixed(5) + ', ' + r.lat.toFixed(5), r.speed.toFixed(1) + ' km/h',
            r.dir.toFixed(0) + ' deg', r.time, r.online === 1 ? 'on line' : 'off line'];
  }

  function fillRow(soid) {
    var cells = rows[soid].getElementsByTagName('td'), texts = rowText(soid);
    // A separator in the text keeps the cells apart where a browser does no table layout.
    for (var i = 0; i < texts.length && i < cells.length; i++) {
      var t = texts[i] + (i + 1 < texts.length ? ' |' : '');
      if (cells[i].textContent !== t) cells[i].textContent = t;
    }
  }

  function listFleet() {
    var table = byId('fleet');
    table.innerHTML = '';
    rows = {};
    var ids = [];
    for (var k in fleet) if (fleet.hasOwnProperty(k)) ids.push(Number(k));
    ids.sort(function (a, b) { return a - b; });
    var head = document.createElement('tr');
    var names = ['SIM', 'Position', 'Speed', 'Direction', 'GPS time', 'State'];
    for (var h = 0; h < names.length; h++) {
      var th = document.createElement('th');
      th.textContent = names[h] + (h + 1 < names.length ? ' |' : '');
      head.appendChild(th);
    }
    table.appendChild(head);
    firstListed = ids.length ? ids[0] : null;
    for (var i = 0; i < ids.length && i < MAX_ROWS; i++) {
      var tr = document.createElement('tr');
      tr.setAttribute('id', 'v' + ids[i]);
      for (var c = 0; c < names.length; c++) tr.appendChild(document.createElement('td'));
      table.appendChild(tr);
      rows[ids[i]] = tr;
      fillRow(ids[i]);
    }
  }

  var firstListed = null;   // the top row, whose text goes to the log with the status
  function showStatus() {
    if (!dirty) return;
    dirty = false;
    setText('status', 'Vehicles ' + counts.vehicles + ' | on line ' + (linkDown ? '--' : counts.online) +
            ' | position updates ' + counts.updates);
    if (firstListed !== null && fleet.hasOwnProperty(firstListed))
      console.log('first row: ' + rowText(firstListed).join(' | '));
  }

  function listedState() { return 'Logged in; ' + counts.vehicles + ' vehicles listed'; }

  function loadTotal() {
    if (!loggedIn) return;
    var reply = call('get_gpsdata_total');
    var data = null;
    try { data = JSON.parse(reply); } catch (e) { data = null; }
    if (!data || data.result === null || data.result === undefined) {
      if (++totalTries < TOTAL_TRIES) setTimeout(loadTotal, 1000);
      else setText('state', 'Logged in; the fleet list did not arrive');
      return;
    }
    for (var i = 0; i < data.result.length; i++) take(data.result[i]);
    loaded = true;
    dirty = true;
    listFleet();
    showStatus();
    setText('state', listedState());
    if (isTop && typeof vantrelAutoLogin === 'object' && vantrelAutoLogin && vantrelAutoLogin.openModule) openModule();
  }

  function onPush(text) {
    var msg;
    try { msg = JSON.parse(String(text)); } catch (e) { return; }
    if (!msg) return;
    if (msg.method === 'logout') {
      // The shell ends the session after the call has returned: done now,
      // unless the page asked for another logout or a login since.
      if (logoutsDue === 0) {
        if (!loggedIn) setText('state', 'Not logged in');
      } else if (--logoutsDue === 0 && !loginAfterLogout) {
        loggedIn = false;
        loaded = false;
        setText('state', 'Not logged in');
      }
      return;
    }
    // Until the logout asked has run, the session left may still connect
    // or log in again (an open dialog holds the logout): not this page's.
    if (logoutsDue > 0) return;
    if (msg.method === 'connect') {
      if (msg.result !== '1' && !linkDown) {
        linkDown = true;
        dirty = true;
      }
      setText('state', msg.result === '1' ? 'Connected, logging in' : 'Connection failed');
    } else if (msg.method === 'login') {
      loggedIn = msg.result === '1';
      if (loggedIn && linkDown) {
        linkDown = false;
        dirty = true;
      }
      // A login of the same session after a reconnection: its fleet, already
      // listed, is not sent again, and the listed rows go on moving.
      if (loggedIn && loaded) setText('state', listedState());
      else setText('state', loggedIn ? 'Logged in, loading the fleet' : 'Login refused');
    } else if (msg.method === 'notice' && msg.info === 'alldataloaded') {
      totalTries = 0;
      loadTotal();
    } else if (msg.method === 'gpsinfo' && msg.result && loaded) {
      // Only once this login's fleet is listed: the shell ends the session
      // before only after the login call has returned, and until then its
      // pushes are that session's vehicles.
      for (var i = 0; i < msg.result.length; i++) {
        var v = msg.result[i];
        take(v);
        counts.updates++;
        var soid = v.LastGPS && v.LastGPS.SOID;
        if (rows.hasOwnProperty(soid)) fillRow(soid);
      }
      dirty = true;
    }
  }

  function login(user, password, ip, port) {
    if (logoutsDue > 0) loginAfterLogout = true;
    fleet = {};
    counts = { vehicles: 0, online: 0, updates: 0 };
    loggedIn = false;
    loaded = false;
    linkDown = false;
    dirty = true;
    // The session listed so far ends with this login: its rows go with it.
    byId('fleet').innerHTML = '';
    firstListed = null;
    showStatus();
    setText('state', 'Connecting to ' + ip + ':' + port);
    var reply = call('login', { username: String(user), password: String(password), ip: String(ip), port: String(port) });
    if (reply) setText('state', 'Login not sent: ' + reply);
  }

  function loginFromForm() {
    login(byId('username').value, byId('password').value, byId('ip').value, byId('port').value);
  }

  function logout() {
    ++logoutsDue;
    loginAfterLogout = false;
    call('logout');
    loggedIn = false;
    loaded = false;
    fleet = {};
    counts = { vehicles: 0, online: 0, updates: 0 };
    linkDown = false;
    dirty = true;
    byId('fleet').innerHTML = '';
    firstListed = null;
    setText('state', 'Logging out');
    showStatus();
  }

  function openModule() { call('open_video_monitor'); }

  host.registerCallback('myFunCallback', onPush);
  setInterval(showStatus, 1000);

  // Until its first load has finished the page cannot reach the shell and a
  // request comes back empty; the update request always has an answer.
  var readyTries = 0;
  function whenShellAnswers(fn) {
    if (call('get_gpsdata_update') !== '') fn();
    else if (++readyTries < 300) setTimeout(function () { whenShellAnswers(fn); }, 200);
    else setText('state', 'The shell does not answer this page');
  }

  var auto = isTop && typeof vantrelAutoLogin === 'object' && vantrelAutoLogin ? vantrelAutoLogin : null;
  if (auto) {
    byId('username').value = auto.username || '';
    byId('ip').value = auto.ip || '127.0.0.1';
    byId('port').value = String(auto.port || '');
    setTimeout(function () {
      whenShellAnswers(function () { login(auto.username, auto.password, auto.ip || '127.0.0.1', auto.port); });
    }, 0);
  }

  return { loginFromForm: loginFromForm, logout: logout, openModule: openModule,
           counts: function () { return counts; }, loaded: function () { return loaded; } };
})();
