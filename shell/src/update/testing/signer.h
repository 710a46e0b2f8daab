// Test helpers of the update folder: a scratch folder and minisign keys made by Debian's
// `minisign` tool, fresh for every test that asks.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <sodium.h>

namespace tovemark::update::testing {

inline std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_file(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string quote(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

class ScratchDir {
 public:
  ScratchDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("tovemark-update-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// One key pair; sign() returns the manifest's form of a signature (base64 of the file).
class Signer {
 public:
  Signer() {
    pub_ = dir_.path() / "key.pub";
    sec_ = dir_.path() / "key.sec";
    run("minisign -G -W -f -p " + quote(pub_) + " -s " + quote(sec_));
  }
  // The base64 of the public-key file, as the build setting holds it.
  std::string public_key() const { return base64(read_file(pub_)); }
  // The signature file itself.
  std::string signature_file(std::string_view data, bool legacy = false,
                             const std::string& comment = "tovemark test") const {
    auto msg = dir_.path() / ("msg" + std::to_string(counter_++));
    write_file(msg, data);
    auto sig = msg;
    sig += ".minisig";
    run("minisign -S -q " + std::string(legacy ? "-l " : "") + "-s " + quote(sec_) + " -m " +
        quote(msg) + " -x " + quote(sig) + " -t '" + comment + "'");
    return read_file(sig);
  }
  std::string sign(std::string_view data, bool legacy = false) const {
    return base64(signature_file(data, legacy));
  }

 private:
  static void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1 </dev/null").c_str()) != 0)
      throw std::runtime_error("failed: " + command);
  }
  ScratchDir dir_;
  std::filesystem::path pub_, sec_;
  mutable int counter_ = 0;
};

inline std::vector<uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

}  // namespace tovemark::update::testing
