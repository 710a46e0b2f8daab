/*
 * Offers the "sentry" service with two commands, one for events and one for breadcrumbs, which
 * pass their argument on to the crash client. The arguments are checked first, and a failed check
 * is thrown as an ArgError before the client is looked up. When hub() gives no client, a valid
 * call is still answered with ok and its data is dropped.
 */
#include "crash/sentry_service.h"

#include "bridge/args.h"
#include "core/invoke.h"
#include "crash/client.h"

namespace tovemark::crash {

namespace {

Status invalid(const std::string& key, const std::string& command, const std::string& reason) {
  return Status::fail(bridge::invalid_args_text(key, command, reason));
}

Status wrong_type(const Json& v, const char* expected, const std::string& key,
                  const std::string& command) {
  return invalid(key, command,
                 "invalid type: " + bridge::describe_json(v) + ", expected " + expected);
}

bool is_level(const Json& v) {
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  return s == "debug" || s == "info" || s == "warning" || s == "error" || s == "fatal" ||
         s == "log";
}

// Dashes are skipped wherever they stand. With 32 hex digits required, a length of 32 means no
// dashes and 36 means exactly four.
bool is_uuid(const std::string& s) {
  std::string hex;
  for (char c : s) {
    if (c == '-') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    hex += c;
  }
  return hex.size() == 32 && (s.size() == 32 || s.size() == 36);
}

// The member `key` of the arguments, which must be an object of the protocol's shape.
Status check_object(const Json& args, const std::string& key, const std::string& command,
                    const char* expected) {
  const Json* v = nullptr;
  // Arguments that are not an object leave `v` null and are reported as a missing key.
  if (args.is_object())
    if (auto it = args.find(key); it != args.end()) v = &*it;
  if (!v) return invalid(key, command, "command " + command + " missing required key " + key);
  if (!v->is_object()) return wrong_type(*v, expected, key, command);
  // A null member counts as absent, here and in the checks of the other members.
  if (auto it = v->find("level"); it != v->end() && !it->is_null() && !is_level(*it))
    return invalid(key, command, "unknown level " + bridge::describe_json(*it));
  if (auto it = v->find("timestamp");
      it != v->end() && !it->is_null() && !it->is_number() && !it->is_string())
    return wrong_type(*it, "a timestamp", key, command);
  return Status::ok();
}

}  // namespace

Status check_event_arg(const Json& args, const std::string& command) {
  if (auto s = check_object(args, "event", command, "struct Event"); !s) return s;
  // The lookup on a const value needs the key to exist, which check_object has just made sure of.
  const Json& e = args["event"];
  if (auto it = e.find("event_id");
      it != e.end() && !it->is_null() && !(it->is_string() && is_uuid(it->get<std::string>())))
    return invalid("event", command, "invalid event id " + bridge::describe_json(*it));
  for (const char* member : {"tags", "extra", "user", "contexts", "request"})
    if (auto it = e.find(member); it != e.end() && !it->is_null() && !it->is_object())
      return wrong_type(*it, "a map", "event", command);
  return Status::ok();
}

Status check_breadcrumb_arg(const Json& args, const std::string& command) {
  if (auto s = check_object(args, "breadcrumb", command, "struct Breadcrumb"); !s) return s;
  // As with events, this relies on check_object having found the key.
  const Json& b = args["breadcrumb"];
  if (auto it = b.find("data"); it != b.end() && !it->is_null() && !it->is_object())
    return wrong_type(*it, "a map", "breadcrumb", command);
  for (const char* member : {"type", "category", "message"})
    if (auto it = b.find(member); it != b.end() && !it->is_null() && !it->is_string())
      return wrong_type(*it, "a string", "breadcrumb", command);
  return Status::ok();
}

namespace {

class SentryService final : public Service {
 public:
  SentryService() : Service("sentry") {
    add_command("event", Mode::kSync, [](Invoke& inv) {
      // Runs before hub() is asked, so malformed arguments are refused even when there is no
      // client.
      const Json& args = checked(inv, check_event_arg);
      if (auto client = hub()) {
        // The arguments are const, so the event is copied before it is changed. A platform sent by
        // the caller is overwritten.
        Json e = args["event"];
        e["platform"] = "javascript";
        client->capture_event(std::move(e));
      }
      return Answer::ok();
    });
    add_command("breadcrumb", Mode::kSync, [](Invoke& inv) {
      const Json& args = checked(inv, check_breadcrumb_arg);
      if (auto client = hub()) client->add_breadcrumb(args["breadcrumb"]);
      return Answer::ok();
    });
  }

 private:
  static const Json& checked(Invoke& inv, Status (*check)(const Json&, const std::string&)) {
    // A null JSON value for calls without arguments. It is not an object, so the check fails and
    // reports the missing key.
    static const Json none;
    const Json* args = inv.json();
    if (auto ok = check(args ? *args : none, inv.command); !ok) throw bridge::ArgError(ok.error());
    // Reached with a null `args` only if a check accepted the null value, so each check passed in
    // must refuse anything but an object. The reference points at the arguments held for `inv` and
    // must not be kept beyond the call.
    return *args;
  }
};

}  // namespace

std::unique_ptr<Service> make_sentry_service() { return std::make_unique<SentryService>(); }

}  // namespace tovemark::crash
