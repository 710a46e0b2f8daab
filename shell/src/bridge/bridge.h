// The command bridge: both transports of page calls, the dispatcher, events, channels and
// resource tables. Commands are the tables of core/service.h: the bridge's own groups (and the
// window's, through add_group) first, then the app's services by name, then the program's own
// commands for names without "plugin:".
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "bridge/acl.h"
#include "bridge/channels.h"
#include "bridge/drop_notice.h"
#include "bridge/events.h"
#include "bridge/invoke.h"
#include "bridge/ipc_request.h"
#include "bridge/recent_calls.h"
#include "bridge/resource_tables.h"
#include "core/channel.h"
#include "core/resources.h"
#include "core/service.h"

namespace tovemark::bridge {

// What the bridge needs of the windowing platform and the application.
class Host {
 public:
  using EvalDone = std::function<void(std::optional<std::string> error)>;
  virtual ~Host() = default;
  // Runs `task` on the main thread; callable from any thread.
  virtual void post_main(std::function<void()> task) = 0;
  // Runs `task` on the worker pool.
  virtual void spawn(std::function<void()> task) = 0;
  virtual bool on_main_thread() const = 0;
  // Window label of a live web view; nothing when it is gone.
  virtual std::optional<std::string> window_of(const std::string& webview) const = 0;
  // Current URL of a web view's top document.
  virtual std::string url_of(const std::string& webview) const = 0;
  // Evaluates `script` in a web view (main thread); `done` (may be empty) gets the failure
  // text, if any.
  virtual void evaluate(const std::string& webview, const std::string& script, EvalDone done) = 0;
  // The app's service `name` and the program's own commands (main thread).
  virtual const Service* find_service(const std::string& name) const { return nullptr; }
  virtual const CommandTable* app_commands() const { return nullptr; }
};

class Bridge {
 public:
  Bridge(Host& host, AccessList acl, std::string invoke_key);

  const std::string& invoke_key() const { return invoke_key_; }
  const AccessList& acl() const { return acl_; }
  Host& host() { return host_; }

  // Adds (or replaces, by name) one of the shell's own command groups.
  void add_group(std::unique_ptr<Service> group);
  // The shell's own command groups, in the order added.
  std::vector<std::shared_ptr<const Service>> groups() const;
  // Page scripts: the app's services' (`app_services`, in order), then the groups'.
  std::vector<std::string> service_scripts(
      const std::vector<const Service*>& app_services = {}) const;

  // Transport 1, before the body is read (main thread; `head.body` is not looked at):
  // methods other than POST, a missing web view and a malformed head are answered, a wrong
  // invoke key is dropped, anything else has its body read (up to kMaxIpcBody).
  IpcScreening screen_ipc_request(const std::string& webview, const SchemeRequest& head);
  IpcScreening screen_ipc_request(const std::string& webview, const std::string& method,
                                  std::string_view uri, const Headers& headers);
  // Transport 1: a request of the "ipc" scheme from the web view `webview`; `reply` is called
  // at most once, on the main thread. A large body is parsed on the worker pool. `screened`
  // is what screen_ipc_request read of this request's head; without it the head is read here.
  void handle_ipc_request(const std::string& webview, SchemeRequest request,
                          std::function<void(SchemeResponse)> reply,
                          std::shared_ptr<IpcHead> screened = nullptr);
  // Transport 2: a message the page posted; `page_url` defaults to the web view's URL.
  void handle_posted_message(const std::string& webview, const std::string& text,
                             std::optional<std::string> page_url = std::nullopt);
  // Both transports end here (main thread).
  void dispatch(const std::string& webview, InvokeRequest request, Responder responder);

  // Events from native code. Invalid names throw std::invalid_argument (a programming fault).
  // Callable from any thread; `done` (optional) gets the first evaluation failure.
  void emit(const std::string& event, const Json& payload, Host::EvalDone done = {});
  void emit_to(const EventTarget& target, const std::string& event, const Json& payload,
               Host::EvalDone done = {});
  // The same with the payload already written as JSON text (native emitters encode once).
  void emit_encoded(const std::optional<EventTarget>& target, const std::string& event,
                    const std::string& payload_json, Host::EvalDone done = {});
  // The delivery scripts of one emission, per web view with matching listeners (main thread),
  // and the native listeners' share of it.
  std::vector<std::pair<std::string, std::string>> delivery_scripts(
      const std::optional<EventTarget>& target, const std::string& event,
      const std::string& payload_json);
  void notify_native(const std::optional<EventTarget>& target, const std::string& event,
                     const std::string& payload_json);
  using NativeListener = std::function<void(const std::string& event, const Json& payload)>;
  std::uint32_t listen_native(const std::string& event, NativeListener listener);
  void unlisten_native(std::uint32_t id);
  EventRegistry& events() { return events_; }

  // Resources of a web view (made on first use).
  std::shared_ptr<ResourceTable> resources(const std::string& webview) {
    return resources_.of(webview);
  }
  // The channel `id` of a web view's page; `direct`: each message goes to its handler as it
  // is (the answer of a posted call), else with its index.
  Channel channel(const std::string& webview, std::uint32_t id, bool direct = false);
  ChannelStore& channels() { return channels_; }

  // A web view shows a new document: the old page's listeners, and the answers still owed to
  // its posted calls, are gone with it.
  void document_started(const std::string& webview);
  // Closes every resource of every web view (the app is ending).
  void clear_resources() { resources_.close_all(); }
  // The web view went away: its listeners and resources go with it.
  void webview_closed(const std::string& webview);

 private:
  // The screening of a request's head; what it read when the call goes on.
  std::variant<IpcHead, IpcScreening> screen_head(const std::string& webview,
                                                  const std::string& method, std::string_view uri,
                                                  const Headers& headers);
  void emit_filtered(const std::string& event, const Json& payload,
                     const std::optional<EventTarget>& target, Host::EvalDone done);
  void run_command(const Command& command, Invoke inv);
  // Runs the script that hands the stored message to the page's channel `id`.
  void deliver_channel_message(const std::string& webview, std::uint32_t id, std::uint32_t message,
                               std::optional<std::uint32_t> index);
  void deliver_posted_answer(const std::string& webview, std::uint64_t document,
                             std::uint32_t callback, std::uint32_t error, Answer answer);
  // The number of the document a web view shows, counted up by document_started.
  std::uint64_t document_of(const std::string& webview);

  // The access-list entries that allow a local call, by command, window and web view (the
  // list does not change once the bridge has it); only allowed calls are kept.
  std::shared_ptr<const std::vector<Json>> local_access(const std::string& command,
                                                        const std::string& window,
                                                        const std::string& webview);
  // Whether `url` is of the app origin, remembering the last one asked about.
  bool local_origin(const std::string& url);

  Host& host_;
  AccessList acl_;
  std::mutex access_lock_;
  std::map<std::tuple<std::string, std::string, std::string>,
           std::shared_ptr<const std::vector<Json>>, std::less<>>
      local_access_;
  std::string last_url_;
  bool last_url_local_ = false;
  std::string invoke_key_;
  DropNotice drops_;

  mutable std::shared_mutex services_lock_;
  std::vector<std::shared_ptr<const Service>> groups_;

  EventRegistry events_;
  std::mutex native_lock_;
  std::map<std::uint32_t, std::pair<std::string, NativeListener>> native_listeners_;

  std::mutex documents_lock_;
  std::map<std::string, std::uint64_t, std::less<>> documents_;

  ResourceTables resources_;
  ChannelStore channels_;
  RecentCalls recent_calls_;
};

}  // namespace tovemark::bridge
