/*
 * Takes page calls from two transports, scheme requests and posted messages, and brings both to
 * dispatch, which checks origin, invoke key, repeats and access before a handler runs. A Responder
 * made by the transport carries the answer back. Host moves the work between threads: large JSON
 * bodies and handlers that are not kSync go to spawn, while replies and scripts return to the main
 * thread. Events and channel messages travel to the pages as evaluated scripts. The locks guard
 * lookups and changes of shared state and are released before handlers, listeners or scripts run.
 */
#include "bridge/bridge.h"

#include <cstdio>
#include <stdexcept>
#include <string_view>

#include "bridge/args.h"
#include "bridge/protocol.h"
#include "bridge/url.h"
#include "bridge/z85.h"
#include "platform/trace.h"

namespace tovemark::bridge {

namespace {

std::string not_found(const std::string& name) { return "Command " + name + " not found"; }

// Collects the outcome of several evaluations and reports once, with the first failure.
Host::EvalDone join(size_t count, Host::EvalDone done) {
  // With nothing to evaluate no callback would ever arrive, so done is called at once.
  if (count == 0) {
    if (done) done(std::nullopt);
    return {};
  }
  struct State {
    size_t left;
    std::optional<std::string> error;
    Host::EvalDone done;
    std::mutex lock;
  };
  auto state = std::make_shared<State>();
  state->left = count;
  state->done = std::move(done);
  // Copies of this function share one State, and each evaluation must call its copy once, or done
  // is never reached. With three evaluations of which the second and third to finish fail, done
  // gets the second's text when the third reports.
  return [state](std::optional<std::string> error) {
    Host::EvalDone finish;
    std::optional<std::string> result;
    {
      std::lock_guard g(state->lock);
      if (error && !state->error) state->error = std::move(error);
      if (--state->left == 0) {
        // Moved out under the lock but called after it is released, so done runs without the mutex
        // held.
        finish = std::move(state->done);
        result = state->error;
      }
    }
    if (finish) finish(result);
  };
}

}  // namespace

// ---- bridge

Bridge::Bridge(Host& host, AccessList acl, std::string invoke_key)
    : host_(host), acl_(std::move(acl)), invoke_key_(std::move(invoke_key)) {
  // Pages collect stored messages through this built-in group. Its handler captures this, so the
  // group must not be used after the bridge is gone.
  auto channel = std::make_unique<Service>(protocol::kChannelService);
  channel->add_command("fetch", Mode::kSync,
                       [this](Invoke& inv) { return channels_.fetch(inv.headers); });
  add_group(std::move(channel));
}

void Bridge::add_group(std::unique_ptr<Service> group) {
  // Shared ownership lets a dispatch that already picked a group go on using it while a new one of
  // the same name takes its place.
  std::shared_ptr<const Service> shared(std::move(group));
  std::unique_lock g(services_lock_);
  for (auto& s : groups_) {
    if (s->name() == shared->name()) {
      s = std::move(shared);
      return;
    }
  }
  groups_.push_back(std::move(shared));
}

std::vector<std::shared_ptr<const Service>> Bridge::groups() const {
  std::shared_lock g(services_lock_);
  return groups_;
}

std::vector<std::string> Bridge::service_scripts(
    const std::vector<const Service*>& app_services) const {
  std::vector<std::string> out;
  auto add = [&](const Service& s) {
    // Each script gets a function scope of its own, so its var and function declarations don't
    // collide with those of other services.
    if (!s.script().empty()) out.push_back("(function () { " + s.script() + " })();");
  };
  for (const Service* s : app_services) add(*s);
  std::shared_lock g(services_lock_);
  for (const auto& s : groups_) add(*s);
  return out;
}

std::variant<IpcHead, IpcScreening> Bridge::screen_head(const std::string& webview,
                                                        const std::string& method,
                                                        std::string_view uri,
                                                        const Headers& headers) {
  auto answer = [](SchemeResponse r) {
    return IpcScreening{IpcScreening::Kind::kAnswer, std::move(r), nullptr};
  };
  if (method == "OPTIONS") return answer(ipc_options_response());
  if (method != "POST") return answer(ipc_text_response(405, "only POST and OPTIONS are allowed"));
  if (!host_.window_of(webview))
    return answer(ipc_text_response(400, "failed to acquire webview reference"));
  auto parsed = parse_ipc_head_only(uri, headers);
  if (auto* error = std::get_if<std::string>(&parsed))
    return answer(ipc_text_response(400, *error));
  auto& ipc_head = std::get<IpcHead>(parsed);
  // A wrong key is only noted in drops_ and gets kDrop instead of an answer. The key comes after
  // the method, web view and head checks, so failures of those are still answered.
  if (!keys_equal(ipc_head.call.invoke_key, invoke_key_)) {
    drops_.dropped(ipc_head.call.command);
    return IpcScreening{IpcScreening::Kind::kDrop, {}, nullptr};
  }
  return std::move(ipc_head);
}

IpcScreening Bridge::screen_ipc_request(const std::string& webview, const SchemeRequest& head) {
  return screen_ipc_request(webview, head.method, head.uri, head.headers);
}

IpcScreening Bridge::screen_ipc_request(const std::string& webview, const std::string& method,
                                        std::string_view uri, const Headers& headers) {
  auto screened = screen_head(webview, method, uri, headers);
  if (auto* screening = std::get_if<IpcScreening>(&screened)) return std::move(*screening);
  // The head goes into shared memory so that the caller can hold it until the body has arrived and
  // then pass it to handle_ipc_request.
  return {IpcScreening::Kind::kReadBody,
          {},
          std::make_shared<IpcHead>(std::move(std::get<IpcHead>(screened)))};
}

void Bridge::handle_ipc_request(const std::string& webview, SchemeRequest request,
                                std::function<void(SchemeResponse)> reply,
                                std::shared_ptr<IpcHead> screened) {
  // The head is read once: by the screening when it went first, else here.
  IpcHead head;
  if (screened) {
    // This empties the shared head, so one screening result serves one request.
    head = std::move(*screened);
    screened.reset();
  } else {
    auto read = screen_head(webview, request.method, request.uri, request.headers);
    if (auto* screening = std::get_if<IpcScreening>(&read)) {
      // For kDrop the function returns without ever calling reply.
      if (screening->kind == IpcScreening::Kind::kAnswer) reply(std::move(screening->answer));
      return;
    }
    head = std::move(std::get<IpcHead>(read));
  }
  // Moved only now, because screen_head reads request.headers when the head was not screened
  // earlier.
  head.call.headers = std::move(request.headers);
  // A body of exactly kMaxIpcBody bytes still passes. The shift by 20 turns bytes into MiB for the
  // message: 1048576 >> 20 is 1.
  if (request.body_over_limit || request.body.size() > kMaxIpcBody)
    return reply(ipc_text_response(
        413, "request body larger than " + std::to_string(kMaxIpcBody >> 20) + " MiB"));
  Host* host = &host_;
  // The answer may come from a worker, so the response is built on that thread and only reply is
  // moved to the main one. The shared_ptr is there because std::function needs a copyable closure,
  // and it spares copying the body.
  Responder responder([host, reply](Answer answer) {
    auto response = std::make_shared<SchemeResponse>(ipc_answer_response(std::move(answer)));
    if (host->on_main_thread())
      reply(std::move(*response));
    else
      host->post_main([reply, response] { reply(std::move(*response)); });
  });
  // The common end of both paths below: it answers a parse error with 400 or passes the call to
  // dispatch. It must run on the main thread, as dispatch and reply do.
  auto finish = [this, webview, reply](std::variant<InvokeRequest, std::string> parsed,
                                       Responder responder) {
    if (auto* error = std::get_if<std::string>(&parsed))
      return reply(ipc_text_response(400, *error));
    dispatch(webview, std::move(std::get<InvokeRequest>(parsed)), std::move(responder));
  };
  auto parse = [](IpcHead& head, Bytes& body) -> std::variant<InvokeRequest, std::string> {
    if (auto error = parse_ipc_body(head.content_type, std::move(body), head.call)) return *error;
    return std::move(head.call);
  };
  // Raw bytes are handed on as they are: only a large JSON body is worth a worker.
  if (request.body.size() < kWorkerParseFrom || head.raw_body())
    return finish(parse(head, request.body), std::move(responder));
  // A large body is read into JSON off the main thread; the call then goes on there.
  auto shared =
      std::make_shared<std::pair<IpcHead, Bytes>>(std::move(head), std::move(request.body));
  // The task owns the head and body through shared, since the locals of this function are gone by
  // the time it runs.
  host_.spawn([host, shared, parse, finish, responder]() mutable {
    auto parsed = std::make_shared<std::variant<InvokeRequest, std::string>>(
        parse(shared->first, shared->second));
    // Lets go of the head and what remains of the body on the worker, before the call waits for
    // the main thread.
    shared.reset();
    host->post_main([finish, parsed, responder]() mutable {
      finish(std::move(*parsed), std::move(responder));
    });
  });
}

void Bridge::handle_posted_message(const std::string& webview, const std::string& text,
                                   std::optional<std::string> page_url) {
  auto parsed = parse_posted_message(text, page_url ? *page_url : host_.url_of(webview));
  if (auto* error = std::get_if<std::string>(&parsed)) {
    // Without a parsed call there are no callback ids to answer to, so the error goes to the
    // page's console.
    host_.evaluate(webview, console_error_script(*error), {});
    return;
  }
  auto& call = std::get<InvokeRequest>(parsed);
  // Copied out before the call is moved into dispatch, because the responder needs both ids later.
  std::uint32_t callback = call.callback, error = call.error;
  // Taken before the handler runs. If the count is 4 now and the page navigates during the call,
  // it becomes 5 and the answer is discarded on delivery.
  std::uint64_t document = document_of(webview);
  Responder responder([this, webview, document, callback, error](Answer answer) {
    if (host_.on_main_thread())
      return deliver_posted_answer(webview, document, callback, error, std::move(answer));
    auto shared = std::make_shared<Answer>(std::move(answer));
    host_.post_main([this, webview, document, callback, error, shared] {
      deliver_posted_answer(webview, document, callback, error, std::move(*shared));
    });
  });
  dispatch(webview, std::move(call), std::move(responder));
}

std::uint64_t Bridge::document_of(const std::string& webview) {
  std::lock_guard g(documents_lock_);
  auto it = documents_.find(webview);
  // A web view whose document was never counted has number 0; the first document_started makes it
  // 1.
  return it == documents_.end() ? 0 : it->second;
}

void Bridge::document_started(const std::string& webview) {
  {
    std::lock_guard g(documents_lock_);
    ++documents_[webview];
  }
  events_.drop_webview(webview);
}

void Bridge::deliver_posted_answer(const std::string& webview, std::uint64_t document,
                                   std::uint32_t callback, std::uint32_t error, Answer answer) {
  // The page that asked is gone: whatever shows now never made this call.
  if (document_of(webview) != document) return;
  // Writes the value straight into a script that calls the page's callback id. A value that can't
  // be written as JSON goes to the error callback instead, with a fixed text.
  auto answer_by_script = [this, &webview, error](std::uint32_t id, const Json& value) {
    auto json = answer_json(value);
    if (!json) {
      id = error;
      json = Json("the answer could not be written as JSON").dump();
    }
    // The fallback is written only when the call failed; a failed fallback is ignored, like a
    // failed callback.
    Host* host = &host_;
    // Built in a statement of its own because the capture below moves json away, and the order in
    // which arguments are evaluated is not fixed.
    std::string call = answer_call_script(id, *json);
    host_.evaluate(webview, call,
                   [host, webview, id, json = std::move(*json)](std::optional<std::string> failed) {
                     if (failed) host->evaluate(webview, answer_fallback_script(id, json), {});
                   });
  };
  if (answer.kind == Answer::Kind::kError) return answer_by_script(error, answer.json);
  // Bytes, objects and arrays are put in the channel store and the page is told only the message
  // number. Strings, numbers, booleans and null are written directly into the script. Having no
  // index marks the message as direct.
  if (answer.kind == Answer::Kind::kBytes || answer.json.is_object() || answer.json.is_array()) {
    deliver_channel_message(webview, callback, channels_.put(std::move(answer)), std::nullopt);
    return;
  }
  answer_by_script(callback, answer.json);
}

void Bridge::dispatch(const std::string& webview, InvokeRequest request, Responder responder) {
  if (platform::trace_enabled()) {
    // A plain static is enough because dispatch runs on the main thread. Only the first 40 traced
    // calls are marked.
    static int traced = 0;
    if (traced++ < 40) platform::trace_mark("bridge: call " + request.command);
  }
  // 1. Origin.
  Origin origin{local_origin(request.url), request.url};
  // 2. Invoke key.
  if (!keys_equal(request.invoke_key, invoke_key_)) {
    // Scheme requests had their key compared in screen_head already, but for posted messages this
    // is the first check. The responder is not called.
    drops_.dropped(request.command);
    return;
  }
  // A call arrives once; the same call again (the page fell back to the other transport) is
  // not run a second time.
  if (recent_calls_.seen_before(webview, request.callback, request.error)) return;

  std::string window = host_.window_of(webview).value_or("");
  // 4. Access.
  std::shared_ptr<const std::vector<Json>> access;
  // Local calls use the remembered result; for other origins the access list is resolved anew on
  // each call, since the URL takes part in the decision.
  if (origin.local) {
    access = local_access(request.command, window, webview);
  } else if (auto grants =
                 acl_.resolve(request.command, window, webview, origin.local, origin.url)) {
    access = std::make_shared<const std::vector<Json>>(access_entries(*grants, acl_));
  }
  // What counts is the pointer, not the contents: a grant with an empty list of entries still
  // allows the call.
  const bool granted = access != nullptr;
  Invoke inv;
  inv.webview = webview;
  inv.window = window;
  inv.body = std::move(request.body);
  inv.headers = std::move(request.headers);
  inv.access = std::move(access);
  // Copied, not moved, because the refusals below still answer through responder.
  inv.responder = responder;

  // 5. Classification.
  const std::string& name = request.command;
  if (name.starts_with("plugin:")) {
    // 6. Access check.
    if (name != protocol::kChannelFetchCommand && !granted) {
      // The channel fetch command passes without a grant; any other "plugin:" name needs one.
      responder.respond(Answer::error("Command " + name + " not allowed by ACL"));
      return;
    }
    // 7. Routing.
    std::string_view rest = std::string_view(name).substr(7);
    // "plugin:a|b|c" leaves "a|b|c" after the 7-character prefix: the service is "a", the command
    // "b", and "c" is ignored. Without a bar the whole rest is the service and the command stays
    // empty, so the lookup below decides.
    size_t bar = rest.find('|');
    std::string service(rest.substr(0, bar));
    if (bar != std::string_view::npos) {
      rest.remove_prefix(bar + 1);
      inv.command = rest.substr(0, rest.find('|'));
    }
    const std::string& command = inv.command;
    // This copy keeps the group alive once the lock is released, even if add_group replaces it
    // meanwhile.
    std::shared_ptr<const Service> group;
    {
      std::shared_lock g(services_lock_);
      for (const auto& s : groups_)
        if (s->name() == service) group = s;
    }
    // The bridge's own groups win over an app service of the same name.
    const Service* found = group ? group.get() : host_.find_service(service);
    if (!found) {
      responder.respond(Answer::error("plugin " + service + " not found"));
      return;
    }
    auto it = found->commands().find(command);
    if (it == found->commands().end()) {
      responder.respond(Answer::error(not_found(command)));
      return;
    }
    run_command(it->second, std::move(inv));
    return;
  }
  // 8. Application command, for the callers that may call everything.
  if (!acl_.allows_app_command(window, webview, origin.local, origin.url)) {
    responder.respond(Answer::error("Command " + name + " not allowed by ACL"));
    return;
  }
  // Here inv.access may be null, because allows_app_command admits the call and not a grant for
  // the command itself.
  inv.command = name;
  const CommandTable* own = host_.app_commands();
  // The default iterator is only a placeholder for a null table; the test below looks at own first
  // and never compares it.
  auto it = own ? own->find(name) : CommandTable::const_iterator();
  if (!own || it == own->end()) {
    responder.respond(Answer::error(not_found(name)));
    return;
  }
  run_command(it->second, std::move(inv));
}

std::shared_ptr<const std::vector<Json>> Bridge::local_access(const std::string& command,
                                                              const std::string& window,
                                                              const std::string& webview) {
  {
    // The lock is not held while the access list is resolved, so two threads may both work out the
    // same key. The lookup uses string views, which the map's transparent comparison allows, and
    // so copies no strings on a hit.
    std::lock_guard g(access_lock_);
    auto it = local_access_.find(
        std::tuple<std::string_view, std::string_view, std::string_view>(command, window, webview));
    if (it != local_access_.end()) return it->second;
  }
  auto grants = acl_.resolve(command, window, webview, true, "");
  // A refusal is returned but not stored, so made-up command names don't make the map grow.
  if (!grants) return nullptr;
  auto entries = std::make_shared<const std::vector<Json>>(access_entries(*grants, acl_));
  std::lock_guard g(access_lock_);
  // If another thread stored this key first, emplace leaves that entry alone; both were derived
  // from the same list.
  local_access_.emplace(std::make_tuple(command, window, webview), entries);
  return entries;
}

bool Bridge::local_origin(const std::string& url) {
  {
    std::lock_guard g(access_lock_);
    // An empty last_url_ means nothing is remembered yet, so an empty url is worked out each time
    // instead of taking the initial false as its result.
    if (!last_url_.empty() && url == last_url_) return last_url_local_;
  }
  bool local = is_app_origin(url);
  std::lock_guard g(access_lock_);
  last_url_ = url;
  last_url_local_ = local;
  return local;
}

void Bridge::run_command(const Command& command, Invoke inv) {
  auto run = [](const Handler& handler, Invoke& inv) {
    Answer answer;
    try {
      answer = handler(inv);
    } catch (const std::exception& e) {
      answer = Answer::error(e.what());
    }
    // kLater means the handler has kept the responder and will answer itself. Any other kind is
    // sent here, including the error made from a std::exception.
    if (answer.kind != Answer::Kind::kLater) inv.responder.respond(std::move(answer));
  };
  if (command.mode == Mode::kSync) {
    run(command.run, inv);
    return;
  }
  // The handler is copied because command refers into a service's table, which the queued task may
  // outlive.
  host_.spawn([run, handler = command.run, inv = std::move(inv)]() mutable { run(handler, inv); });
}

// ---- events

void Bridge::emit(const std::string& event, const Json& payload, Host::EvalDone done) {
  emit_filtered(event, payload, std::nullopt, std::move(done));
}

void Bridge::emit_to(const EventTarget& target, const std::string& event, const Json& payload,
                     Host::EvalDone done) {
  emit_filtered(event, payload, target, std::move(done));
}

void Bridge::emit_filtered(const std::string& event, const Json& payload,
                           const std::optional<EventTarget>& target, Host::EvalDone done) {
  std::string payload_json;
  try {
    payload_json = payload.dump();
  } catch (const Json::exception& e) {
    // A payload that can't be written, such as a string with invalid UTF-8, is reported through
    // done and not thrown. An invalid event name does throw, from emit_encoded.
    if (done) done(std::string(e.what()));
    return;
  }
  emit_encoded(target, event, payload_json, std::move(done));
}

void Bridge::emit_encoded(const std::optional<EventTarget>& target, const std::string& event,
                          const std::string& payload_json, Host::EvalDone done) {
  // Checked before the change of thread, so that the exception reaches the emitter and not a task
  // on the main thread.
  if (!is_valid_event_name(event))
    throw std::invalid_argument("invalid event name `" + event + "`: " + kEventNameRule);
  if (!host_.on_main_thread()) {
    // Everything is captured by value, since the caller's references may be gone when the task
    // runs. The second pass finds itself on the main thread and goes on below.
    host_.post_main([this, event, payload_json, target, done = std::move(done)]() mutable {
      emit_encoded(target, event, payload_json, std::move(done));
    });
    return;
  }
  auto scripts = delivery_scripts(target, event, payload_json);
  // If no page listens, done is called right here with no error, before the native listeners are
  // notified.
  auto finish = join(scripts.size(), std::move(done));
  for (const auto& [webview, script] : scripts) host_.evaluate(webview, script, finish);
  notify_native(target, event, payload_json);
}

std::vector<std::pair<std::string, std::string>> Bridge::delivery_scripts(
    const std::optional<EventTarget>& target, const std::string& event,
    const std::string& payload_json) {
  // The event name is quoted as JSON once and reused in the script of each web view.
  std::string event_json = Json(event).dump();
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [webview, ids] : events_.matching(event, target))
    out.emplace_back(webview, emit_script(event_json, payload_json, ids));
  return out;
}

void Bridge::notify_native(const std::optional<EventTarget>& target, const std::string& event,
                           const std::string& payload_json) {
  // Native listeners hear untargeted events and those aimed at kAny or kApp; an event for any
  // other kind of target stays with the pages.
  if (target && target->kind != EventTarget::Kind::kAny && target->kind != EventTarget::Kind::kApp)
    return;
  // Listeners are copied under the lock and called after it, so one may call listen_native or
  // unlisten_native without a deadlock. A listener removed in between can still get this event.
  std::vector<NativeListener> natives;
  {
    std::lock_guard g(native_lock_);
    for (const auto& [id, entry] : native_listeners_)
      if (entry.first == event) natives.push_back(entry.second);
  }
  if (natives.empty()) return;
  // Parsed once for all listeners, and only when there are some. With exceptions switched off,
  // malformed text yields a discarded value instead of a throw.
  Json payload = Json::parse(payload_json, nullptr, false);
  for (auto& listener : natives) listener(event, payload);
}

std::uint32_t Bridge::listen_native(const std::string& event, NativeListener listener) {
  // The id comes from events_, not from a counter kept here.
  std::uint32_t id = events_.next_id();
  std::lock_guard g(native_lock_);
  native_listeners_[id] = {event, std::move(listener)};
  return id;
}

void Bridge::unlisten_native(std::uint32_t id) {
  std::lock_guard g(native_lock_);
  native_listeners_.erase(id);
}

// ---- channels

Channel Bridge::channel(const std::string& webview, std::uint32_t id, bool direct) {
  // Shared by all copies of the channel's function, so they number their messages in one sequence.
  // It is atomic because messages may be sent from several threads.
  auto next_index = std::make_shared<std::atomic<std::uint32_t>>(0);
  return Channel(id, [this, webview, id, direct, next_index](Body body) {
    std::uint32_t message = channels_.put(std::move(body));
    std::optional<std::uint32_t> index;
    // fetch_add returns the value before the increment, so the first message has index 0 and the
    // next 1. Direct messages take no number.
    if (!direct) index = next_index->fetch_add(1);
    deliver_channel_message(webview, id, message, index);
  });
}

void Bridge::deliver_channel_message(const std::string& webview, std::uint32_t id,
                                     std::uint32_t message, std::optional<std::uint32_t> index) {
  // The script is built on the calling thread and carries the message number, not the stored
  // content; only its evaluation has to wait for the main thread.
  auto run = [this, webview, script = channel_delivery_script(id, message, index)] {
    host_.evaluate(webview, script, {});
  };
  if (host_.on_main_thread())
    run();
  else
    host_.post_main(std::move(run));
}

void Bridge::webview_closed(const std::string& webview) {
  {
    std::lock_guard g(documents_lock_);
    // Counted up, not erased: erasing would bring the label back to 0, and an answer owed since
    // document 0 would then match a new web view of the same name.
    ++documents_[webview];  // a later web view of this label starts afresh
  }
  events_.drop_webview(webview);
  resources_.close(webview);
  recent_calls_.forget(webview);
}

}  // namespace tovemark::bridge
