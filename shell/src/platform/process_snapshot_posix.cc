/*
 * Captures the state of another x86-64 process from outside, for a crash or on request. The crash
 * block is checked first, then threads are seized and stopped one by one. While they are held, the
 * maps, registers, stacks and module build ids are read, so that they fit together, and then the
 * threads are let go. Memory is copied with process_vm_readv, so bad addresses in the target give
 * failed reads here, not faults.
 */
#include <cpuid.h>
#include <elf.h>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "platform/crash.h"

namespace tovemark::platform {

namespace {

using Clock = std::chrono::steady_clock;

// All or nothing: a partial copy counts as failure. Use read_memory_prefix where a shorter result
// is useful.
bool read_memory(uint32_t pid, uint64_t address, void* out, size_t size) {
  iovec local{out, size};
  iovec remote{reinterpret_cast<void*>(address), size};
  return ::process_vm_readv(static_cast<pid_t>(pid), &local, 1, &remote, 1, 0) ==
         static_cast<ssize_t>(size);
}

std::string read_memory_prefix(uint32_t pid, uint64_t address, size_t size) {
  std::string out(size, '\0');
  // Page by page: a range may end in an unreadable page.
  size_t done = 0;
  while (done < size) {
    // The first chunk runs only to the next page border. For address 0x1ff0 and size 0x2000 the
    // chunks are 16, 4096 and 4080 bytes. The result is cut to what was read, and is empty if the
    // first page fails.
    size_t chunk = std::min<size_t>(4096 - ((address + done) % 4096), size - done);
    if (!read_memory(pid, address + done, out.data() + done, chunk)) break;
    done += chunk;
  }
  out.resize(done);
  return out;
}

std::vector<MappingSnapshot> parse_maps(const std::string& text) {
  std::vector<MappingSnapshot> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    MappingSnapshot m;
    char perms[5] = {};
    unsigned long long start = 0, end = 0, offset = 0;
    int path_at = 0;
    // %n stores where the path begins and does not count as a conversion, so a good line returns
    // 4. "1000-3000 r-xp 2000 08:01 42 /lib/x.so" gives start 0x1000, end 0x3000, offset 0x2000
    // and the path; an anonymous mapping keeps an empty path.
    if (std::sscanf(line.c_str(), "%llx-%llx %4s %llx %*s %*s %n", &start, &end, perms, &offset,
                    &path_at) < 4)
      continue;
    m.start = start, m.end = end, m.offset = offset;
    m.read = perms[0] == 'r', m.write = perms[1] == 'w', m.execute = perms[2] == 'x';
    m.shared = perms[3] == 's';
    if (path_at > 0 && size_t(path_at) < line.size()) m.path = line.substr(size_t(path_at));
    out.push_back(std::move(m));
  }
  return out;
}

std::vector<uint8_t> build_id_at(uint32_t pid, uint64_t base) {
  Elf64_Ehdr eh{};
  // These values come from the other process's memory, so they are checked before use; the limit
  // of 256 headers also bounds the allocation below.
  if (!read_memory(pid, base, &eh, sizeof eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
      eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_phentsize != sizeof(Elf64_Phdr) ||
      eh.e_phnum > 256)
    return {};
  std::vector<Elf64_Phdr> ph(eh.e_phnum);
  if (!read_memory(pid, base + eh.e_phoff, ph.data(), ph.size() * sizeof(Elf64_Phdr))) return {};
  // Header addresses are relative to the link address, not to base. With a first load at 0x400000,
  // a note at 0x400338 is found at base + 0x338.
  uint64_t first_load = UINT64_MAX;
  for (const auto& p : ph)
    if (p.p_type == PT_LOAD) first_load = std::min<uint64_t>(first_load, p.p_vaddr & ~0xfffULL);
  if (first_load == UINT64_MAX) return {};
  for (const auto& p : ph) {
    if (p.p_type != PT_NOTE || p.p_memsz > 65536) continue;
    std::string notes = read_memory_prefix(pid, base + (p.p_vaddr - first_load), p.p_memsz);
    size_t at = 0;
    while (at + sizeof(Elf64_Nhdr) <= notes.size()) {
      Elf64_Nhdr n;
      // Copied out because the bytes in the string need not be aligned for the struct.
      std::memcpy(&n, notes.data() + at, sizeof n);
      size_t name = at + sizeof n;
      size_t desc = name + ((n.n_namesz + 3) & ~3u);
      size_t next = desc + ((n.n_descsz + 3) & ~3u);
      if (next > notes.size()) break;
      if (n.n_type == NT_GNU_BUILD_ID && n.n_namesz == 4 &&
          notes.compare(name, 4, std::string("GNU\0", 4)) == 0)
        return {notes.begin() + long(desc), notes.begin() + long(desc + n.n_descsz)};
      at = next;
    }
  }
  return {};
}

Registers from_user_regs(const user_regs_struct& u, const user_fpregs_struct* fp) {
  Registers r{};
  r.rax = u.rax, r.rbx = u.rbx, r.rcx = u.rcx, r.rdx = u.rdx, r.rsi = u.rsi, r.rdi = u.rdi;
  r.rbp = u.rbp, r.rsp = u.rsp, r.r8 = u.r8, r.r9 = u.r9, r.r10 = u.r10, r.r11 = u.r11;
  r.r12 = u.r12, r.r13 = u.r13, r.r14 = u.r14, r.r15 = u.r15, r.rip = u.rip, r.eflags = u.eflags;
  r.cs = uint16_t(u.cs), r.ds = uint16_t(u.ds), r.es = uint16_t(u.es), r.fs = uint16_t(u.fs);
  r.gs = uint16_t(u.gs), r.ss = uint16_t(u.ss), r.fs_base = u.fs_base, r.gs_base = u.gs_base;
  // Without floating-point state has_fp stays false, and fxsave must then not be relied on.
  if (fp) {
    static_assert(sizeof(user_fpregs_struct) == 512);
    std::memcpy(r.fxsave, fp, 512);
    r.has_fp = true;
  }
  return r;
}

// Stops `tid` (seized), waiting at most until `deadline`.
bool stop_thread(pid_t tid, Clock::time_point deadline) {
  // PTRACE_SEIZE attaches without stopping the thread or sending it a signal; PTRACE_INTERRUPT
  // then asks for the stop.
  if (::ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0) return false;
  if (::ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0) {
    ::ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
    return false;
  }
  while (true) {
    int status = 0;
    // WNOHANG with a short sleep lets the loop watch the deadline, which a blocking wait could
    // not. __WALL covers threads as well as ordinary children. A thread that ended instead of
    // stopping gives false.
    pid_t r = ::waitpid(tid, &status, __WALL | WNOHANG);
    if (r == tid) return WIFSTOPPED(status);
    if (r < 0 && errno != EINTR) return false;
    if (Clock::now() > deadline) {
      ::ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

Result<ProcessSnapshot> snapshot_process(uint32_t pid, uint64_t crash_block_address,
                                         std::chrono::milliseconds timeout) {
  // One deadline serves all the threads, so the timeout limits the waiting as a whole, not for
  // each thread.
  auto deadline = Clock::now() + timeout;
  ProcessSnapshot snap;
  snap.pid = pid;
  std::string proc = "/proc/" + std::to_string(pid);
  // An address of 0 means there is no crash to describe. Otherwise the magic and the pid must both
  // match, so a stale or wrong address is refused before any thread is stopped.
  if (crash_block_address &&
      (!read_memory(pid, crash_block_address, &snap.crash, sizeof snap.crash) ||
       snap.crash.magic != kCrashBlockMagic || snap.crash.pid != pid))
    return Error{"the crash context cannot be read"};

  std::vector<pid_t> stopped;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(proc + "/task", ec)) {
    pid_t tid = static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
    // A thread that has ended or does not stop in time is left out, and the snapshot goes on
    // without it.
    if (tid <= 0 || !stop_thread(tid, deadline)) continue;
    stopped.push_back(tid);
  }
  if (ec) return Error{"the process cannot be read: " + ec.message()};

  auto maps = read_file(proc + "/maps");
  if (maps) snap.maps_text = *maps;
  snap.mappings = parse_maps(snap.maps_text);
  if (auto status = read_file(proc + "/status")) snap.status_text = *status;

  for (pid_t tid : stopped) {
    ThreadSnapshot t;
    t.tid = static_cast<uint32_t>(tid);
    if (snap.crash.magic == kCrashBlockMagic && snap.crash.tid == t.tid) {
      t.registers = snap.crash.registers;  // as it crashed, not inside the handler
    } else {
      user_regs_struct regs{};
      user_fpregs_struct fp{};
      // Skipping the thread here leaves it in stopped, so it is still detached at the end.
      if (::ptrace(PTRACE_GETREGS, tid, nullptr, &regs) != 0) continue;
      bool has_fp = ::ptrace(PTRACE_GETFPREGS, tid, nullptr, &fp) == 0;
      t.registers = from_user_regs(regs, has_fp ? &fp : nullptr);
    }
    uint64_t sp = t.registers.rsp;
    for (const auto& m : snap.mappings) {
      if (sp < m.start || sp >= m.end) continue;
      // Starts 128 bytes below the stack pointer, because the x86-64 ABI lets leaf functions keep
      // data there, and rounds down to 16: an rsp ending in 0x1238 gives 0x11b0. The copy ends at
      // the mapping's end or after 256 KiB. If no mapping holds rsp, the stack stays empty.
      uint64_t from = std::max<uint64_t>(m.start, (sp - 128) & ~0xfULL);
      uint64_t to = std::min<uint64_t>(m.end, from + 256 * 1024);
      t.stack_start = from;
      t.stack = read_memory_prefix(pid, from, size_t(to - from));
      break;
    }
    snap.threads.push_back(std::move(t));
  }

  // Modules: each file mapped from its start, up to the end of its last mapping.
  for (size_t i = 0; i < snap.mappings.size(); ++i) {
    const auto& m = snap.mappings[i];
    // Offset 0 is where the ELF header lies, which build_id_at needs at the module's start. The
    // slash test drops entries such as [stack] and [vdso].
    if (m.offset != 0 || m.path.empty() || m.path[0] != '/') continue;
    bool executable = false;
    uint64_t end = m.end;
    // Extends over the neighbouring mappings of the same file. Pieces at 0x1000-0x2000,
    // 0x2000-0x5000 and 0x5000-0x6000 make one module of size 0x5000.
    for (size_t k = i; k < snap.mappings.size() && snap.mappings[k].path == m.path; ++k) {
      executable |= snap.mappings[k].execute;
      end = snap.mappings[k].end;
    }
    // Files mapped only as data, such as fonts, are not modules.
    if (!executable) continue;
    ModuleSnapshot mod{m.path, m.start, end - m.start, build_id_at(pid, m.start)};
    snap.modules.push_back(std::move(mod));
  }

  // Comes after the last read of the target's memory, since detaching lets the threads run on and
  // change it.
  for (pid_t tid : stopped) ::ptrace(PTRACE_DETACH, tid, nullptr, nullptr);

  utsname u{};
  if (::uname(&u) == 0) {
    snap.os_release = u.release;
    snap.os_version = u.version;
  }
  long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
  snap.cpu_count = cpus > 0 ? static_cast<uint32_t>(cpus) : 1;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(0, &a, &b, &c, &d)) {
    // CPUID leaf 0 spells the vendor text through EBX, EDX and ECX, in that order, hence b, d, c.
    snap.cpu_vendor[0] = b, snap.cpu_vendor[1] = d, snap.cpu_vendor[2] = c;
  }
  if (__get_cpuid(1, &a, &b, &c, &d)) snap.cpu_version = a, snap.cpu_features = d;
  // Checked after the detach, so this error path leaves no thread held.
  if (snap.threads.empty()) return Error{"no thread of the process could be stopped"};
  return snap;
}

}  // namespace tovemark::platform
