// Builds ZIP archives in memory for the tests (libzip).
#pragma once

#include <zip.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tovemark::update::testing {

// A name ending in "/" makes a folder, whose data is ignored. The name must not be empty, because
// its last character is read.
struct ZipEntry {
  std::string name;
  std::string data;
  uint32_t unix_mode = 0100755;  // a regular file; 0120777 makes a link
  bool store = false;            // no compression
};

inline std::string make_zip(const std::vector<ZipEntry>& entries) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &err);
  // The archive takes over one reference to the buffer and drops it on closing; this second one
  // keeps the finished bytes readable afterwards.
  zip_source_keep(out);
  zip_t* z = zip_open_from_source(out, ZIP_TRUNCATE, &err);
  if (!z) throw std::runtime_error("zip_open_from_source");
  for (const auto& e : entries) {
    // libzip does not copy the data here, so the entries must live until zip_close has written
    // them.
    zip_source_t* src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
    zip_int64_t i = e.name.back() == '/' ? zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_UTF_8)
                                         : zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (i < 0) throw std::runtime_error(std::string("zip add: ") + zip_strerror(z));
    // A folder entry never takes over src, so it is freed here; zip_file_add owns it after
    // success.
    if (e.name.back() == '/') zip_source_free(src);
    // Unix modes sit in the upper 16 bits of the external attributes.
    zip_file_set_external_attributes(z, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, e.unix_mode << 16);
    if (e.store) zip_set_file_compression(z, zip_uint64_t(i), ZIP_CM_STORE, 0);
  }
  if (zip_close(z) != 0) throw std::runtime_error("zip_close");
  // The archive is complete only after zip_close, so its size is measured now, by seeking to the
  // end.
  zip_source_open(out);
  zip_source_seek(out, 0, SEEK_END);
  zip_int64_t size = zip_source_tell(out);
  zip_source_seek(out, 0, SEEK_SET);
  std::string bytes(size_t(size), '\0');
  zip_source_read(out, bytes.data(), zip_uint64_t(size));
  zip_source_close(out);
  zip_source_free(out);
  return bytes;
}

}  // namespace tovemark::update::testing
