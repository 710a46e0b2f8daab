// What crash-dump capture needs of the system (POSIX: crash_posix.cc, crash_signals_posix.cc,
// process_snapshot_posix.cc): private folders and files, local stream sockets with their
// peer's credentials, the companion's process, crash signal handlers, and a snapshot of a
// crashed process for its minidump.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/unique_fd.h"

namespace tovemark::platform {

// ---- files -------------------------------------------------------------------------------

std::filesystem::path temp_folder();
// Creates `path` (not its parents) readable only by us, or accepts it when it already is a
// folder of ours with no access for others. Refuses a link.
Status make_private_folder(const std::filesystem::path& path);
// Writes `bytes` to a new file (never an existing one, never through a link), mode 0600.
Status write_new_file(const std::filesystem::path& path, const std::string& bytes);
Result<std::string> read_file(const std::filesystem::path& path);

// ---- processes ---------------------------------------------------------------------------

uint32_t current_pid();
uint32_t parent_pid();
uint32_t current_uid();
// Starts `program` with `args` as our child (standard handles inherited; `listener`, when
// valid, as the child's descriptor kInheritedListenerFd). Returns its pid.
Result<uint32_t> spawn_child(const std::filesystem::path& program,
                             const std::vector<std::string>& args, int listener = -1);
// Lets `pid` read this process's memory and registers (on systems that restrict tracing).
void allow_tracing_by(uint32_t pid);

// ---- local stream sockets ----------------------------------------------------------------

struct PeerCredentials {
  uint32_t pid = 0;
  uint32_t uid = 0;
};

class LocalSocket {
 public:
  LocalSocket() = default;
  explicit LocalSocket(int fd) : fd_(fd) {}

  bool valid() const { return bool(fd_); }
  int fd() const { return fd_.get(); }
  int release() { return fd_.release(); }

  // Sends all of `bytes`, waiting at most `timeout`.
  Status send_all(const void* bytes, size_t size, std::chrono::milliseconds timeout) const;
  // Receives exactly `size` bytes, waiting at most `timeout`. "closed" when the peer left.
  Status receive_all(void* bytes, size_t size, std::chrono::milliseconds timeout) const;
  // Whether something (data or the peer's end) can be read within `timeout`.
  bool wait_readable(std::chrono::milliseconds timeout) const;
  Result<PeerCredentials> peer() const;

 private:
  UniqueFd fd_;
};

// The longest socket path (without the terminating zero).
inline constexpr size_t kMaxSocketPath = 107;

// A listening socket bound at `path` (the path must not exist).
Result<LocalSocket> listen_local(const std::filesystem::path& path);
// Where a child started by spawn_child finds the listener it was handed.
inline constexpr int kInheritedListenerFd = 3;
// The listening socket this process was handed at kInheritedListenerFd when it is bound at
// `path`; nullopt otherwise (the descriptor is then left alone).
std::optional<LocalSocket> inherited_listener(const std::filesystem::path& path);
// The next connection, waiting at most `timeout`; an invalid socket when none came.
Result<LocalSocket> accept_local(const LocalSocket& listener, std::chrono::milliseconds timeout);
Result<LocalSocket> connect_local(const std::filesystem::path& path);

// ---- crash signals -----------------------------------------------------------------------

// The registers of a thread, x86-64.
struct Registers {
  uint64_t rax, rbx, rcx, rdx, rsi, rdi, rbp, rsp;
  uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
  uint64_t rip, eflags;
  uint16_t cs, ds, es, fs, gs, ss;
  uint64_t fs_base, gs_base;
  bool has_fp;
  uint8_t fxsave[512];  // the FXSAVE area (x87, MXCSR, XMM)
};

// What a crash handler records, in the crashed process, for the companion to read.
struct CrashBlock {
  uint64_t magic;  // kCrashBlockMagic once filled
  int32_t signal;
  int32_t code;
  uint64_t fault_address;
  uint32_t pid;
  uint32_t tid;
  Registers registers;  // of the crashing thread when it crashed
};
inline constexpr uint64_t kCrashBlockMagic = 0x6b636f6c4268736cULL;

// Called on the crashing thread, on the alternate signal stack, with everything filled in
// `block`. Must be async-signal-safe. Returns normally; the signal is then raised again
// with the handler that was in place before.
using CrashCallback = void (*)(const CrashBlock& block);

// Installs handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT on an alternate stack
// (not SIGTRAP, a debugger's signal that the window's libraries may raise and handle).
// Fails when handlers are already installed.
Status install_crash_handlers(CrashCallback callback);
// Restores the handlers that were in place before.
void remove_crash_handlers();
// Gives the calling thread an alternate signal stack of its own (once; released when the
// thread ends). The installing thread has one already; begin_thread calls this for others.
void give_thread_a_signal_stack();

// Async-signal-safe message exchange on a connected socket (raw system calls, bounded).
bool signal_safe_send(int fd, const void* bytes, size_t size, int timeout_ms);
bool signal_safe_receive(int fd, void* bytes, size_t size, int timeout_ms);

// ---- snapshot of a crashed process -------------------------------------------------------

struct ThreadSnapshot {
  uint32_t tid = 0;
  Registers registers{};
  uint64_t stack_start = 0;
  std::string stack;  // memory from stack_start
};

struct ModuleSnapshot {
  std::string path;
  uint64_t base = 0;
  uint64_t size = 0;
  std::vector<uint8_t> build_id;
};

struct MappingSnapshot {
  uint64_t start = 0, end = 0;
  bool read = false, write = false, execute = false, shared = false;
  uint64_t offset = 0;
  std::string path;
};

struct ProcessSnapshot {
  uint32_t pid = 0;
  std::vector<ThreadSnapshot> threads;
  std::vector<ModuleSnapshot> modules;
  std::vector<MappingSnapshot> mappings;
  std::string maps_text;    // /proc/<pid>/maps as it stood
  std::string status_text;  // /proc/<pid>/status
  CrashBlock crash{};       // read from the crashed process
  uint32_t cpu_count = 1;
  std::string os_release;  // "6.1.0-18-amd64"
  std::string os_version;  // "#1 SMP ..."
  uint32_t cpu_vendor[3] = {};
  uint32_t cpu_version = 0, cpu_features = 0;
};

// Stops every thread of `pid`, reads the crash block at `crash_block_address`, registers,
// stacks, modules with their build ids and the memory map, then lets the threads go on.
// Bounded: gives up on a thread that does not stop within `timeout`.
Result<ProcessSnapshot> snapshot_process(uint32_t pid, uint64_t crash_block_address,
                                         std::chrono::milliseconds timeout);

}  // namespace tovemark::platform
