// The crash-dump companion: a second copy of the executable, started with
// "--crash-reporter-server=<socket>", that writes a minidump of its parent when the parent
// crashes and reports it. The parent keeps a link to it (pings) and crash handlers that ask
// it for the dump. Only the parent is served: the socket lives in a private folder and the
// peer must be our user and our parent.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crash/client.h"
#include "platform/crash.h"
#include "platform/result.h"

namespace tovemark::crash {

inline constexpr const char* kCompanionArg = "--crash-reporter-server";

// The socket name when `args` (program first) make this process a companion: the first
// argument that begins with the companion argument, after its last "=" (the whole argument
// when it has none).
std::optional<std::string> companion_socket_from_args(const std::vector<std::string>& args);

enum MessageKind : uint32_t { kDumpRequest = 0, kDumpAck = 1, kPing = 2, kPong = 3 };

// Sent with a dump request (20 bytes, little-endian).
struct CrashContext {
  uint64_t crash_block = 0;  // address of the crash block in the crashed process
  uint32_t pid = 0;
  uint32_t tid = 0;
  uint32_t code = 0;  // the signal number
};
std::string encode_crash_context(const CrashContext& c);
std::optional<CrashContext> decode_crash_context(std::string_view bytes);

struct CompanionTimings {
  std::chrono::milliseconds stale{5000};
  std::chrono::milliseconds ping{2500};
  std::chrono::milliseconds answer{5000};        // a ping's answer
  std::chrono::milliseconds dump_answer{20000};  // a dump request's acknowledgement
  std::chrono::milliseconds no_client{10000};    // the server gives up waiting for its parent
};

// The companion's server. Returns when it has served (ok) or could not start (error).
struct ServerOptions {
  std::filesystem::path socket;
  uint32_t parent_pid = 0;  // the only peer served
  std::shared_ptr<Client> client;
  CompanionTimings timings;
  // Writes the dump of `pid` (default: a snapshot and write_minidump).
  std::function<Result<std::string>(const CrashContext&)> dump;
};
Status run_companion_server(const ServerOptions& options);

// The parent's side: binds the socket, connects, and starts the companion with the listener;
// never waits for the companion. The guard removes the crash handlers and closes the link
// when released (it never ends the companion).
struct LinkOptions {
  std::filesystem::path executable;
  std::filesystem::path temp;
  CompanionTimings timings;
};
class CompanionLink;
Result<std::shared_ptr<CompanionLink>> start_companion_link(const LinkOptions& options);
void release_companion_link(const std::shared_ptr<CompanionLink>& link);

}  // namespace tovemark::crash
