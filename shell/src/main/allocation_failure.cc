// Allocation failure: the global allocation functions are replaced so the message can
// name the size that failed.
#include "main/allocation_failure.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/system.h"

namespace tovemark {

namespace {

// While false, a failed allocation follows the standard new-handler and bad_alloc path.
std::atomic<bool> installed{false};

[[noreturn]] void allocation_failed(size_t size) {
  // No allocation here: format into a stack buffer and write it directly.
  char buf[64];
  // The longest text, with a 20-digit size, takes 55 characters and fits. The clamp below is
  // needed because snprintf returns the untruncated length.
  int n = std::snprintf(buf, sizeof buf, "memory allocation of %zu bytes failed\n", size);
  if (n > 0) platform::write_to_stderr({buf, size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1});
  // Ends at once: no crash handler runs, so no report and no dump are made.
  std::signal(SIGABRT, SIG_DFL);
  std::abort();
}

// malloc(0) may return null, which would look like a failure, so 0 becomes 1. Without the
// installed flag, each failure calls the new-handler and tries again, until memory is found or
// something throws.
void* allocate(size_t size) {
  if (size == 0) size = 1;
  for (;;) {
    if (void* p = std::malloc(size)) return p;
    if (installed) allocation_failed(size);
    std::new_handler h = std::get_new_handler();
    if (!h) throw std::bad_alloc();
    h();
  }
}

void* allocate_aligned(size_t size, std::align_val_t align) {
  if (size == 0) size = 1;
  // posix_memalign wants a multiple of the pointer size: an alignment of 4 becomes 8 on a 64-bit
  // system.
  size_t a = std::max(size_t(align), sizeof(void*));
  for (;;) {
    void* p = nullptr;
    if (posix_memalign(&p, a, size) == 0) return p;
    if (installed) allocation_failed(size);
    std::new_handler h = std::get_new_handler();
    if (!h) throw std::bad_alloc();
    h();
  }
}

}  // namespace

std::string out_of_memory_message(size_t size) {
  return "memory allocation of " + std::to_string(size) + " bytes failed";
}

// Nothing sets it back.
void install_out_of_memory_handler() { installed = true; }

}  // namespace tovemark

void* operator new(size_t size) { return tovemark::allocate(size); }
void* operator new[](size_t size) { return tovemark::allocate(size); }
// Null is returned only while the handler is not installed; afterwards a failure ends the process
// here too.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return tovemark::allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  try {
    return tovemark::allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(size_t size, std::align_val_t a) { return tovemark::allocate_aligned(size, a); }
void* operator new[](size_t size, std::align_val_t a) {
  return tovemark::allocate_aligned(size, a);
}
// malloc and posix_memalign memory both go back through free, so every form ignores size and
// alignment. Allocation and release have to be replaced together.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
