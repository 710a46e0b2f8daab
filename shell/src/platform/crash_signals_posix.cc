// Crash signal handlers. Everything reached from `on_crash_signal` is async-signal-safe:
// no allocation, no locks, no stdio; only system calls and plain copies.
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>

#include "platform/crash.h"

namespace tovemark::platform {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kAltStackSize = 64 * 1024;

std::atomic<CrashCallback> callback{nullptr};
struct sigaction previous[NSIG];
bool installed = false;
// The thread that handles a crash; others wait for it (bounded) and then take their course.
std::atomic<int> handling_tid{0};
CrashBlock block;
alignas(16) char alt_stack[kAltStackSize];

void fill_registers(Registers& r, const ucontext_t* uc) {
  const greg_t* g = uc->uc_mcontext.gregs;
  r.rax = g[REG_RAX], r.rbx = g[REG_RBX], r.rcx = g[REG_RCX], r.rdx = g[REG_RDX];
  r.rsi = g[REG_RSI], r.rdi = g[REG_RDI], r.rbp = g[REG_RBP], r.rsp = g[REG_RSP];
  r.r8 = g[REG_R8], r.r9 = g[REG_R9], r.r10 = g[REG_R10], r.r11 = g[REG_R11];
  r.r12 = g[REG_R12], r.r13 = g[REG_R13], r.r14 = g[REG_R14], r.r15 = g[REG_R15];
  r.rip = g[REG_RIP], r.eflags = g[REG_EFL];
  uint64_t csgsfs = static_cast<uint64_t>(g[REG_CSGSFS]);
  r.cs = uint16_t(csgsfs), r.gs = uint16_t(csgsfs >> 16), r.fs = uint16_t(csgsfs >> 32);
  r.ss = uint16_t(csgsfs >> 48);
  r.has_fp = uc->uc_mcontext.fpregs != nullptr;
  if (r.has_fp) std::memcpy(r.fxsave, uc->uc_mcontext.fpregs, sizeof r.fxsave);
}

void on_crash_signal(int sig, siginfo_t* info, void* context) {
  int tid = static_cast<int>(::syscall(SYS_gettid));
  int expected = 0;
  if (handling_tid.compare_exchange_strong(expected, tid)) {
    std::memset(&block, 0, sizeof block);
    block.signal = sig;
    block.code = info ? info->si_code : 0;
    block.fault_address = info ? reinterpret_cast<uint64_t>(info->si_addr) : 0;
    block.pid = static_cast<uint32_t>(::getpid());
    block.tid = static_cast<uint32_t>(tid);
    if (context) fill_registers(block.registers, static_cast<const ucontext_t*>(context));
    block.magic = kCrashBlockMagic;
    if (auto cb = callback.load()) cb(block);
  } else if (expected != tid) {
    // Another thread is reporting: wait for it, at most 10 s.
    timespec pause{0, 10 * 1000 * 1000};
    for (int i = 0; i < 1000 && handling_tid.load() != 0; ++i) ::nanosleep(&pause, nullptr);
  }
  // Take the ordinary course: the previous handler, and the signal once more.
  ::sigaction(sig, &previous[sig], nullptr);
  if (!info || info->si_code <= 0 || sig == SIGABRT) ::syscall(SYS_tgkill, ::getpid(), tid, sig);
  // A fault raises itself again when the instruction runs once more.
}

// A thread's own alternate stack: switched off before it is unmapped at the thread's end.
struct ThreadSignalStack {
  void* memory = nullptr;
  ~ThreadSignalStack() {
    if (!memory) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    ::munmap(memory, kAltStackSize);
  }
};
thread_local ThreadSignalStack thread_stack;

}  // namespace

void give_thread_a_signal_stack() {
  stack_t current{};
  if (thread_stack.memory || ::sigaltstack(nullptr, &current) != 0 ||
      !(current.ss_flags & SS_DISABLE))
    return;
  void* memory =
      ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return;
  stack_t ss{};
  ss.ss_sp = memory;
  ss.ss_size = kAltStackSize;
  if (::sigaltstack(&ss, nullptr) != 0) {
    ::munmap(memory, kAltStackSize);
    return;
  }
  thread_stack.memory = memory;
}

Status install_crash_handlers(CrashCallback cb) {
  if (installed) return Status::fail("crash handlers are already installed");
  stack_t ss{};
  ss.ss_sp = alt_stack;
  ss.ss_size = sizeof alt_stack;
  if (::sigaltstack(&ss, nullptr) != 0)
    return Status::fail("cannot set the alternate signal stack");
  callback = cb;
  struct sigaction sa {};
  sa.sa_sigaction = on_crash_signal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : kSignals) ::sigaction(sig, &sa, &previous[sig]);
  installed = true;
  return Status::ok();
}

void remove_crash_handlers() {
  if (!installed) return;
  for (int sig : kSignals) ::sigaction(sig, &previous[sig], nullptr);
  callback = nullptr;
  installed = false;
}

}  // namespace tovemark::platform
