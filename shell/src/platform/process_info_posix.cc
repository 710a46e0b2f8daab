/*
 * Reports what the running process can learn about itself from the C library and the dynamic
 * loader, and prepares new threads for naming and crash handling. Modules come from walking the
 * loader's program headers, and build_id_of reads each one's notes straight from mapped memory. A
 * failed query gives an empty value, not an error.
 */
#include "platform/process.h"

#include "platform/crash.h"

#include <elf.h>
#include <execinfo.h>
#include <link.h>
#include <pthread.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>

namespace tovemark::platform {

void begin_thread(const char* name) {
  // Linux takes names of at most 15 characters plus the ending zero and refuses longer ones
  // outright, so the name is cut first: "tovemark-ipc-reader" becomes "tovemark-ipc-re".
  char shortened[16] = {};
  std::strncpy(shortened, name, sizeof shortened - 1);
  pthread_setname_np(pthread_self(), shortened);
  give_thread_a_signal_stack();
}

std::string host_name() {
  char name[256] = {};
  // The last byte is held back and stays zero, so the name is terminated even if it was cut.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

OsVersion os_version() {
  utsname u{};
  if (uname(&u) != 0) return {};
  return {u.sysname, u.release};
}

namespace {

// Name and descriptor are each padded to four bytes. With a 4-byte name and a 20-byte id, the next
// note starts 12 + 4 + 20 = 36 bytes on. The result is empty when no segment holds a build id.
std::vector<uint8_t> build_id_of(const dl_phdr_info* info) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_NOTE) continue;
    auto* p = reinterpret_cast<const uint8_t*>(info->dlpi_addr + ph.p_vaddr);
    const uint8_t* end = p + ph.p_memsz;
    while (p + sizeof(ElfW(Nhdr)) <= end) {
      auto* note = reinterpret_cast<const ElfW(Nhdr)*>(p);
      const uint8_t* name = p + sizeof(ElfW(Nhdr));
      const uint8_t* desc = name + ((note->n_namesz + 3) & ~3u);
      const uint8_t* next = desc + ((note->n_descsz + 3) & ~3u);
      // A note that claims to run past its segment ends the walk before its contents are read.
      if (next > end) break;
      if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 &&
          std::memcmp(name, "GNU", 4) == 0)
        return {desc, desc + note->n_descsz};
      p = next;
    }
  }
  return {};
}

}  // namespace

std::vector<LoadedModule> loaded_modules() {
  std::vector<LoadedModule> out;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        auto& list = *static_cast<std::vector<LoadedModule>*>(data);
        // These start values make a module without a PT_LOAD segment fail the hi <= lo test below
        // and be skipped. Returning 0 keeps the iteration going.
        uint64_t lo = UINT64_MAX, hi = 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const auto& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD) continue;
          lo = std::min<uint64_t>(lo, info->dlpi_addr + ph.p_vaddr);
          hi = std::max<uint64_t>(hi, info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
        }
        if (hi <= lo) return 0;
        LoadedModule m;
        m.path = info->dlpi_name ? info->dlpi_name : "";
        // The loader lists the main program first and without a name, so its path comes from
        // /proc. readlink adds no ending zero, hence the explicit length.
        if (m.path.empty() && list.empty()) {
          char exe[4096];
          ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
          if (n > 0) m.path.assign(exe, size_t(n));
        }
        if (m.path.empty()) return 0;  // the vDSO has no file
        m.base = lo;
        m.size = hi - lo;
        m.build_id = build_id_of(info);
        list.push_back(std::move(m));
        return 0;
      },
      &out);
  return out;
}

std::vector<uint64_t> current_stack(size_t max_frames) {
  std::vector<void*> frames(max_frames);
  int n = backtrace(frames.data(), static_cast<int>(frames.size()));
  std::vector<uint64_t> out;
  for (int i = 0; i < n; ++i) out.push_back(reinterpret_cast<uint64_t>(frames[i]));
  return out;
}

}  // namespace tovemark::platform
