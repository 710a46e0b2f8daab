/*
 * Serialises a process snapshot into one in-memory string laid out as a minidump. The header and a
 * zeroed directory come first, then the raw data (stacks, contexts, names, build ids), then the
 * streams, whose records point back at that data by offset. The helpers append to one shared
 * Writer and return the place they wrote to, so a piece has to be written before the record that
 * refers to it. Closing a stream fills the next directory slot, so the directory lists the streams
 * in the order they are written.
 */
#include "crash/minidump.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/utf8.h"

namespace tovemark::crash {

namespace {

constexpr uint32_t kSignature = 0x504d444d;  // "MDMP"
constexpr uint32_t kVersion = 0xa793;
constexpr uint32_t kContextAmd64 = 0x00100000;
constexpr uint32_t kContextFull =
    kContextAmd64 | 0x1 | 0x2 | 0x4 | 0x8;  // control, integer, segments, fp
constexpr size_t kContextSize = 1232;
constexpr uint16_t kArchAmd64 = 9;
constexpr uint32_t kPlatformLinux = 0x8201;
constexpr uint32_t kCvElfBuildId = 0x4270454c;  // "LEpB"

// Little-endian appender with patching.
class Writer {
 public:
  size_t size() const { return out_.size(); }
  std::string take() { return std::move(out_); }
  void u8(uint8_t v) { out_.push_back(char(v)); }
  void u16(uint16_t v) { raw(&v, 2); }
  void u32(uint32_t v) { raw(&v, 4); }
  void u64(uint64_t v) { raw(&v, 8); }
  void raw(const void* p, size_t n) { out_.append(static_cast<const char*>(p), n); }
  void zeros(size_t n) { out_.append(n, '\0'); }
  // Pads with zeros up to the next multiple of `a`: a size of 13 with a = 8 grows to 16, a size of
  // 16 stays.
  void align(size_t a) {
    while (out_.size() % a) out_.push_back('\0');
  }
  // Overwrites bytes that were already appended. The four bytes at `at` must exist, since memcpy
  // does not grow the string.
  void put32(size_t at, uint32_t v) { std::memcpy(out_.data() + at, &v, 4); }

 private:
  std::string out_;
};

// Size before offset, the order in which the records store it. The zero default means "no data"
// and is what the exception stream carries without a crash.
struct Location {
  uint32_t size = 0, rva = 0;
};

Location blob(Writer& w, const void* p, size_t n) {
  // Align before the offset is taken, so that rva names the first data byte and not the padding.
  w.align(8);
  Location l{uint32_t(n), uint32_t(w.size())};
  w.raw(p, n);
  return l;
}

// MINIDUMP_STRING: byte length, UTF-16LE text, a zero terminator.
uint32_t string16(Writer& w, const std::string& utf8) {
  std::u16string text;
  for (size_t i = 0; i < utf8.size();) {
    // A sequence that does not decode becomes U+FFFD. The loop has no increment, so the failure
    // branch must step over the bad bytes itself or it would never end.
    char32_t cp = 0xFFFD;
    if (auto next = platform::utf8_next(utf8, i))
      cp = *next;
    else
      i += platform::utf8_step(utf8, i).length;
    // Beyond 16 bits a surrogate pair is needed: U+1F600 leaves 0xF600, whose upper bits 0x3D give
    // 0xD83D and whose low ten bits 0x200 give 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      text.push_back(char16_t(0xD800 + (cp >> 10)));
      text.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      text.push_back(char16_t(cp));
    }
  }
  w.align(4);
  uint32_t rva = uint32_t(w.size());
  // The length is in bytes and leaves out the terminator: "abc" stores 6, followed by four 16-bit
  // units.
  w.u32(uint32_t(text.size() * 2));
  for (char16_t ch : text) w.u16(uint16_t(ch));
  w.u16(0);
  return rva;
}

// CONTEXT_AMD64, 1232 bytes.
Location context(Writer& w, const platform::Registers& r) {
  std::vector<uint8_t> c(kContextSize, 0);
  auto put16 = [&](size_t at, uint16_t v) { std::memcpy(c.data() + at, &v, 2); };
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(c.data() + at, &v, 4); };
  auto put64 = [&](size_t at, uint64_t v) { std::memcpy(c.data() + at, &v, 8); };
  // Without floating-point state its flag is cleared, so a reader does not take the zeros at 256
  // for register values.
  put32(48, r.has_fp ? kContextFull : (kContextFull & ~0x8u));
  uint32_t mxcsr = 0;
  // MXCSR sits at byte 24 of the FXSAVE image. The context holds it twice, here and inside the
  // copy at 256.
  if (r.has_fp) std::memcpy(&mxcsr, r.fxsave + 24, 4);
  put32(52, mxcsr);
  put16(56, r.cs), put16(58, r.ds), put16(60, r.es), put16(62, r.fs), put16(64, r.gs),
      put16(66, r.ss);
  put32(68, uint32_t(r.eflags));
  // The order matters, because the index gives the offset: rsp is number 4 and lands at 152, r15
  // lands at 240, just before rip at 248.
  const uint64_t gp[] = {r.rax, r.rcx, r.rdx, r.rbx, r.rsp, r.rbp, r.rsi, r.rdi,
                         r.r8,  r.r9,  r.r10, r.r11, r.r12, r.r13, r.r14, r.r15};
  for (size_t i = 0; i < 16; ++i) put64(120 + i * 8, gp[i]);
  put64(248, r.rip);
  if (r.has_fp) std::memcpy(c.data() + 256, r.fxsave, 512);
  return blob(w, c.data(), c.size());
}

struct Memory {
  uint64_t start;
  Location where;
};

}  // namespace

std::string write_minidump(const platform::ProcessSnapshot& s, uint32_t timestamp) {
  Writer w;
  // Must equal the number of stream() calls below. The directory is reserved once, 9 * 12 = 108
  // bytes after the 32-byte header, and a further entry would overwrite the data behind it.
  constexpr uint32_t kStreams = 9;
  w.u32(kSignature);
  w.u32(kVersion);
  w.u32(kStreams);
  w.u32(32);  // the directory follows the header
  w.u32(0);
  w.u32(timestamp);
  w.u64(0);
  size_t directory = w.size();
  w.zeros(kStreams * 12);
  uint32_t written = 0;
  // Call it right after the last byte of a stream and before the next align(), since the size is
  // whatever was appended since `start`.
  auto stream = [&](uint32_t type, size_t start) {
    size_t at = directory + written * 12;
    w.put32(at, type);
    w.put32(at + 4, uint32_t(w.size() - start));
    w.put32(at + 8, uint32_t(start));
    ++written;
  };

  // Data first: stacks, contexts, names, build ids.
  std::vector<Memory> memory;
  std::vector<Location> stacks, contexts;
  // Stacks and contexts get an entry for each thread, even for an empty stack, because the thread
  // list looks them up by index. The memory list leaves empty stacks out.
  for (const auto& t : s.threads) {
    Location stack = blob(w, t.stack.data(), t.stack.size());
    stacks.push_back(stack);
    if (!t.stack.empty()) memory.push_back({t.stack_start, stack});
    contexts.push_back(context(w, t.registers));
  }
  // Without the magic the crash block is ignored. The exception stream is still written, filled
  // with zeros, which keeps the stream count fixed.
  bool crashed = s.crash.magic == platform::kCrashBlockMagic;
  Location crash_context;
  if (crashed) crash_context = context(w, s.crash.registers);
  std::vector<uint32_t> names;
  std::vector<Location> cv;
  for (const auto& m : s.modules) {
    names.push_back(string16(w, m.path));
    // A module without a build id still gets the four signature bytes, so `cv` stays in step with
    // the modules.
    std::vector<uint8_t> rec(4 + m.build_id.size());
    std::memcpy(rec.data(), &kCvElfBuildId, 4);
    if (!m.build_id.empty()) std::memcpy(rec.data() + 4, m.build_id.data(), m.build_id.size());
    cv.push_back(blob(w, rec.data(), rec.size()));
  }
  // Written before the first stream opens, as a string appended inside a stream would become part
  // of it.
  uint32_t csd = string16(w, s.os_release + " " + s.os_version);

  // Thread list.
  w.align(8);
  size_t start = w.size();
  w.u32(uint32_t(s.threads.size()));
  for (size_t i = 0; i < s.threads.size(); ++i) {
    w.u32(s.threads[i].tid);
    w.u32(0), w.u32(0), w.u32(0);  // suspend count, priority class, priority
    w.u64(0);                      // TEB
    w.u64(s.threads[i].stack_start);
    w.u32(stacks[i].size), w.u32(stacks[i].rva);
    w.u32(contexts[i].size), w.u32(contexts[i].rva);
  }
  stream(kThreadListStream, start);

  // Module list (108 bytes each, packed).
  w.align(8);
  start = w.size();
  w.u32(uint32_t(s.modules.size()));
  for (size_t i = 0; i < s.modules.size(); ++i) {
    const auto& m = s.modules[i];
    w.u64(m.base);
    w.u32(uint32_t(m.size));
    w.u32(0), w.u32(0);  // checksum, time stamp
    w.u32(names[i]);
    // These 52 bytes put the build id location at offset 76 of the record.
    w.zeros(13 * 4);  // VS_FIXEDFILEINFO
    w.u32(cv[i].size), w.u32(cv[i].rva);
    w.u32(0), w.u32(0);  // misc record
    w.u64(0), w.u64(0);
  }
  stream(kModuleListStream, start);

  // Memory list: the stacks.
  w.align(8);
  start = w.size();
  w.u32(uint32_t(memory.size()));
  for (const auto& m : memory) w.u64(m.start), w.u32(m.where.size), w.u32(m.where.rva);
  stream(kMemoryListStream, start);

  // Exception: on Linux the code is the signal number and the flags its si_code.
  w.align(8);
  start = w.size();
  w.u32(crashed ? s.crash.tid : 0);
  w.u32(0);
  w.u32(crashed ? uint32_t(s.crash.signal) : 0);
  w.u32(crashed ? uint32_t(s.crash.code) : 0);
  w.u64(0);
  w.u64(crashed ? s.crash.fault_address : 0);
  w.u32(0), w.u32(0);
  w.zeros(15 * 8);
  w.u32(crash_context.size), w.u32(crash_context.rva);
  stream(kExceptionStream, start);

  // System info.
  w.align(8);
  start = w.size();
  w.u16(kArchAmd64);
  w.u16(uint16_t((s.cpu_version >> 8) & 0xF));
  // Model in the high byte, stepping in the low one: 0x906EA gives family 6 above and 0x0E0A here.
  w.u16(uint16_t(((s.cpu_version >> 4) & 0xF) << 8 | (s.cpu_version & 0xF)));
  // The field is one byte, so the count is capped; 256 would wrap to 0.
  w.u8(uint8_t(std::min<uint32_t>(s.cpu_count, 255)));
  w.u8(1);  // workstation
  unsigned major = 0, minor = 0, build = 0;
  // Parts that do not parse keep their zero: "6.1.0-18-amd64" gives 6, 1, 0 and "6.1-rc" gives 6,
  // 1, 0 as well.
  std::sscanf(s.os_release.c_str(), "%u.%u.%u", &major, &minor, &build);
  w.u32(major), w.u32(minor), w.u32(build);
  w.u32(kPlatformLinux);
  w.u32(csd);
  w.u16(0), w.u16(0);
  w.u32(s.cpu_vendor[0]), w.u32(s.cpu_vendor[1]), w.u32(s.cpu_vendor[2]);
  w.u32(s.cpu_version), w.u32(s.cpu_features), w.u32(0);
  stream(kSystemInfoStream, start);

  // Misc info: the process id.
  w.align(8);
  start = w.size();
  w.u32(24), w.u32(1), w.u32(s.pid), w.u32(0), w.u32(0), w.u32(0);
  stream(kMiscInfoStream, start);

  // Memory map.
  w.align(8);
  start = w.size();
  // Header size, entry size and count. The 48 must match the bytes each pass of the loop writes.
  w.u32(16), w.u32(48), w.u64(s.mappings.size());
  for (const auto& m : s.mappings) {
    uint32_t protect = !m.read     ? 0x01                      // no access
                       : m.execute ? (m.write ? 0x40 : 0x20)   // execute read(write)
                                   : (m.write ? 0x04 : 0x02);  // read(write)
    // Memory without a path or with a bracketed name such as "[stack]" takes the first type. A
    // file mapping takes the second only when it is executable and starts at file offset 0,
    // otherwise the third.
    uint32_t type = m.path.empty() || m.path[0] == '[' ? 0x20000
                    : m.offset == 0 && m.execute       ? 0x1000000
                                                       : 0x40000;
    w.u64(m.start), w.u64(m.start), w.u32(protect), w.u32(0), w.u64(m.end - m.start);
    w.u32(0x1000), w.u32(protect), w.u32(type), w.u32(0);  // committed
  }
  stream(kMemoryInfoListStream, start);

  w.align(8);
  start = w.size();
  w.raw(s.maps_text.data(), s.maps_text.size());
  stream(kLinuxMaps, start);
  w.align(8);
  start = w.size();
  w.raw(s.status_text.data(), s.status_text.size());
  stream(kLinuxProcStatus, start);
  return w.take();
}

}  // namespace tovemark::crash
