// Stand-in of the shell's script bridge for browser tests. Injected before the page's own
// scripts (Playwright addInitScript) as `installStandInBridge(config)`. It answers the commands
// the page uses the way the shell does, refuses what the shell's access list refuses, records
// every call on `window.__standIn.calls`, and lets a test emit window events and
// "single-instance" through `window.__standIn.emit(...)`.
//
// Plain JavaScript on purpose: the text is injected as it stands, after the access list
// (tests/support/installStandIn.ts).
/* eslint-disable */
function installStandInBridge(config) {
  'use strict';
  config = config || {};
  var BRIDGE = config.bridgeGlobal || '__TOVEMARK_BRIDGE__';
  var LISTENERS = '__internal_unstable_listeners_object_id__';
  var DISPATCH = '__internal_unstable_listeners_function_id__';
  var LABEL = 'main';

  // The shell's access list (shell/access-list.json), which the loader puts beside this
  // script as STAND_IN_ACCESS_LIST.
  var ACCESS_LIST = STAND_IN_ACCESS_LIST;
  var granted = {};
  ACCESS_LIST.granted.forEach(function (group) {
    group.commands.forEach(function (c) {
      granted['plugin:' + group.service + '|' + c] = true;
    });
  });
  // Services registered in the shell (tray is granted but not registered).
  var REGISTERED = [
    'http',
    'fs',
    'process',
    'sentry',
    'single-instance',
    'window-state',
    'clipboard-manager',
    'deep-link',
    'shell',
    'updater',
    'app',
    'event',
    'image',
    'menu',
    'path',
    'resources',
    'window',
  ];

  var state = {
    calls: [],
    window: {
      visible: false,
      focused: false,
      maximized: false,
      fullscreen: false,
      minimized: false,
      closed: false,
      theme: config.theme || 'light',
      width: 1200,
      height: 800,
    },
    files: {},
    sentryEvents: [],
    breadcrumbs: [],
    clipboard: [],
    opened: [],
    restarts: 0,
    resources: {},
    // cmd -> {error?: text, result?: value, hang?: true, delayMs?: number}
    overrides: config.overrides || {},
    update: config.update || null,
    updateEvents: config.updateEvents || null,
    updateUnreachable: !!config.updateUnreachable,
    updateDownloadError: config.updateDownloadError || null,
    installs: [],
    httpScope: config.httpScope || ['https://'],
  };
  var eventCounter = 0;
  var registry = {}; // event -> {id: target}

  function clone(value) {
    if (value instanceof ArrayBuffer) return { bytes: Array.from(new Uint8Array(value)) };
    if (ArrayBuffer.isView(value))
      return { bytes: Array.from(new Uint8Array(value.buffer, value.byteOffset, value.byteLength)) };
    try {
      return JSON.parse(JSON.stringify(value === undefined ? null : value, replacer));
    } catch (e) {
      return String(value);
    }
  }

  function replacer(_key, value) {
    if (value instanceof Map) return Object.fromEntries(value);
    if (
      value &&
      typeof value === 'object' &&
      !Array.isArray(value) &&
      value.__TOVEMARK_CHANNEL__ &&
      typeof value.id === 'number'
    ) {
      return '__CHANNEL__:' + value.id;
    }
    return value;
  }

  function headersObject(h) {
    var out = {};
    if (!h) return out;
    if (typeof Headers !== 'undefined' && h instanceof Headers) {
      h.forEach(function (v, k) {
        out[k] = v;
      });
      return out;
    }
    if (Array.isArray(h)) {
      h.forEach(function (p) {
        out[String(p[0]).toLowerCase()] = String(p[1]);
      });
      return out;
    }
    Object.keys(h).forEach(function (k) {
      out[k.toLowerCase()] = String(h[k]);
    });
    return out;
  }

  function transformCallback(callback, once) {
    var id = crypto.getRandomValues(new Uint32Array(1))[0];
    var prop = '_' + id;
    Object.defineProperty(window, prop, {
      value: function (result) {
        if (once) delete window[prop];
        return callback && callback(result);
      },
      writable: false,
      configurable: true,
    });
    return id;
  }

  function callCallback(id, value) {
    var fn = window['_' + id];
    if (typeof fn === 'function') fn(value);
    else console.warn('[stand-in bridge] callback id ' + id + ' not found');
  }

  function bytesOf(value) {
    if (value instanceof ArrayBuffer) return new Uint8Array(value);
    if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    if (
      Array.isArray(value) &&
      value.every(function (b) {
        return typeof b === 'number';
      })
    )
      return Uint8Array.from(value);
    return null;
  }

  function Fail(text) {
    this.text = text;
  }
  function fail(text) {
    throw new Fail(text);
  }

  function requireKey(command, args, key) {
    if (args === null || typeof args !== 'object' || bytesOf(args)) {
      if (bytesOf(args))
        fail(
          'command ' +
            command +
            ' expected a value for key ' +
            key +
            ' but the IPC call used a bytes payload',
        );
    }
    if (!(key in args) || args[key] === undefined)
      fail(
        'invalid args `' +
          key +
          '` for command `' +
          command +
          '`: command ' +
          command +
          ' missing required key ' +
          key,
      );
    return args[key];
  }

  // ---- events ----
  var NAME_RULE = /^[\p{L}\p{N}\-\/:_]*$/u;
  function checkEventName(command, name) {
    if (typeof name !== 'string' || !NAME_RULE.test(name)) {
      fail(
        'invalid args `event` for command `' +
          command +
          '`: Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.',
      );
    }
  }

  function ensureDispatcher() {
    if (window[DISPATCH]) return;
    Object.defineProperty(window, DISPATCH, {
      value: function (eventData, ids) {
        var store = window[LISTENERS];
        var listeners = store && store[eventData.event];
        if (!listeners) return;
        ids.forEach(function (id) {
          var l = listeners[id];
          if (l && l.handler) {
            eventData.id = id;
            l.handler(eventData);
          }
        });
      },
      configurable: true,
    });
  }

  function registerListener(event, id, target, handlerId) {
    if (!window[LISTENERS])
      Object.defineProperty(window, LISTENERS, { value: Object.create(null), configurable: true });
    var store = window[LISTENERS];
    if (!store[event])
      Object.defineProperty(store, event, {
        value: Object.create(null),
        configurable: true,
        enumerable: false,
      });
    Object.defineProperty(store[event], id, {
      value: { target: target, handler: window['_' + handlerId] },
      configurable: true,
      enumerable: true,
    });
    (registry[event] = registry[event] || {})[id] = target;
  }

  function removeListener(event, id) {
    var store = window[LISTENERS];
    if (store && store[event]) delete store[event][id];
    if (registry[event]) delete registry[event][id];
  }

  function targetMatches(listenerTarget, emitTarget) {
    if (!emitTarget || emitTarget.kind === 'Any') return true;
    if (!listenerTarget || listenerTarget.kind === 'Any') return true;
    if (emitTarget.kind === 'App' || listenerTarget.kind === 'App')
      return emitTarget.kind === listenerTarget.kind;
    if (listenerTarget.label !== emitTarget.label) return false;
    return (
      listenerTarget.kind === 'AnyLabel' ||
      emitTarget.kind === 'AnyLabel' ||
      listenerTarget.kind === emitTarget.kind
    );
  }

  function deliver(event, payload, target) {
    var listeners = registry[event];
    if (!listeners) return;
    var ids = Object.keys(listeners)
      .filter(function (id) {
        return targetMatches(listeners[id], target);
      })
      .map(Number);
    if (ids.length === 0) return;
    ensureDispatcher();
    window[DISPATCH](
      { event: event, payload: payload === undefined ? null : JSON.parse(JSON.stringify(payload)) },
      ids,
    );
  }

  // ---- channels ----
  function channelId(value) {
    if (typeof value !== 'string' || value.indexOf('__CHANNEL__:') < 0) {
      fail(
        'invalid channel value `' +
          JSON.stringify(value) +
          '`, expected a string in the `__CHANNEL__:ID` format',
      );
    }
    var n = Number(value.slice(value.indexOf('__CHANNEL__:') + 12));
    if (!Number.isInteger(n) || n < 0 || n > 4294967295) fail('invalid channel ID');
    return n;
  }
  function channelSender(id) {
    var index = 0;
    return function (message) {
      var i = index++;
      setTimeout(function () {
        callCallback(id, { message: JSON.parse(JSON.stringify(message)), id: i });
      }, 0);
    };
  }

  // ---- resources ----
  function newRid(resource) {
    var rid;
    do {
      rid = crypto.getRandomValues(new Uint32Array(1))[0];
    } while (state.resources[rid]);
    state.resources[rid] = resource;
    return rid;
  }
  function takeResource(rid, kind) {
    var r = state.resources[rid];
    if (!r || (kind && r.kind !== kind)) fail('The resource id ' + rid + ' is invalid.');
    return r;
  }

  // ---- files ($APPDATA only) ----
  var APPDATA = config.appDataDir || '/home/tester/.config/com.plovern.tovemark';
  var TRAVERSAL = 'cannot traverse directory, rewrite the path without the use of `../`';
  // Resolves a path as the shell does; `header` marks the write_file header (no argument prefix).
  function scopedPath(args, command, header) {
    var text = header ? args.path : requireKey(command, args, 'path');
    text = String(text);
    var options = args.options || {};
    var base = options.baseDir;
    var pieces = text.split(/[\\/]+/);
    if (pieces.indexOf('..') >= 0) {
      fail(header ? TRAVERSAL : 'invalid args `path` for command `' + command + '`: ' + TRAVERSAL);
    }
    var absolute = text.charAt(0) === '/' || text.charAt(0) === '\\' || /^[A-Za-z]:[\\/]/.test(text);
    var resolved =
      absolute || base === undefined
        ? text
        : base === 14 || base === 13
          ? APPDATA + '/' + text
          : '/base-' + base + '/' + text;
    var inside = resolved.toLowerCase().indexOf(APPDATA.toLowerCase() + '/') === 0;
    var parts = inside
      ? resolved
          .slice(APPDATA.length + 1)
          .split(/[\\/]+/)
          .filter(function (p) {
            return p !== '' && p !== '.';
          })
      : [];
    if (!inside || parts.length === 0) fail('forbidden path: ' + resolved);
    return { key: parts.join('/'), text: resolved };
  }
  function isDir(key) {
    return state.files[key] === 'dir';
  }
  function parentExists(key) {
    var i = key.lastIndexOf('/');
    return i < 0 || isDir(key.slice(0, i));
  }

  // ---- the commands ----
  var handlers = {
    show_main_window: function () {
      state.window.visible = true;
      state.window.focused = true;
      state.window.minimized = false;
      return null;
    },

    'plugin:event|listen': function (a) {
      checkEventName('listen', requireKey('listen', a, 'event'));
      var id = ++eventCounter;
      registerListener(a.event, id, requireKey('listen', a, 'target'), requireKey('listen', a, 'handler'));
      return id;
    },
    'plugin:event|unlisten': function (a) {
      checkEventName('unlisten', requireKey('unlisten', a, 'event'));
      removeListener(a.event, requireKey('unlisten', a, 'eventId'));
      return null;
    },
    'plugin:event|emit': function (a) {
      checkEventName('emit', requireKey('emit', a, 'event'));
      deliver(a.event, a.payload, null);
      return null;
    },
    'plugin:event|emit_to': function (a) {
      checkEventName('emit_to', requireKey('emit_to', a, 'event'));
      deliver(a.event, a.payload, requireKey('emit_to', a, 'target'));
      return null;
    },
    'plugin:resources|close': function (a) {
      var rid = requireKey('close', a, 'rid');
      takeResource(rid);
      delete state.resources[rid];
      return null;
    },

    'plugin:app|name': function () {
      return 'Tovemark';
    },
    'plugin:app|version': function () {
      return '0.1.1-beta.29';
    },

    'plugin:window|theme': function () {
      return state.window.theme;
    },
    'plugin:window|is_maximized': function () {
      return state.window.maximized;
    },
    'plugin:window|is_fullscreen': function () {
      return state.window.fullscreen;
    },
    'plugin:window|is_visible': function () {
      return state.window.visible;
    },
    'plugin:window|is_focused': function () {
      return state.window.focused;
    },
    'plugin:window|toggle_maximize': function () {
      state.window.maximized = !state.window.maximized;
      emitResize();
      return null;
    },
    'plugin:window|minimize': function () {
      state.window.minimized = true;
      return null;
    },
    'plugin:window|close': function () {
      state.window.closed = true;
      state.window.visible = false;
      return null;
    },
    'plugin:window|start_dragging': function () {
      return null;
    },

    'plugin:window-state|restore_state': function (a) {
      requireKey('restore_state', a, 'label');
      var flags = requireKey('restore_state', a, 'flags');
      var saved = config.savedWindowState;
      if (!saved) {
        state.window.visible = true;
        state.window.focused = true;
        return null;
      }
      if (flags & 4 && saved.maximized) state.window.maximized = true;
      if (flags & 32 && saved.fullscreen) state.window.fullscreen = true;
      if (flags & 8 && saved.visible) {
        state.window.visible = true;
        state.window.focused = true;
      }
      return null;
    },
    'plugin:window-state|save_window_state': function () {
      return null;
    },

    'plugin:sentry|event': function (a) {
      var event = requireKey('event', a, 'event');
      if (event === null || typeof event !== 'object' || Array.isArray(event)) {
        fail(
          'invalid args `event` for command `event`: invalid type: ' +
            (Array.isArray(event) ? 'sequence' : typeof event) +
            ', expected struct Event',
        );
      }
      state.sentryEvents.push(clone(event));
      return null;
    },
    'plugin:sentry|breadcrumb': function (a) {
      state.breadcrumbs.push(clone(requireKey('breadcrumb', a, 'breadcrumb')));
      return null;
    },

    'plugin:fs|mkdir': function (a) {
      var p = scopedPath(a, 'mkdir');
      var recursive = !!(a.options && a.options.recursive);
      if (state.files[p.key] !== undefined) {
        if (recursive && isDir(p.key)) return null;
        fail('failed to create directory at path: ' + p.text + ' with error: File exists (os error 17)');
      }
      if (!recursive && !parentExists(p.key))
        fail(
          'failed to create directory at path: ' +
            p.text +
            ' with error: No such file or directory (os error 2)',
        );
      var pieces = p.key.split('/');
      for (var i = 1; i <= pieces.length; i++) {
        var k = pieces.slice(0, i).join('/');
        if (state.files[k] === undefined) state.files[k] = 'dir';
      }
      return null;
    },
    'plugin:fs|write_file': function (a, headers) {
      var bytes = bytesOf(a);
      if (!bytes) fail('unexpected invoke body');
      if (headers.path === undefined) fail('missing file path');
      if (!/^[\x20-\x7e\t]*$/.test(headers.path)) fail('invalid path: failed to convert header to a str');
      var options = {};
      // Options that are missing or do not parse count as none (no base directory).
      try {
        options = headers.options ? JSON.parse(headers.options) : {};
      } catch (e) {
        options = {};
      }
      if (options === null || typeof options !== 'object') options = {};
      var p = scopedPath({ path: headers.path, options: options }, 'write_file', true);
      if (!parentExists(p.key) || isDir(p.key))
        fail(
          'failed to open file at path: ' + p.text + ' with error: No such file or directory (os error 2)',
        );
      var old = state.files[p.key];
      if (options.append && old instanceof Uint8Array) {
        var joined = new Uint8Array(old.length + bytes.length);
        joined.set(old);
        joined.set(bytes, old.length);
        state.files[p.key] = joined;
      } else {
        state.files[p.key] = new Uint8Array(bytes);
      }
      return null;
    },
    'plugin:fs|read_file': function (a) {
      var p = scopedPath(a, 'read_file');
      var f = state.files[p.key];
      if (!(f instanceof Uint8Array))
        fail(
          'failed to read file at path: ' + p.text + ' with error: No such file or directory (os error 2)',
        );
      return { __bytes: f.slice().buffer };
    },
    'plugin:fs|exists': function (a) {
      var p = scopedPath(a, 'exists');
      return state.files[p.key] !== undefined;
    },

    'plugin:http|fetch': function (a) {
      var cc = requireKey('fetch', a, 'clientConfig');
      var url = String(cc.url);
      var scheme = url.split(':')[0];
      if (scheme === 'http' || scheme === 'https') {
        var ok = state.httpScope.some(function (prefix) {
          return url.indexOf(prefix) === 0;
        });
        if (!ok) fail('url not allowed on the configured scope: ' + url);
      } else if (scheme !== 'data') {
        fail('scheme ' + scheme + ' not supported');
      }
      return newRid({ kind: 'request', config: cc, controller: new AbortController() });
    },
    'plugin:http|fetch_send': function (a) {
      var r = takeResource(requireKey('fetch_send', a, 'rid'), 'request');
      var cc = r.config;
      var init = { method: cc.method || 'GET', headers: cc.headers || [], signal: r.controller.signal };
      if (cc.data) init.body = Uint8Array.from(cc.data);
      return fetch(cc.url, init).then(
        function (res) {
          return res.arrayBuffer().then(function (body) {
            delete state.resources[a.rid];
            var headers = [];
            res.headers.forEach(function (v, k) {
              headers.push([k, v]);
            });
            return {
              status: res.status,
              statusText: res.statusText,
              url: res.url || cc.url,
              headers: headers,
              rid: newRid({ kind: 'response', body: body }),
            };
          });
        },
        function (e) {
          throw new Fail(r.controller.signal.aborted ? 'Request canceled' : String((e && e.message) || e));
        },
      );
    },
    'plugin:http|fetch_read_body': function (a) {
      var rid = requireKey('fetch_read_body', a, 'rid');
      var r = takeResource(rid, 'response');
      delete state.resources[rid];
      return { __bytes: r.body };
    },
    'plugin:http|fetch_cancel': function (a) {
      var r = takeResource(requireKey('fetch_cancel', a, 'rid'), 'request');
      r.controller.abort();
      return null;
    },

    'plugin:shell|open': function (a) {
      var path = requireKey('open', a, 'path');
      if (!/^((mailto:\w+)|(tel:\w+)|(https?:\/\/\w+)).+/.test(path))
        fail('Scoped command argument at position 0 was found, but failed regex matching');
      state.opened.push(path);
      return null;
    },
    'plugin:clipboard-manager|write_text': function (a) {
      state.clipboard.push(requireKey('write_text', a, 'text'));
      return null;
    },
    'plugin:deep-link|get_current': function () {
      fail('unsupported platform');
    },

    // The updater as the shell runs it: `update` is the offered release (null: none), with
    // `updateUnreachable` no endpoint answers, `updateDownloadError` fails every download after
    // its messages (a refused signature). A started installer ends the shell; here the command
    // answers null and the install is recorded on `installs`.
    'plugin:updater|check': function (a) {
      var headers = a && a.headers;
      if (headers !== undefined && headers !== null) {
        if (!Array.isArray(headers))
          fail(
            'invalid args `headers` for command `check`: invalid type: ' +
              typeof headers +
              ', expected a sequence',
          );
        headers.forEach(function (pair) {
          if (
            !Array.isArray(pair) ||
            pair.length !== 2 ||
            typeof pair[0] !== 'string' ||
            typeof pair[1] !== 'string'
          ) {
            fail('invalid args `headers` for command `check`: invalid type, expected a tuple of size 2');
          }
          if (!/^[A-Za-z0-9!#$%&'*+\-.^_`|~]+$/.test(pair[0])) fail('invalid HTTP header name');
          if (/[\x00-\x08\x0a-\x1f\x7f]/.test(pair[1])) fail('failed to parse header value');
        });
      }
      if (state.updateUnreachable) fail('Could not fetch a valid release JSON from the remote');
      if (!state.update) return null;
      var rid = newRid({ kind: 'update', meta: state.update });
      var meta = Object.assign(
        { available: true, currentVersion: '0.1.1-beta.29', version: '', date: null, body: null },
        state.update,
      );
      return {
        rid: rid,
        available: true,
        currentVersion: meta.currentVersion,
        version: meta.version,
        date: meta.date,
        body: meta.body,
      };
    },
    'plugin:updater|download': function (a) {
      var update = takeResource(requireKey('download', a, 'rid'), 'update');
      return downloadUpdate(channelId(requireKey('download', a, 'onEvent'))).then(function () {
        return newRid({ kind: 'update-bytes', version: update.meta.version });
      });
    },
    'plugin:updater|install': function (a) {
      var update = takeResource(requireKey('install', a, 'updateRid'), 'update');
      takeResource(requireKey('install', a, 'bytesRid'), 'update-bytes');
      state.installs.push(update.meta.version);
      return null;
    },
    'plugin:updater|download_and_install': function (a) {
      var update = takeResource(requireKey('download_and_install', a, 'rid'), 'update');
      return downloadUpdate(channelId(requireKey('download_and_install', a, 'onEvent'))).then(function () {
        state.installs.push(update.meta.version);
        return null;
      });
    },
    'plugin:process|restart': function () {
      state.restarts++;
      return null;
    },
    'plugin:process|exit': function () {
      return null;
    },
  };

  // Sends the download's messages in order (a message's `delayMs` holds it back that long) and
  // settles once the page has them all, as the shell answers after its last message.
  function downloadUpdate(channel) {
    var send = channelSender(channel);
    var events = state.updateEvents || [
      { event: 'Started', data: { contentLength: 3 } },
      { event: 'Progress', data: { chunkLength: 2 } },
      { event: 'Progress', data: { chunkLength: 1 } },
      { event: 'Finished' },
    ];
    return events
      .reduce(function (previous, event) {
        return previous.then(function () {
          return new Promise(function (resolve) {
            setTimeout(function () {
              var message = {};
              Object.keys(event).forEach(function (k) {
                if (k !== 'delayMs') message[k] = event[k];
              });
              send(message);
              resolve();
            }, event.delayMs || 0);
          });
        });
      }, Promise.resolve())
      .then(function () {
        return new Promise(function (resolve) {
          setTimeout(resolve, 0);
        });
      })
      .then(function () {
        if (state.updateDownloadError) fail(state.updateDownloadError);
      });
  }

  function emitResize() {
    setTimeout(function () {
      deliver(
        'window://resize',
        { width: state.window.width, height: state.window.height },
        { kind: 'Window', label: LABEL },
      );
    }, 0);
  }

  function dispatch(cmd, args, headers) {
    if (cmd.slice(0, 7) === 'plugin:') {
      if (!granted[cmd]) fail('Command ' + cmd + ' not allowed by ACL');
      var rest = cmd.slice(7).split('|');
      var service = rest[0];
      var command = rest.length > 1 ? rest[1] : '';
      if (REGISTERED.indexOf(service) < 0) fail('plugin ' + service + ' not found');
      var h = handlers['plugin:' + service + '|' + command];
      if (!h) fail('Command ' + command + ' not found');
      return h(args, headers);
    }
    var app = handlers[cmd];
    if (!app) fail('Command ' + cmd + ' not found');
    return app(args, headers);
  }

  function unwrap(value) {
    return value && typeof value === 'object' && value.__bytes instanceof ArrayBuffer ? value.__bytes : value;
  }

  function invoke(cmd, args, options) {
    if (args === undefined) args = {};
    var headers = headersObject(options && options.headers);
    var entry = { cmd: cmd, args: clone(args), headers: headers, at: performance.now() };
    state.calls.push(entry);
    return new Promise(function (resolve, reject) {
      var override = state.overrides[cmd];
      var run = function () {
        if (override && override.hang) return;
        if (override && 'error' in override) {
          entry.error = override.error;
          reject(override.error);
          return;
        }
        if (override && 'result' in override) {
          resolve(override.result);
          return;
        }
        var json =
          typeof args === 'object' && args !== null && !bytesOf(args)
            ? JSON.parse(JSON.stringify(args, replacer))
            : args;
        Promise.resolve()
          .then(function () {
            return dispatch(cmd, json, headers);
          })
          .then(
            function (result) {
              entry.result = clone(unwrap(result));
              resolve(unwrap(result));
            },
            function (e) {
              var text = e instanceof Fail ? e.text : String((e && e.message) || e);
              entry.error = text;
              reject(text);
            },
          );
      };
      setTimeout(run, override && override.delayMs ? override.delayMs : 0);
    });
  }

  function freeze(o) {
    return Object.freeze(o);
  }
  var bridge = {};
  Object.defineProperty(bridge, 'transformCallback', { value: transformCallback, enumerable: true });
  Object.defineProperty(bridge, 'invoke', { value: invoke, enumerable: true });
  Object.defineProperty(bridge, 'convertFileSrc', {
    value: function (path, protocol) {
      return (protocol || 'asset') + '://localhost/' + encodeURIComponent(path);
    },
    enumerable: true,
  });
  Object.defineProperty(bridge, 'metadata', {
    value: freeze({
      currentWindow: freeze({ label: LABEL }),
      currentWebview: freeze({ windowLabel: LABEL, label: LABEL }),
      windows: [{ label: LABEL }],
      webviews: [{ windowLabel: LABEL, label: LABEL }],
    }),
    enumerable: true,
  });
  Object.defineProperty(window, BRIDGE, {
    value: bridge,
    enumerable: false,
    writable: false,
    configurable: false,
  });
  ensureDispatcher();

  var control = {
    calls: state.calls,
    state: state,
    /** Emits an event from the native side: to every listener, or to those matching `target`. */
    emit: function (event, payload, target) {
      deliver(event, payload, target || null);
    },
    emitWindow: function (kind, payload) {
      if (kind === 'focus') {
        state.window.focused = true;
      }
      if (kind === 'blur') {
        state.window.focused = false;
      }
      if (kind === 'theme-changed') {
        state.window.theme = payload;
      }
      deliver('window://' + kind, payload === undefined ? null : payload, { kind: 'Window', label: LABEL });
    },
    secondInstance: function (args, cwd) {
      deliver('single-instance', { args: args, cwd: cwd || '' }, null);
    },
    listenerCount: function (event) {
      return Object.keys(registry[event] || {}).length;
    },
    setOverride: function (cmd, override) {
      if (override) state.overrides[cmd] = override;
      else delete state.overrides[cmd];
    },
  };
  Object.defineProperty(window, '__standIn', { value: control, enumerable: false });
}
