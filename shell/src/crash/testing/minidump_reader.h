// Reads back what the tests need of a minidump: its streams, the module names and the
// exception's thread and code.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovemark::crash::testing {

struct DumpView {
  std::map<uint32_t, std::string> streams;
  std::vector<std::string> module_names;  // UTF-8 (ASCII paths)
  std::vector<uint32_t> thread_ids;
  uint32_t exception_thread = 0, exception_code = 0;
  uint64_t exception_rip = 0;
};

// Gives nothing for a wrong signature, a stream outside the file or a module name outside it.
// Missing thread or exception data only leaves empty or zero fields.
inline std::optional<DumpView> read_dump(const std::string& d) {
  auto u32 = [&](size_t at) -> std::optional<uint32_t> {
    if (at + 4 > d.size()) return std::nullopt;
    uint32_t v;
    std::memcpy(&v, d.data() + at, 4);
    return v;
  };
  if (d.size() < 32 || d.compare(0, 4, "MDMP") != 0) return std::nullopt;
  DumpView v;
  // Dereferencing is fine here: the 32-byte check above covers both offsets.
  uint32_t count = *u32(8), dir = *u32(12);
  for (uint32_t i = 0; i < count; ++i) {
    auto type = u32(dir + i * 12), size = u32(dir + i * 12 + 4), rva = u32(dir + i * 12 + 8);
    if (!type || !size || !rva || *rva + uint64_t(*size) > d.size()) return std::nullopt;
    // A repeated stream type keeps the last one.
    v.streams[*type] = d.substr(*rva, *size);
  }
  auto stream_u32 = [](const std::string& s, size_t at) {
    uint32_t x = 0;
    if (at + 4 <= s.size()) std::memcpy(&x, s.data() + at, 4);
    return x;
  };
  // operator[] adds an empty entry when the stream is absent, which then reads as a count of 0.
  const std::string& modules = v.streams[4];
  for (uint32_t i = 0, n = stream_u32(modules, 0); i < n; ++i) {
    // Entries of 108 bytes follow the 4-byte count; for i = 1 the name offset is read at 4 + 108 +
    // 20 = 132.
    uint32_t name_rva = stream_u32(modules, 4 + i * 108 + 20);
    auto len = u32(name_rva);
    if (!len || name_rva + 4 + uint64_t(*len) > d.size()) return std::nullopt;
    std::string name;
    // The length is in bytes of UTF-16; the low byte of each unit is kept, so "ab" has length 4
    // and reads k = 0 and 2.
    for (uint32_t k = 0; k < *len; k += 2) name += d[name_rva + 4 + k];
    v.module_names.push_back(name);
  }
  const std::string& threads = v.streams[3];
  for (uint32_t i = 0, n = stream_u32(threads, 0); i < n; ++i)
    v.thread_ids.push_back(stream_u32(threads, 4 + i * 48));
  const std::string& ex = v.streams[6];
  v.exception_thread = stream_u32(ex, 0);
  v.exception_code = stream_u32(ex, 8);
  uint32_t ctx_rva = stream_u32(ex, 164);
  if (ctx_rva && ctx_rva + 256 <= d.size())
    std::memcpy(&v.exception_rip, d.data() + ctx_rva + 248, 8);
  return v;
}

}  // namespace tovemark::crash::testing
