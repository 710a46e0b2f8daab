#include "crash/companion.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "crash/envelope.h"
#include "crash/minidump.h"
#include "platform/process.h"
#include "platform/trace.h"

namespace tovemark::crash {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Header {
  uint32_t kind;
  uint32_t length;
};

void put32(char* p, uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace

std::optional<std::string> companion_socket_from_args(const std::vector<std::string>& args) {
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i].rfind(kCompanionArg, 0) != 0) continue;
    auto eq = args[i].rfind('=');
    return eq == std::string::npos ? args[i] : args[i].substr(eq + 1);
  }
  return std::nullopt;
}

std::string encode_crash_context(const CrashContext& c) {
  std::string out(20, '\0');
  std::memcpy(out.data(), &c.crash_block, 8);
  put32(out.data() + 8, c.pid);
  put32(out.data() + 12, c.tid);
  put32(out.data() + 16, c.code);
  return out;
}

std::optional<CrashContext> decode_crash_context(std::string_view b) {
  if (b.size() != 20) return std::nullopt;
  CrashContext c;
  std::memcpy(&c.crash_block, b.data(), 8);
  std::memcpy(&c.pid, b.data() + 8, 4);
  std::memcpy(&c.tid, b.data() + 12, 4);
  std::memcpy(&c.code, b.data() + 16, 4);
  return c;
}

// ---- server ------------------------------------------------------------------------------

namespace {

Result<std::string> default_dump(const CrashContext& c) {
  auto snap = platform::snapshot_process(c.pid, c.crash_block, std::chrono::seconds(5));
  if (!snap) return Error{snap.error()};
  return write_minidump(*snap, static_cast<uint32_t>(std::time(nullptr)));
}

bool send_kind(const platform::LocalSocket& s, uint32_t kind, milliseconds timeout) {
  Header h{kind, 0};
  return s.send_all(&h, sizeof h, timeout).is_ok();
}

// Writes, reports and deletes the dump of a crashed parent. False when no dump file could
// be made (the server then goes on).
bool handle_dump(const ServerOptions& o, const CrashContext& context) {
  auto crashes = o.socket.parent_path() / "Crashes";
  if (!platform::make_private_folder(crashes)) return false;
  auto path = crashes / (hyphenated_uuid(new_uuid_hex()) + ".dmp");
  auto dump = o.dump ? o.dump(context) : default_dump(context);
  if (!dump) return true;  // the process could not be read: no report
  if (!platform::write_new_file(path, *dump)) return false;
  auto bytes = platform::read_file(path);
  if (bytes && o.client) {
    Scope scope = o.client->scope();
    scope.extra.erase("event.process");
    std::string name = path.filename().string();
    scope.attachments.push_back(
        {name.empty() ? "minidump.dmp" : name, *bytes, "event.minidump", std::nullopt});
    o.client->capture_event({{"level", "fatal"}}, &scope);
  }
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return true;
}

}  // namespace

Status run_companion_server(const ServerOptions& o) {
  // The folder of the socket must be ours alone; it also holds the dumps.
  if (auto s = platform::make_private_folder(o.socket.parent_path()); !s) return s;
  // The parent hands us the listener it bound; bound here when we were started otherwise.
  Result<platform::LocalSocket> listener = Error{""};
  if (auto inherited = platform::inherited_listener(o.socket))
    listener = std::move(*inherited);
  else
    listener = platform::listen_local(o.socket);
  if (!listener) return Status::fail(listener.error());
  platform::trace_mark("companion: listening");

  const auto& t = o.timings;
  platform::LocalSocket client;
  auto started = Clock::now();
  const uint32_t our_parent = platform::parent_pid();  // it changes when the parent has gone
  auto last_seen = Clock::now();
  while (true) {
    if (!client.valid()) {
      if (Clock::now() - started > t.no_client || platform::parent_pid() != our_parent) break;
      auto next = platform::accept_local(*listener, milliseconds(10));
      if (!next || !next->valid()) continue;
      auto peer = next->peer();
      // Only our parent, running as our user, is served; anyone else is hung up on.
      if (!peer || peer->uid != platform::current_uid() || peer->pid != o.parent_pid) continue;
      client = std::move(*next);
      platform::trace_mark("companion: client accepted");
      last_seen = Clock::now();
      continue;
    }
    if (Clock::now() - last_seen > t.stale) break;
    if (!client.wait_readable(milliseconds(10))) continue;
    Header h{};
    if (!client.receive_all(&h, sizeof h, t.answer)) break;  // the parent has gone
    last_seen = Clock::now();
    if (h.length > 64 * 1024) break;
    std::string payload(h.length, '\0');
    if (h.length && !client.receive_all(payload.data(), payload.size(), t.answer)) break;
    if (h.kind == kPing) {
      if (!send_kind(client, kPong, t.answer)) break;
    } else if (h.kind == kDumpRequest) {
      auto context = decode_crash_context(payload);
      // Only the peer itself is dumped.
      bool own = context && context->pid == o.parent_pid;
      bool made = own && handle_dump(o, *context);
      send_kind(client, kDumpAck, t.answer);
      if (made) break;
    }
    // Kinds from 4 up are application messages: none is used.
  }
  *listener = platform::LocalSocket();
  std::error_code ec;
  std::filesystem::remove(o.socket, ec);
  std::filesystem::remove(o.socket.parent_path() / "Crashes", ec);
  std::filesystem::remove(o.socket.parent_path(), ec);
  return Status::ok();
}

// ---- the parent's link -------------------------------------------------------------------

namespace {

// Read by the crash handler: the link's socket and how long to wait.
std::atomic<int> crash_fd{-1};
std::atomic<bool> pinging{false};
int ping_answer_ms = 5000;
int dump_answer_ms = 20000;

// Async-signal-safe: raw system calls on a socket that exists, fixed buffers.
void on_crash(const platform::CrashBlock& block) {
  int fd = crash_fd.exchange(-1);  // the ping thread stays off the socket from now on
  if (fd < 0) return;
  // Let a ping in flight finish so that its answer is not taken for ours (bounded).
  timespec pause{0, 1000 * 1000};
  for (int i = 0; i < 5000 && pinging.load(); ++i) nanosleep(&pause, nullptr);
  char msg[28];
  put32(msg, kPing);
  put32(msg + 4, 0);
  if (!platform::signal_safe_send(fd, msg, 8, ping_answer_ms)) return;
  char answer[8];
  if (!platform::signal_safe_receive(fd, answer, 8, ping_answer_ms)) return;
  uint32_t kind;
  std::memcpy(&kind, answer, 4);
  if (kind != kPong) return;  // received invalid response to ping
  put32(msg, kDumpRequest);
  put32(msg + 4, 20);
  uint64_t address = reinterpret_cast<uint64_t>(&block);
  std::memcpy(msg + 8, &address, 8);
  put32(msg + 16, block.pid);
  put32(msg + 20, block.tid);
  put32(msg + 24, static_cast<uint32_t>(block.signal));
  if (!platform::signal_safe_send(fd, msg, sizeof msg, ping_answer_ms)) return;
  platform::signal_safe_receive(fd, answer, 8, dump_answer_ms);
}

}  // namespace

class CompanionLink {
 public:
  platform::LocalSocket socket;
  uint32_t companion_pid = 0;
  std::mutex mutex;
  std::condition_variable stop_cv;
  bool stopped = false;
  bool handlers = false;
};

Result<std::shared_ptr<CompanionLink>> start_companion_link(const LinkOptions& o) {
  // Short names: the whole path must fit the socket path limit under any temporary folder
  // that leaves room for a "temp-socket-" name of 32 digits beside it.
  auto folder = o.temp / ("tovemark-" + new_uuid_hex().substr(0, 16));
  auto socket = folder / "socket";
  if (socket.string().size() > platform::kMaxSocketPath)
    return Error{"socket path too long: " + socket.string()};
  if (auto s = platform::make_private_folder(folder); !s) return Error{s.error()};
  auto remove_folder = [&] {
    std::error_code ec;
    std::filesystem::remove(socket, ec);
    std::filesystem::remove(folder, ec);
  };
  // We listen and connect before the companion runs, and hand it the listener: the link
  // stands at once however long the companion takes to start, and the socket in our private
  // folder can only be the one we bound.
  auto listener = platform::listen_local(socket);
  if (!listener) {
    remove_folder();
    return Error{listener.error()};
  }
  auto connected = platform::connect_local(socket);
  if (!connected) {
    remove_folder();
    return Error{connected.error()};
  }
  auto pid = platform::spawn_child(
      o.executable, {std::string(kCompanionArg) + "=" + socket.string()}, listener->fd());
  *listener = platform::LocalSocket();
  if (!pid) {
    remove_folder();
    return Error{pid.error()};
  }
  platform::allow_tracing_by(*pid);

  auto link = std::make_shared<CompanionLink>();
  link->companion_pid = *pid;
  link->socket = std::move(*connected);
  const auto& t = o.timings;
  ping_answer_ms = static_cast<int>(t.answer.count());
  dump_answer_ms = static_cast<int>(t.dump_answer.count());
  crash_fd = link->socket.fd();
  std::thread([link, t] {
    platform::begin_thread("crash-companion");
    while (true) {
      {
        std::unique_lock lock(link->mutex);
        if (link->stop_cv.wait_for(lock, t.ping, [&] { return link->stopped; })) return;
      }
      pinging = true;
      int fd = crash_fd.load();
      bool ok = fd >= 0;
      if (!ok) {
        pinging = false;
        return;  // released, or a crash is being reported
      }
      {
        Header h{kPing, 0}, answer{};
        ok = platform::signal_safe_send(fd, &h, sizeof h, int(t.answer.count())) &&
             platform::signal_safe_receive(fd, &answer, sizeof answer, int(t.answer.count())) &&
             answer.kind == kPong;
      }
      pinging = false;
      if (!ok) {
        // The companion is gone or wrong: no more pings, and a crash takes its ordinary
        // course (an answer may still be on its way and would be taken for the crash's).
        crash_fd.compare_exchange_strong(fd, -1);
        return;
      }
    }
  }).detach();

  if (auto s = platform::install_crash_handlers(on_crash); !s) {
    release_companion_link(link);
    return Error{s.error()};
  }
  link->handlers = true;
  platform::trace_mark("companion link: armed");
  return link;
}

void release_companion_link(const std::shared_ptr<CompanionLink>& link) {
  if (!link) return;
  if (link->handlers) platform::remove_crash_handlers();
  link->handlers = false;
  crash_fd = -1;
  std::lock_guard lock(link->mutex);
  link->stopped = true;
  link->stop_cv.notify_all();
}

}  // namespace tovemark::crash
