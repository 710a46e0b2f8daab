// Web views: WebKit views filling a window, the page's message channel and the scripts put
// into every page.
#include <map>

#include "platform/gobject_gtk.h"
#include "platform/platform_gtk.h"
#include "platform/trace.h"

namespace tovemark::platform::gtk {

namespace {

class NativeWebView;

// Finds the wrapper for a WebKit object, as find_webview() needs. The map does not own its
// entries: the constructor of NativeWebView adds one and its destructor takes it out.
std::map<WebKitWebView*, NativeWebView*>& live_views() {
  static std::map<WebKitWebView*, NativeWebView*> views;
  return views;
}

// Ties one WebKit view to the callbacks in its options. The signal handlers get a plain `this`, so
// they must be gone before the object is. The GTK widget can be destroyed earlier, for instance
// with its window; from then on alive_ is false, operations that return a Status fail, and url()
// is empty.
class NativeWebView final : public GtkWebViewImpl {
 public:
  NativeWebView(GtkWindowImpl& window, const WebViewOptions& options, WebKitWebContext* context)
      : label_(options.label),
        window_label_(window.label()),
        options_(options),
        held_ucm_(adopt(webkit_user_content_manager_new())),
        ucm_(held_ucm_.get()),
        held_view_(retain(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                       "user-content-manager", ucm_, nullptr)))),
        view_(held_view_.get()) {
    live_views()[view_] = this;

    WebKitSettings* s = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(s, options.devtools);
    webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_back_forward_navigation_gestures(s, FALSE);
    if (options.user_agent) webkit_settings_set_user_agent(s, options.user_agent->c_str());
    if (options.transparent) {
      GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(view_, &clear);
    }

    // The message channel lives in a script world of its own: the page reaches it only
    // through window.ipc, which only the top frame of an allowed origin has.
    webkit_user_content_manager_register_script_message_handler_in_world(ucm_, "ipc",
                                                                         kMessageWorld);
    // The "ipc" after the colons selects the handler registered above, and the relay script posts
    // to messageHandlers.ipc. The three names must stay the same.
    g_signal_connect(ucm_, "script-message-received::ipc", G_CALLBACK(on_message), this);
    // add_script() takes an empty origin list to mean every document, so without this check a view
    // with no allowed origins would offer the channel to all pages.
    if (!options.message_origins.empty()) add_message_channel(options.message_origins);
    for (const auto& script : options.user_scripts) add_user_script(script);

    g_signal_connect(view_, "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(view_, "focus-out-event", G_CALLBACK(on_focus_out), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load), this);
    g_signal_connect(view_, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);

    gtk_container_add(window.content(), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
    // Loading comes last: the scripts go in at document start, so the first page gets them only if
    // they are added before it loads.
    if (!options.url.empty()) webkit_web_view_load_uri(view_, options.url.c_str());
    trace_mark("webview: created, load requested");
  }

  ~NativeWebView() override {
    live_views().erase(view_);
    // Drops the handlers that were connected with `this`; a signal arriving later would otherwise
    // reach a destroyed object. The members are released after this body, so both pointers can
    // still be used here.
    g_signal_handlers_disconnect_by_data(ucm_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
  }

  const WebViewOptions& options() const override { return options_; }

  const std::string& label() const override { return label_; }
  const std::string& window_label() const override { return window_label_; }
  bool is_alive() const override { return alive_; }

  Status load_url(const std::string& url) override {
    if (!alive_) return gone();
    webkit_web_view_load_uri(view_, url.c_str());
    return Status::ok();
  }
  Status reload() override {
    if (!alive_) return gone();
    webkit_web_view_reload(view_);
    return Status::ok();
  }
  std::string url() const override {
    // WebKit has no address before the first load, which is reported as an empty string, as is a
    // destroyed view.
    const char* u = alive_ ? webkit_web_view_get_uri(view_) : nullptr;
    return u ? u : "";
  }
  // Only hands the script over: an ok status says that the view was alive, not that the script
  // worked. The outcome reaches `done` later, through on_evaluated.
  Status evaluate_script(const std::string& script,
                         std::function<void(Result<std::string>)> done) override {
    if (!alive_) return gone();
    // The callback moves to the heap because the evaluation finishes after this call returns. It
    // does not refer to this object, so it can still run once the wrapper is gone. Without a
    // callback nothing is allocated and the result is dropped.
    auto* cb = done ? new std::function<void(Result<std::string>)>(std::move(done)) : nullptr;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), gssize(script.size()), nullptr,
                                        nullptr, nullptr, cb ? on_evaluated : nullptr, cb);
    return Status::ok();
  }
  Status run_script(const std::string& script, std::function<void(Status)> done) override {
    if (!alive_) return gone();
    auto* cb = done ? new std::function<void(Status)>(std::move(done)) : nullptr;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), gssize(script.size()), nullptr,
                                        nullptr, nullptr, cb ? on_run : nullptr, cb);
    return Status::ok();
  }
  // Takes effect from the next document on, as a document already loaded is past its start.
  Status add_user_script(const UserScript& script) override {
    if (!alive_) return gone();
    add_script(script.source, script.allowed_origins, nullptr);
    return Status::ok();
  }
  Status focus() override {
    if (!alive_) return gone();
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    return Status::ok();
  }
  // The preference belongs to the toolkit's default settings, so it changes for all views of the
  // process and not just for this one.
  Status set_preferred_color_scheme(Theme theme) override {
    if (!alive_) return gone();
    // WebKitGTK reports the toolkit's preference to prefers-color-scheme.
    set_toolkit_theme(theme);
    return Status::ok();
  }

 private:
  static Status gone() { return Status::fail("webview destroyed"); }

  static constexpr const char* kMessageWorld = "tovemark-ipc";
  static constexpr const char* kMessageEvent = "__tovemark_ipc__";

  // A top-frame script at document start, for the documents of `origins` (all when empty),
  // in the page's own world or in `world`.
  void add_script(const std::string& source, const std::vector<std::string>& origins,
                  const char* world) {
    std::vector<std::string> patterns;
    for (const auto& origin : origins) patterns.push_back(origin + "/*");
    std::vector<const char*> list;
    // These pointers lead into `patterns`, so that vector has to be complete first: a later
    // push_back could move its strings. WebKit expects the list to end with a null.
    for (const auto& p : patterns) list.push_back(p.c_str());
    list.push_back(nullptr);
    const char* const* allow = patterns.empty() ? nullptr : list.data();
    UserScriptBox s(world ? webkit_user_script_new_for_world(
                                source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, allow, nullptr)
                          : webkit_user_script_new(
                                source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
    webkit_user_content_manager_add_script(ucm_, s.get());
  }

  // window.ipc in the page's world hands the text to a relay in the channel's world by a
  // document event; frames other than the top one have neither.
  void add_message_channel(const std::vector<std::string>& origins) {
    std::string event = std::string("\"") + kMessageEvent + "\"";
    // The page's half of the channel. It keeps its own references to the document, CustomEvent and
    // dispatchEvent, so a page that replaces them later does not break it. defineProperty and
    // freeze leave window.ipc and its postMessage fixed. String() turns an object into "[object
    // Object]", so pages have to serialise structured messages themselves.
    add_script(
        "(function () {\n"
        "  var doc = document, Make = CustomEvent, send = EventTarget.prototype.dispatchEvent;\n"
        "  Object.defineProperty(window, \"ipc\", { value: Object.freeze({\n"
        "    postMessage: function (message) {\n"
        "      send.call(doc, new Make(" +
            event +
            ", { detail: String(message) }));\n"
            "    }\n"
            "  }) });\n"
            "})();",
        origins, nullptr);
    // The relay's half. Script worlds share the document but not their globals, so a document
    // event can cross between them while the message handler stays visible only in this world.
    // Both halves must use the same event name, and details that are not strings are dropped.
    add_script(
        "(function () {\n"
        "  var post = window.webkit.messageHandlers.ipc;\n"
        "  document.addEventListener(" +
            event +
            ", function (e) {\n"
            "    if (typeof e.detail === \"string\") post.postMessage(e.detail);\n"
            "  }, true);\n"
            "})();",
        origins, kMessageWorld);
  }

  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                        gpointer self) {
    // The widget outlives its web process, so alive_ stays true and a reload is still accepted.
    auto* w = static_cast<NativeWebView*>(self);
    if (w->options_.web_process_ended) guard([&] { w->options_.web_process_ended(); });
  }

  static void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes back the callback allocated in evaluate_script, which frees it on both the error and
    // the success path.
    std::unique_ptr<std::function<void(Result<std::string>)>> cb(
        static_cast<std::function<void(Result<std::string>)>*>(data));
    ErrorOut error;
    auto value = adopt(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
    if (!value) {
      std::string message = error.message("script failed");
      guard([&] { (*cb)(Error{message}); });
      return;
    }
    // Callers get JSON text: 1 + 1 arrives as "2". JSON has no undefined, so that becomes "null",
    // as does a value for which no JSON text comes back.
    std::string json = "null";
    if (!jsc_value_is_undefined(value.get())) {
      if (char* j = jsc_value_to_json(value.get(), 0)) json = take_text(j);
    }
    guard([&] { (*cb)(json); });
  }
  // A value the web view cannot hand back (the function a run script ends with) means the
  // script ran; any other value is read, then dropped.
  static void on_run(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::function<void(Status)>> cb(
        static_cast<std::function<void(Status)>*>(data));
    ErrorOut error;
    auto value = adopt(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
    Status st = Status::ok();
    // A script that throws reports a different error code and still ends as a failure.
    if (!value && !error.is(WEBKIT_JAVASCRIPT_ERROR, WEBKIT_JAVASCRIPT_ERROR_INVALID_RESULT))
      st = Status::fail(error.message("script failed"));
    guard([&] { (*cb)(st); });
  }
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    auto* w = static_cast<NativeWebView*>(self);
    // Without a listener the text is not even converted.
    if (!w->options_.ipc_message) return;
    JSCValue* v = webkit_javascript_result_get_js_value(result);
    std::string text = take_text(jsc_value_to_string(v));
    guard([&] { w->options_.ipc_message(std::move(text), w->url()); });
  }
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
    auto* w = static_cast<NativeWebView*>(self);
    if (w->options_.focused) guard([&] { w->options_.focused(); });
    // FALSE lets GTK and WebKit go on handling the focus event; TRUE would stop it here.
    return FALSE;
  }
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
    auto* w = static_cast<NativeWebView*>(self);
    if (w->options_.blurred) guard([&] { w->options_.blurred(); });
    return FALSE;
  }
  static void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* w = static_cast<NativeWebView*>(self);
    if (trace_enabled()) {
      // Indexed by WebKitLoadEvent, so the order has to follow the values of that enum.
      static const char* const names[] = {"started", "redirected", "committed", "finished"};
      trace_mark(std::string("webview: load ") + names[event]);
    }
    // By the commit, redirects are over and url() names the page that is really shown.
    if (event == WEBKIT_LOAD_COMMITTED && w->options_.page_started)
      guard([&] { w->options_.page_started(w->url()); });
    // WebKit also sends this event after a load that failed, so page_loaded does not prove
    // success.
    if (event == WEBKIT_LOAD_FINISHED && w->options_.page_loaded)
      guard([&] { w->options_.page_loaded(w->url()); });
  }
  static void on_destroy(GtkWidget*, gpointer self) {
    // Only the flag changes here. The entry in live_views() and the handlers stay until the
    // destructor runs.
    static_cast<NativeWebView*>(self)->alive_ = false;
  }

  std::string label_;
  std::string window_label_;
  WebViewOptions options_;
  // Members are initialised in the order of declaration: ucm_ reads held_ucm_, the view is created
  // with ucm_, and view_ reads held_view_. Moving one of these lines would use a member before it
  // is set.
  Ref<WebKitUserContentManager> held_ucm_;
  WebKitUserContentManager* const ucm_;  // held_ucm_
  Ref<WebKitWebView> held_view_;
  WebKitWebView* const view_;  // held_view_
  bool alive_ = true;
};

}  // namespace

// The returned pointer is what keeps the wrapper alive, since neither the map nor the signal
// handlers own it. The window is used only during construction, for its label and its container.
std::shared_ptr<GtkWebViewImpl> make_webview(GtkWindowImpl& window, const WebViewOptions& options,
                                             WebKitWebContext* context) {
  return std::make_shared<NativeWebView>(window, options, context);
}

// Null for a view that was not made here or whose wrapper is gone. A wrapper whose widget was
// destroyed is still found, so check is_alive() where that matters. The result is borrowed and
// does not extend the wrapper's life.
GtkWebViewImpl* find_webview(WebKitWebView* view) {
  auto it = live_views().find(view);
  return it == live_views().end() ? nullptr : it->second;
}

}  // namespace tovemark::platform::gtk
