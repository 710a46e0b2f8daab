// One instance per user: a lock file held for the life of the first instance, and a
// Unix-domain socket on which it receives the working directory and arguments of
// later launches. Both live in a private (0700) folder named after the identifier.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"

namespace tovemark::platform {

// The mark of a hand-off frame; a frame with another mark is acknowledged and ignored.
inline constexpr uint32_t kHandoffMark = 1542;
// Hand-offs larger than this are refused.
inline constexpr uint32_t kMaxHandoffBytes = 1u << 20;
// A peer's whole frame must arrive within this time of its connection being accepted.
inline constexpr std::chrono::milliseconds kHandoffPeerDeadline{2000};
// Connections read at the same time; past it the oldest unfinished one is dropped.
inline constexpr size_t kMaxHandoffPeers = 64;
// How long a second launch waits in all (connecting, sending, the receipt).
inline constexpr std::chrono::milliseconds kHandoffWait{10000};

struct Handoff {
  std::string cwd;
  std::vector<std::string> args;
  bool operator==(const Handoff&) const = default;
};

// Frame: mark, payload length (both 32-bit little-endian), then each text as its
// 32-bit length and bytes: the directory first, then every argument. Nothing is
// escaped, so any byte arrives as sent.
std::string encode_handoff(const Handoff& h, uint32_t mark = kHandoffMark);
// Decodes a payload (the part after mark and length). Texts become UTF-8 with every
// invalid sequence replaced by U+FFFD. Nothing when the payload is malformed.
std::optional<Handoff> decode_handoff_payload(std::string_view payload);

struct InstancePaths {
  std::filesystem::path folder;
  std::filesystem::path lock;
  std::filesystem::path socket;
};
// Under $XDG_RUNTIME_DIR when it is set, else under /tmp; `base` overrides both.
InstancePaths instance_paths(const std::string& identifier,
                             const std::optional<std::filesystem::path>& base = std::nullopt);

// Run on the receiver's thread for each accepted hand-off. `done` sends the receipt;
// call it once the hand-off has been acted on (from any thread).
using HandoffSink = std::function<void(Handoff, std::function<void()> done)>;

// The first instance's objects: the held lock and the listening socket. Dropping it
// stops listening, removes the socket and releases the lock.
class InstanceReceiver {
 public:
  ~InstanceReceiver();
  InstanceReceiver(const InstanceReceiver&) = delete;
  InstanceReceiver& operator=(const InstanceReceiver&) = delete;

  // Starts accepting; hand-offs from a peer whose user id is not `allowed_uid` are
  // refused without receipt. Peers are read side by side, each within its deadline, so a
  // slow or idle one holds up no other.
  void start(HandoffSink sink, uid_t allowed_uid);

 private:
  friend struct SingleInstanceCheck;
  InstanceReceiver(InstancePaths paths, UniqueFd lock, UniqueFd listener);
  void run(HandoffSink sink, uid_t allowed_uid);

  InstancePaths paths_;
  UniqueFd lock_fd_;
  UniqueFd listen_fd_;
  UniqueFd stop_in_, stop_out_;  // the pipe that ends the thread
  std::thread thread_;
};

enum class InstanceRole {
  kFirst,        // holds the lock and receives hand-offs
  kHandedOff,    // another instance took the hand-off; this process should end
  kIndependent,  // another instance holds the lock but cannot be reached
  kUnanswered,   // it can be reached but took no hand-off within the wait
};

struct SingleInstanceCheck {
  InstanceRole role = InstanceRole::kIndependent;
  std::unique_ptr<InstanceReceiver> receiver;  // set for kFirst

  // Takes the lock, or hands `handoff` to the instance that holds it and waits for its
  // receipt (or for it to close the connection), `wait` at most in all.
  static SingleInstanceCheck run(const InstancePaths& paths, const Handoff& handoff,
                                 std::chrono::milliseconds wait = kHandoffWait);
};

}  // namespace tovemark::platform
