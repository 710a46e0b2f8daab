/*
 * Builds the JavaScript that connects a page to the shell by filling named marks in four templates
 * and adding the services' scripts. In the page, `invoke` stores a resolve and a reject function
 * under two random ids and passes the message to the transport, which posts it with fetch. A good
 * response goes to the callback id, a bad one to the error id. Once a fetch has failed outright,
 * calls travel as posted messages instead, and the shell answers those through the bridge object's
 * answer function; the channel fetch command alone stays with fetch.
 */
#include "bridge/scripts.h"

#include <nlohmann/json.hpp>

#include "bridge/protocol.h"

namespace tovemark::bridge {

namespace {

// Replaces every "$NAME$" of `text` by its value.
std::string fill(std::string text,
                 std::initializer_list<std::pair<std::string, std::string>> values) {
  // Pairs are applied in list order, and text put in by one pair is searched for the marks of the
  // pairs after it. With A = "$B$" followed by B = "x", the text "$A$" ends as "x"; with the pairs
  // the other way round it ends as "$B$". Reordering a list can therefore change the result.
  for (const auto& [name, value] : values) {
    // The closing "$" belongs to the mark, which lets names share a beginning: "$KEY$" does not
    // match inside "$KEY_MEMBER$" or "$KEY_HEADER$".
    std::string mark = "$" + name + "$";
    // The search resumes behind the inserted value, so a value that contains its own mark is not
    // replaced again, which would never end. A mark found at 20 and replaced by six characters
    // resumes the search at 26.
    for (size_t at = text.find(mark); at != std::string::npos;
         at = text.find(mark, at + value.size()))
      text.replace(at, mark.size(), value);
  }
  return text;
}

// Makes a quoted and escaped string literal: main becomes "main" with its quotes, and quotes or
// backslashes inside the text cannot end the literal early. The templates therefore write their
// marks without quotes, so `window[$BRIDGE$]` becomes `window["__TOVEMARK_BRIDGE__"]`. The JSON
// library throws when the text is not valid UTF-8.
std::string js(const std::string& s) { return nlohmann::json(s).dump(); }

// The posted-message channel, window.ipc, is the platform's (WebViewOptions::message_origins).

// 2. Marker and the bridge object.
constexpr const char* kObjectScript = R"JS(
Object.defineProperty(window, $MARKER$, { value: true });
if (!window[$BRIDGE$]) {
  Object.defineProperty(window, $BRIDGE$, { value: {} });
  Object.defineProperty(window[$BRIDGE$], "plugins", { value: {} });
}
)JS";

// 3. The transport: the "ipc" scheme first, posted messages once it failed.
constexpr const char* kTransportScript = R"JS(
(function () {
  var bridge = window[$BRIDGE$];
  var key = $KEY$;
  var channelFetch = $CHANNEL_FETCH$;
  var useMessages = false;
  var unloading = false;
  // A page that is going away cancels its requests; it must not repeat them as messages.
  // Navigations that do not happen after all (still here seconds later) clear the flag.
  var settle = null;
  function leaving() {
    unloading = true;
    clearTimeout(settle);
    settle = setTimeout(function () { unloading = false; }, 3000);
  }
  window.addEventListener("beforeunload", leaving);
  window.addEventListener("pagehide", leaving);
  window.addEventListener("pageshow", function () { unloading = false; });

  function replacer(_, value) {
    if (value instanceof Map) return Object.fromEntries(value);
    if (value !== null && typeof value === "object" && $CHANNEL_MARK$ in value &&
        typeof value.id === "number") {
      return $CHANNEL_PREFIX$ + value.id;
    }
    return value;
  }

  // A plain object without members (invoke's arguments when a call has none) is written
  // "{}", as JSON.stringify with the replacer would write it, without calling either.
  var objectProto = Object.prototype, getProto = Object.getPrototypeOf;
  function isBare(value) {
    if (value === null || typeof value !== "object" || getProto(value) !== objectProto ||
        value.toJSON !== undefined || $CHANNEL_MARK$ in value) return false;
    for (var name in value) return false;
    return true;
  }
  function serialize(value) {
    return isBare(value) ? "{}" : JSON.stringify(value, replacer);
  }

  function isBytes(value) {
    return value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  }

  function deliver(id, value) {
    var f = bridge[$CALLBACK_LOOKUP$](id);
    if (typeof f === "function") f(value);
    else console.warn("Callback id " + id + " was not found in the window; the page was probably reloaded while the call was running.");
  }

  // The message text is put together from its members; the key's part is made once. The
  // members and their order are those of the record the shell reads, and a member whose
  // value JSON cannot hold is left out, as JSON.stringify leaves it out of an object.
  // A command name and the callback ids (u32 numbers) are written without the replacer,
  // which leaves texts and numbers as they are.
  var keyPart = "," + JSON.stringify($KEY_MEMBER$) + ":" + JSON.stringify(key) + "}";
  function member(name, value) {
    var text = value === undefined ? undefined : serialize(value);
    return text === undefined ? "" : ',"' + name + '":' + text;
  }
  function idMember(name, value) {
    return value >>> 0 === value ? ',"' + name + '":' + value : member(name, value);
  }
  // The record's start up to the callback id, written once per command name.
  var heads = new Map();
  function sendMessage(message) {
    var cmd = message.cmd;
    var text = idMember("callback", message.callback) + idMember("error", message.error) +
      (message.options === undefined ? "" : member("options", message.options)) +
      member("payload", message.payload) + keyPart;
    if (typeof cmd === "string") {
      var head = heads.get(cmd);
      if (head === undefined) heads.set(cmd, (head = '{"cmd":' + JSON.stringify(cmd)));
      text = head + text;
    } else {
      text = "{" + (member("cmd", cmd) + text).slice(1);
    }
    window.ipc.postMessage(text);
  }

  // The endpoint of each command name, encoded once.
  var endpoints = new Map();
  function sendFetch(message) {
    var payload = message.payload;
    var body, type;
    if (isBytes(payload)) {
      body = ArrayBuffer.isView(payload)
        ? new Uint8Array(payload.buffer, payload.byteOffset, payload.byteLength)
        : payload;
      type = "application/octet-stream";
    } else {
      body = serialize(payload);
      type = "application/json";
    }
    // A plain object is much cheaper to hand to fetch than a Headers object.
    var headers = { "Content-Type": type };
    headers[$CALLBACK_HEADER$] = String(message.callback);
    headers[$ERROR_HEADER$] = String(message.error);
    headers[$KEY_HEADER$] = key;
    var extra = message.options && message.options.headers;
    if (extra) {
      // The call's own headers replace ours of the same name, whatever its letter case.
      new Headers(extra).forEach(function (value, name) {
        for (var have in headers) if (have.toLowerCase() === name) delete headers[have];
        headers[name] = value;
      });
    }

    var url = endpoints.get(message.cmd);
    if (url === undefined) endpoints.set(message.cmd, (url = bridge.convertFileSrc(message.cmd, "ipc")));
    fetch(url, { method: "POST", body: body, headers: headers })
      .then(function (response) {
        var id = response.ok ? message.callback : message.error;
        var kind = (response.headers.get("Content-Type") || "").split(",")[0];
        var read = kind === "application/json" ? response.json()
          : kind === "text/plain" ? response.text()
          : response.arrayBuffer();
        return read.then(function (value) { deliver(id, value); },
          function (e) { deliver(message.error, String(e)); });
      }, function (e) {
        if (unloading) return;
        if (message.cmd === channelFetch) {
          deliver(message.error, "the channel data could not be fetched: " + String(e));
          return;
        }
        useMessages = true;
        sendMessage(message);
      });
  }

  Object.defineProperty(bridge, "postMessage", {
    value: function (message) {
      if (useMessages && message.cmd !== channelFetch) sendMessage(message);
      else sendFetch(message);
    }
  });
})();
)JS";

// 4. Labels of the window and web view.
constexpr const char* kMetadataScript = R"JS(
Object.defineProperty(window[$BRIDGE$], "metadata", {
  value: Object.freeze({
    windows: [{ label: $WINDOW$ }],
    webviews: [{ windowLabel: $WINDOW$, label: $WEBVIEW$ }],
    currentWindow: { label: $WINDOW$ },
    currentWebview: { label: $WEBVIEW$ }
  })
});
)JS";

// 5. Router, callbacks, invoke and the event dispatcher.
constexpr const char* kCoreScript = R"JS(
(function () {
  var bridge = window[$BRIDGE$];
  function define(name, value) { Object.defineProperty(bridge, name, { value: value }); }

  define("pattern", Object.freeze({ pattern: "brownfield" }));
  define("ipc", function (message) {
    if (bridge.pattern.pattern === "brownfield") bridge.postMessage(message);
    else console.error("unknown bridge pattern " + bridge.pattern.pattern);
  });
  define("convertFileSrc", function (path, protocol) {
    return (protocol || "asset") + "://localhost/" + encodeURIComponent(path);
  });
  var random = new Uint32Array(1);
  var pair = new Uint32Array(2);
  var hasOwn = Object.prototype.hasOwnProperty;
  var crypto = window.crypto;
  // invoke's callbacks: one table reused by every call, instead of two window properties each.
  var calls = new Map();
  // The ids of transformCallback's window functions, so that a draw looks at the window only
  // for one of them. An id whose function the page deleted itself stays until it is drawn
  // again or the list is pruned.
  var issued = new Set();
  var pruneAt = 4096;
  function live(id) {
    if (hasOwn.call(window, "_" + id)) return true;
    issued.delete(id);
    return false;
  }
  function taken(id) {
    return calls.has(id) || (issued.has(id) && live(id));
  }
  function callbackFor(id) {
    var f = calls.get(id);
    return f !== undefined ? f : window["_" + id];
  }
  define($CALLBACK_LOOKUP$, callbackFor);
  // The shell's answer to a posted message: [callback id, value]. Its value, the value of
  // the answer script, is a function, which the web view does not hand back to the shell.
  function unread() {}
  define($ANSWER$, function (answer) {
    var id = answer[0], f = callbackFor(id);
    if (typeof f === "function") f(answer[1]);
    else console.warn("Callback id " + id + " was not found in the window; the page was probably reloaded while an asynchronous operation was running.");
    return unread;
  });
  define("transformCallback", function (callback, once) {
    var id = crypto.getRandomValues(random)[0];
    var name = "_" + id;
    Object.defineProperty(window, name, {
      value: function (result) {
        if (once) {
          Reflect.deleteProperty(window, name);
          issued.delete(id);
        }
        return callback && callback(result);
      },
      writable: false,
      configurable: true
    });
    issued.add(id);
    if (issued.size >= pruneAt) {
      issued.forEach(live);
      pruneAt = Math.max(4096, issued.size * 2);
    }
    return id;
  });
  // Until the router is there, a message waits and looks again every 50 ms.
  function send(message) {
    if (typeof bridge.ipc === "function") bridge.ipc(message);
    else setTimeout(send, 50, message);
  }
  define("invoke", function (cmd, args, options) {
    if (args === undefined) args = {};
    return new Promise(function (resolve, reject) {
      // Both ids in one draw, unused by any call under way or any transformCallback.
      do crypto.getRandomValues(pair);
      while (pair[0] === pair[1] || taken(pair[0]) || taken(pair[1]));
      var callback = pair[0], error = pair[1];
      calls.set(callback, function (result) {
        calls.delete(callback);
        calls.delete(error);
        resolve(result);
      });
      calls.set(error, function (e) {
        calls.delete(callback);
        calls.delete(error);
        reject(e);
      });
      send({ cmd: cmd, callback: callback, error: error, payload: args, options: options });
    });
  });

  Object.defineProperty(window, $LISTENERS_FUNCTION$, {
    value: function (eventData, ids) {
      var store = window[$LISTENERS_OBJECT$];
      var listeners = store && store[eventData.event];
      if (!listeners) return;
      for (var i = 0; i < ids.length; i++) {
        var listener = listeners[ids[i]];
        if (listener && listener.handler) {
          eventData.id = ids[i];
          // One listener's failure does not keep the event from the others.
          try { listener.handler(eventData); } catch (e) { console.error(e); }
        }
      }
    }
  });
})();
)JS";

}  // namespace

// The scripts are tied together by the two ids of a call. The core draws them until they differ
// and neither is in use, and whichever function is called first removes both, so a second answer
// to the same call finds no function and only logs a warning. A message repeated after a failed
// fetch keeps its ids, so either transport can settle the same promise, and the shell can
// recognise the repeat by them.
std::vector<std::string> page_scripts(const PageScriptInput& in) {
  // The names must match the marks in the templates: a mark without a pair stays in the script as
  // it is, and a pair without a mark has no effect. The list's strings live as long as this
  // variable, so all four fills can share them.
  std::initializer_list<std::pair<std::string, std::string>> values = {
      {"BRIDGE", js(protocol::kBridgeObject)},
      {"MARKER", js(protocol::kMarkerProperty)},
      {"KEY_MEMBER", js(protocol::kInvokeKeyMember)},
      {"CALLBACK_HEADER", js(protocol::kCallbackHeader)},
      {"ERROR_HEADER", js(protocol::kErrorHeader)},
      {"KEY_HEADER", js(protocol::kInvokeKeyHeader)},
      {"CHANNEL_MARK", js(protocol::kChannelMarker)},
      {"CHANNEL_PREFIX", js(protocol::kChannelPrefix)},
      {"CHANNEL_FETCH", js(protocol::kChannelFetchCommand)},
      {"WINDOW", js(in.window_label)},
      {"WEBVIEW", js(in.webview_label)},
      {"LISTENERS_OBJECT", js(protocol::kListenersObject)},
      {"LISTENERS_FUNCTION", js(protocol::kListenersFunction)},
      {"CALLBACK_LOOKUP", js(protocol::kCallbackLookup)},
      {"ANSWER", js(protocol::kAnswerFunction)},
      // Last: the key is random text and must not be searched for marks.
      {"KEY", js(in.invoke_key)},
  };
  std::vector<std::string> out = {fill(kObjectScript, values), fill(kTransportScript, values),
                                  fill(kMetadataScript, values), fill(kCoreScript, values)};
  // Service scripts are added as they are, without replacing marks, so a "$" in them keeps its
  // meaning. They follow the core and can use `invoke` while they run.
  for (const auto& s : in.service_scripts) out.push_back(s);
  return out;
}

// One function around everything lets the guard's `return` skip all the scripts at once. It also
// ties them together: an exception that one script does not catch stops those after it, and a
// `var` at the top of a service script stays out of the page's globals.
std::string page_script(const PageScriptInput& input) {
  // `location.protocol` includes the colon, which is why one is added to the scheme, giving
  // "app:". `location.host` includes a port if the address has one, so "localhost:8080" does not
  // pass. The comparison with `window.top` turns away frames inside the page.
  std::string out =
      "(function () {\n"
      "if (window.top !== window || location.protocol !== \"" +
      std::string(protocol::kAppScheme) + ":\" || location.host !== \"" + protocol::kAppHost +
      "\") return;\n";
  // The line break keeps a script that ends in a line comment from swallowing the start of the
  // next one.
  for (const auto& s : page_scripts(input)) out += s + "\n";
  return out + "})();\n";
}

}  // namespace tovemark::bridge
