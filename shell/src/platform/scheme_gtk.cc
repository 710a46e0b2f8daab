// Requests of the custom schemes: screened from their head, their body read on a worker
// thread, handed to the scheme handler of the web view that made them and answered once.
#include <libsoup/soup.h>

#include <atomic>
#include <set>
#include <utility>

#include "platform/gobject_gtk.h"
#include "platform/platform_gtk.h"

namespace tovemark::platform::gtk {

namespace {

// A request shared by the code that may still answer it; the last holder drops the
// reference (on the main thread: answers run there).
using RequestRef = std::shared_ptr<WebKitURISchemeRequest>;

// Takes a reference of its own, because the request may be answered long after WebKit's callback
// has returned. Copies of the result share that one reference, so it is given back once however
// many holders there were.
RequestRef share(WebKitURISchemeRequest* request) {
  g_object_ref(request);
  return RequestRef(request, [](WebKitURISchemeRequest* r) { g_object_unref(r); });
}

void fail_request(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* text) {
  ErrorBox error(g_error_new_literal(G_IO_ERROR, code, text));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// Expects the main thread: `serve` calls it from WebKit's callback, and `GtkSchemeResponder` goes
// through `run_on_main`. The request is finished by this call and must not be answered again.
void finish(WebKitURISchemeRequest* request, SchemeResponse response) {
  BytesBox bytes = take_bytes(std::move(response.body));
  const gint64 size = gint64(g_bytes_get_size(bytes.get()));
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto out = adopt(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(out.get(), guint(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [k, v] : response.headers) {
    // Appending keeps repeated names apart, so two Set-Cookie entries both reach the page; a
    // replace would leave only the last.
    soup_message_headers_append(headers, k.c_str(), v.c_str());
    // WebKit takes the content type separately from the other headers. Header names ignore case,
    // so "content-type" matches as well.
    if (g_ascii_strcasecmp(k.c_str(), "Content-Type") == 0)
      webkit_uri_scheme_response_set_content_type(out.get(), v.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(out.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, out.get());
}

// Answers one request from whatever thread the handler finishes on. `answered_` decides who may
// move `request_` out, and the GTK calls themselves are sent to the main thread.
class GtkSchemeResponder : public SchemeResponder {
 public:
  explicit GtkSchemeResponder(RequestRef request) : request_(std::move(request)) {}
  ~GtkSchemeResponder() override {
    // After an answer `request_` has already been moved away, so there is nothing left to fail.
    if (answered_) return;
    // Dropped unanswered: fail the request so the page does not wait for ever.
    post_to_main(
        [r = std::move(request_)] { fail_request(r.get(), G_IO_ERROR_FAILED, "request dropped"); });
  }

  void respond(SchemeResponse response) override {
    // The exchange lets exactly one of several racing calls through. A later call returns before
    // it touches the emptied `request_`, and its response is discarded.
    if (answered_.exchange(true)) return;
    run_on_main([r = std::move(request_), response = std::move(response)]() mutable {
      finish(r.get(), std::move(response));
    });
  }

 private:
  RequestRef request_;
  std::atomic<bool> answered_{false};
};

// The result points into the view's own options, so it must not be kept across a wait;
// `on_body_read` looks it up afresh for that reason. Null when the scheme has no handler.
const SchemeHandler* handler_of(const GtkWebViewImpl& view, const std::string& scheme) {
  for (const auto& [name, handler] : view.options().schemes)
    if (name == scheme) return &handler;
  return nullptr;
}

// A scheme request whose body is being read on a worker thread.
struct BodyRead {
  Ref<GInputStream> stream;
  // Most bytes the body may have; 0 means no limit.
  size_t limit;
  SchemeRequest request;
  // Only a key for `find_webview`: no reference is held, so it must not be used directly once the
  // worker has started.
  WebKitWebView* view;
  std::string scheme;
  RequestRef scheme_request;
};

// Worker thread.
void read_body(GTask*, gpointer, gpointer data, GCancellable*) {
  // Borrowed: `on_body_read` frees the job after this function has ended. The two never run at the
  // same time, so the fields need no lock, and the outcome travels in the job instead of in the
  // task's result.
  auto* job = static_cast<BodyRead*>(data);
  uint8_t buf[65536];
  for (;;) {
    gssize n = g_input_stream_read(job->stream.get(), buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    // Tested before the bytes are added, so the stored body never exceeds the limit. With a limit
    // of 100000, a first read of 65536 is kept and a second of the same size would make 131072,
    // which ends the read. A body of exactly the limit passes.
    if (job->limit && job->request.body.size() + size_t(n) > job->limit) {
      // The handler gets an empty body and the flag, not a cut-off body it could mistake for a
      // whole one; shrinking gives the memory back at once.
      job->request.body.clear();
      job->request.body.shrink_to_fit();
      job->request.body_over_limit = true;
      break;
    }
    job->request.body.insert(job->request.body.end(), buf, buf + n);
  }
}

// The body has come in (main thread); the web view may have gone meanwhile.
void on_body_read(GObject*, GAsyncResult*, gpointer data) {
  // Takes over the job, so every return below frees it.
  std::unique_ptr<BodyRead> job(static_cast<BodyRead*>(data));
  GtkWebViewImpl* view = find_webview(job->view);
  const SchemeHandler* handler =
      view && view->is_alive() ? handler_of(*view, job->scheme) : nullptr;
  if (!handler) return fail_request(job->scheme_request.get(), G_IO_ERROR_CLOSED, "web view gone");
  guard([&] {
    (*handler)(std::move(job->request), std::make_shared<GtkSchemeResponder>(job->scheme_request));
  });
}

void serve(WebKitURISchemeRequest* request) {
  WebKitWebView* web_view = webkit_uri_scheme_request_get_web_view(request);
  GtkWebViewImpl* view = find_webview(web_view);
  if (!view) return fail_request(request, G_IO_ERROR_CLOSED, "web view gone");
  const std::string scheme = webkit_uri_scheme_request_get_scheme(request);
  const SchemeHandler* handler = handler_of(*view, scheme);
  if (!handler) return fail_request(request, G_IO_ERROR_NOT_FOUND, "no handler for scheme");

  SchemeRequest r;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  r.method = method ? method : "GET";
  r.uri = webkit_uri_scheme_request_get_uri(request);
  r.webview_label = view->label();
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter it;
    const char *k, *v;
    soup_message_headers_iter_init(&it, h);
    while (soup_message_headers_iter_next(&it, &k, &v)) r.headers.emplace_back(k, v);
  }
  // A scheme without a screen keeps these defaults. The screen sees method, address, label and
  // headers, but no body, since none has been read yet.
  SchemeScreening screening;
  for (const auto& [name, screen] : view->options().scheme_screens)
    if (name == scheme && screen) guard([&] { screening = screen(r); });
  if (screening.kind == SchemeScreening::Kind::kAnswer)
    return finish(request, std::move(screening.answer));
  if (screening.kind == SchemeScreening::Kind::kDrop)
    return fail_request(request, G_IO_ERROR_PERMISSION_DENIED, "request refused");
  r.screened = std::move(screening.screened);

  auto body = adopt(webkit_uri_scheme_request_get_http_body(request));
  // Without a body there is nothing to wait for, so the handler runs here, inside WebKit's
  // callback.
  if (!body) {
    guard([&] { (*handler)(std::move(r), std::make_shared<GtkSchemeResponder>(share(request))); });
    return;
  }
  // The body is read on a worker thread; the handler then runs on the main thread.
  auto* job = new BodyRead{std::move(body), screening.max_body, std::move(r), web_view,
                           scheme,          share(request)};
  auto task = adopt(g_task_new(nullptr, nullptr, on_body_read, job));
  // The same job is the worker's task data and the callback's argument. No destroy function is
  // given because `on_body_read` deletes it; one here would free it twice.
  g_task_set_task_data(task.get(), job, nullptr);
  g_task_run_in_thread(task.get(), read_body);
}

}  // namespace

void register_scheme(WebKitWebContext* context, const std::string& name) {
  // Remembers each pair of context and name, so a second web view on the same context does not
  // register the scheme again.
  static std::set<std::pair<WebKitWebContext*, std::string>> registered;  // main thread
  if (!registered.emplace(context, name).second) return;
  webkit_web_context_register_uri_scheme(
      context, name.c_str(), [](WebKitURISchemeRequest* request, gpointer) { serve(request); },
      nullptr, nullptr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(context);
  // Secure lets pages served over https load the scheme without it counting as mixed content;
  // CORS-enabled lets requests from other origins reach it.
  webkit_security_manager_register_uri_scheme_as_secure(sm, name.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, name.c_str());
}

}  // namespace tovemark::platform::gtk
