/*
 * Takes the bytes of an update package to a started installer. `install` recognises the package by
 * its first bytes, makes a new folder for it, writes the installer there or unpacks the archive,
 * builds the command line and starts it. Only after a successful start does it run the pre-exit
 * action and end the process; a failure before that removes the folder and returns the error. The
 * quoting functions serve two different readers: an executable's own command line, and a property
 * value inside the command line of msiexec.
 */
#include "update/install.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/files.h"
#include "platform/system.h"
#include "platform/text.h"

namespace tovemark::update {

namespace fs = std::filesystem;

namespace {

// The size is compared first, so a package shorter than the prefix gives false and is not read
// past its end.
bool starts_with(std::span<const uint8_t> b, std::initializer_list<uint8_t> prefix) {
  return b.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), b.begin());
}

bool has_blank_or_quote(std::string_view s) {
  return s.find_first_of(" \t\"") != std::string_view::npos;
}

// Backslashes that come right before a double quote, or before the end when the text is
// then enclosed in quotes, are doubled so they stay backslashes.
std::string double_backslashes_before_quotes(std::string_view arg) {
  std::string out;
  // Counts backslashes not yet written, since how many to write depends on the character after
  // them. For `a\"b` the run of 1 is followed by a quote and becomes 2, giving `a\\"b`; in `a\b`
  // it stays 1.
  size_t run = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++run;
      continue;
    }
    out.append(c == '"' ? run * 2 : run, '\\');
    run = 0;
    out += c;
  }
  out.append(run * 2, '\\');
  return out;
}

// The search goes on behind the inserted text. Without that step, replacing one quote by four
// would find its own output again and never end.
std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
    s.replace(at, from.size(), to);
  return s;
}

// Passive leaves the switch and takes the last return, which therefore also serves a value outside
// the enum.
std::vector<std::string> mode_switches(InstallerKind kind, InstallMode mode) {
  bool exe = kind == InstallerKind::Executable;
  switch (mode) {
    case InstallMode::BasicUi:
      return exe ? std::vector<std::string>{} : std::vector<std::string>{"/qb+"};
    case InstallMode::Quiet:
      return exe ? std::vector<std::string>{"/S", "/R"} : std::vector<std::string>{"/quiet"};
    case InstallMode::Passive:
      break;
  }
  return exe ? std::vector<std::string>{"/P", "/R"} : std::vector<std::string>{"/passive"};
}

// A ZIP entry name as a relative path below the folder; nothing when it would leave it.
std::optional<fs::path> safe_entry_path(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  if (name[0] == '/' || name[0] == '\\') return std::nullopt;
  // This also catches "C:evil.exe", which has no separator and so passes the check for a leading
  // slash.
  if (name.size() >= 2 && name[1] == ':') return std::nullopt;  // a drive ("C:")
  fs::path out;
  size_t start = 0;
  // Both kinds of slash separate parts, on every platform. `<=` lets a name that ends in a
  // separator run one more round with an empty part, which is skipped: "a/./b\" gives a/b.
  while (start <= name.size()) {
    size_t sep = name.find_first_of("/\\", start);
    std::string_view part = name.substr(start, sep == std::string_view::npos ? sep : sep - start);
    // Refused wherever it stands, even in "a/../b", which would stay inside; no part has to be
    // resolved against the ones before it.
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") out /= std::string(part);
    if (sep == std::string_view::npos) break;
    start = sep + 1;
  }
  // Names such as "." or "./" leave no part and would mean the update folder itself.
  if (out.empty()) return std::nullopt;
  return out;
}

constexpr uint32_t kUnixTypeMask = 0170000;  // the file-type bits of a Unix mode
constexpr uint32_t kUnixSymlink = 0120000;

// Closes without writing anything back; the archive is only read.
struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};

std::string zip_message(zip_t* z) { return zip_error_strerror(zip_get_error(z)); }

}  // namespace

// The length is tested before the bytes are indexed. "PK" alone does not make a ZIP: bytes three
// and four must form one of the listed pairs, so "PK" followed by 1 and 2 is refused.
Result<PackageKind> recognise_package(std::span<const uint8_t> b) {
  if (b.size() >= 4 && b[0] == 'P' && b[1] == 'K' &&
      ((b[2] == 3 && b[3] == 4) || (b[2] == 5 && b[3] == 6) || (b[2] == 7 && b[3] == 8)))
    return PackageKind::Zip;
  if (starts_with(b, {0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04})) return PackageKind::Zip;
  if (starts_with(b, {'M', 'Z'})) return PackageKind::Executable;
  if (starts_with(b, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}))
    return PackageKind::MsiPackage;
  return Error{"invalid updater binary format"};
}

// Nothing is quoted here. An item containing blanks must already carry its quotes, or it would
// fall apart in the joined text.
std::string InstallerCommand::parameters() const {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) out += (i ? " " : "") + args[i];
  return out;
}

std::vector<std::string> forwarded_args(const std::vector<std::string>& program_args) {
  std::vector<std::string> out;
  for (size_t i = 1; i < program_args.size(); ++i) {
    if (platform::istarts_with(program_args[i], "tovemark://")) continue;
    out.push_back(program_args[i]);
  }
  return out;
}

std::string quote_windows_arg(std::string_view arg) {
  // An empty argument has to be quoted, or it would vanish from the command line and shift those
  // after it.
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos)
    return std::string(arg);
  std::string out = "\"";
  size_t run = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++run;
      continue;
    }
    // Before a quote, n backslashes become 2n+1: the pairs stand for the n themselves and the odd
    // one escapes the quote. `a\"b` becomes `"a\\\"b"`.
    out.append(c == '"' ? run * 2 + 1 : run, '\\');
    run = 0;
    out += c;
  }
  // A run at the end stands before the closing quote, so it is doubled to keep that quote a
  // delimiter: `C:\dir x\` becomes `"C:\dir x\\"`.
  out.append(run * 2, '\\');
  return out + "\"";
}

// The result stands inside the quoted value of LAUNCHAPPARGS, where two quotes mean one. Enclosing
// quotes are therefore written twice, and a quote within the argument four times, which leaves the
// program a doubled quote to read.
std::string escape_launch_app_arg(std::string_view arg) {
  if (arg.empty()) return "\"\"\"\"";
  if (!has_blank_or_quote(arg)) return std::string(arg);
  std::string s = replace_all(double_backslashes_before_quotes(arg), "\"", "\"\"\"\"");
  size_t eq = s.find('=');
  // For an option with a value only the value is enclosed: `--flag=x y` becomes `--flag=""x y""`.
  // `-x y` has no equals sign and is enclosed whole.
  if (s[0] == '-' && eq != std::string::npos)
    return s.substr(0, eq) + "=\"\"" + s.substr(eq + 1) + "\"\"";
  return "\"\"" + s + "\"\"";
}

InstallerCommand installer_command(InstallerKind kind, const fs::path& installer,
                                   const InstallOptions& options,
                                   const std::optional<std::string>& systemroot) {
  InstallerCommand cmd;
  std::vector<std::string> own = forwarded_args(options.program_args);
  if (kind == InstallerKind::Executable) {
    cmd.program = installer.string();
    cmd.args = mode_switches(kind, options.mode);
    // The program's arguments follow /ARGS directly, and the installer arguments come after them,
    // unquoted, exactly as configured.
    cmd.args.push_back("/UPDATE");
    cmd.args.push_back("/ARGS");
    for (const auto& a : own) cmd.args.push_back(quote_windows_arg(a));
    cmd.args.insert(cmd.args.end(), options.installer_args.begin(), options.installer_args.end());
    return cmd;
  }
  // Without a system root the bare name is used, and finding msiexec is left to whoever starts the
  // command.
  cmd.program = systemroot ? *systemroot + "\\System32\\msiexec.exe" : "msiexec.exe";
  cmd.args = {"/i", "\"" + installer.string() + "\""};
  for (auto& s : mode_switches(kind, options.mode)) cmd.args.push_back(s);
  cmd.args.push_back("/promptrestart");
  cmd.args.insert(cmd.args.end(), options.installer_args.begin(), options.installer_args.end());
  cmd.args.push_back("AUTOLAUNCHAPP=True");
  std::string joined;
  for (size_t i = 0; i < own.size(); ++i) joined += (i ? " " : "") + escape_launch_app_arg(own[i]);
  // The property is written even with nothing to forward, then as LAUNCHAPPARGS="".
  cmd.args.push_back("LAUNCHAPPARGS=\"" + joined + "\"");
  return cmd;
}

std::string random_suffix() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  while (out.size() < 6) {
    uint32_t r = platform::random_u32();
    // 4294967295 % 62 is 3, so draws from 4294967292 up are thrown away. What remains is a
    // multiple of 62, which gives every character the same number of draws.
    if (r < 0xFFFFFFFFu - 0xFFFFFFFFu % 62) out += kChars[r % 62];  // no bias
  }
  return out;
}

// Creating the folder is itself the test for a free name: false means the name is taken and leads
// to another draw, while an error ends the search at once.
Result<fs::path> make_update_folder(const fs::path& parent, const InstallOptions& options,
                                    const std::function<std::string()>& random) {
  const std::string prefix = options.product_name + "-" + options.version + "-updater-";
  for (uint64_t attempt = 0; attempt < (uint64_t(1) << 31); ++attempt) {
    fs::path candidate = parent / (prefix + random());
    auto made = platform::create_new_folder(candidate);
    if (!made) return Error{made.error()};
    if (*made) return candidate;
  }
  return Error{"too many temporary files exist"};
}

Result<Installer> unpack_zip(std::span<const uint8_t> bytes, const fs::path& folder) {
  zip_error_t err;
  zip_error_init(&err);
  // The 0 tells libzip not to free the buffer. It reads from the caller's bytes, which must stay
  // valid as long as `archive` is in use.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  if (!src) {
    std::string m = zip_error_strerror(&err);
    zip_error_fini(&err);
    return Error{m};
  }
  std::unique_ptr<zip_t, ZipCloser> archive(
      zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err));
  // A successful open hands `src` to the archive. After a failed one it still belongs to this
  // function and must be freed here.
  if (!archive) {
    zip_source_free(src);
    std::string m = zip_error_strerror(&err);
    zip_error_fini(&err);
    return Error{m};
  }
  zip_error_fini(&err);
  zip_t* z = archive.get();

  zip_int64_t count = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, zip_uint64_t(i), 0, &st) != 0) return Error{zip_message(z)};
    // An entry without a name becomes "", which `safe_entry_path` refuses; `name.back()` below
    // relies on that.
    std::string name = (st.valid & ZIP_STAT_NAME) && st.name ? st.name : "";
    auto rel = safe_entry_path(name);
    if (!rel) return Error{"the archive entry `" + name + "` would lie outside the update folder"};
    // For entries made on Unix the upper 16 bits hold the file mode. 0120777 masked with the type
    // bits gives 0120000, a link.
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(z, zip_uint64_t(i), 0, &opsys, &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & kUnixTypeMask) == kUnixSymlink)
      return Error{"the archive entry `" + name + "` is a link, which is not supported"};
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
      return Error{"the archive entry `" + name + "` is encrypted, which is not supported"};
    if ((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0))
      return Error{"the archive entry `" + name + "` uses an unsupported compression method"};

    fs::path target = folder / *rel;
    bool is_folder = name.back() == '/' || name.back() == '\\';
    // An archive may hold "sub/setup.msi" without an entry for "sub/", so the parent folder is
    // made for each file.
    if (auto s = platform::create_folders(is_folder ? target : target.parent_path()); !s)
      return Error{s.error()};
    if (is_folder) continue;

    zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0);
    if (!f) return Error{zip_message(z)};
    // The entry is read to its end before the file is created, so a read error leaves no partly
    // written file.
    std::vector<uint8_t> data;
    uint8_t buf[65536];
    for (;;) {
      zip_int64_t n = zip_fread(f, buf, sizeof buf);
      if (n < 0) {
        std::string m = zip_error_strerror(zip_file_get_error(f));
        zip_fclose(f);
        return Error{m};
      }
      if (n == 0) break;
      data.insert(data.end(), buf, buf + n);
    }
    zip_fclose(f);
    if (auto s = platform::write_new_file(target, data, true); !s) return Error{s.error()};
  }

  // The folder's listing decides here, not the order in the archive. Subfolders are not searched,
  // and the extension must be in lower case.
  auto names = platform::list_directory(folder);
  if (!names) return Error{names.error()};
  for (const auto& n : *names) {
    auto ext = fs::path(n).extension();
    if (ext == ".exe") return Installer{InstallerKind::Executable, folder / n};
    if (ext == ".msi") return Installer{InstallerKind::MsiPackage, folder / n};
  }
  return Error{"binary for the current target not found in the archive"};
}

Status install(std::span<const uint8_t> bytes, const InstallOptions& options,
               const InstallSystem& system) {
  // Done before the folder is made, so an unknown format leaves nothing on disk.
  auto kind = recognise_package(bytes);
  if (!kind) return kind.status();
  auto folder = make_update_folder(system.temp_folder, options, system.random_suffix);
  if (!folder) return folder.status();
  // The folder goes again unless the installer has started from it.
  struct Leftover {
    std::string path;
    ~Leftover() {
      if (!path.empty()) (void)platform::remove_tree(path);
    }
  } leftover{folder->string()};

  Installer installer;
  if (*kind == PackageKind::Zip) {
    auto unpacked = unpack_zip(bytes, *folder);
    if (!unpacked) return unpacked.status();
    installer = *unpacked;
  } else {
    bool exe = *kind == PackageKind::Executable;
    installer.kind = exe ? InstallerKind::Executable : InstallerKind::MsiPackage;
    installer.path = *folder / (options.product_name + "-" + options.version + "-installer" +
                                (exe ? ".exe" : ".msi"));
    if (auto s = platform::write_new_file(installer.path, bytes, true); !s) return s;
  }

  InstallerCommand command =
      installer_command(installer.kind, installer.path, options, system.systemroot);
  // Started before the page's resources go, so a launch that fails leaves all as it was.
  if (auto s = system.start(command); !s)
    return Status::fail("failed to start the installer " + command.program + ": " + s.error());
  // An empty path tells `leftover` to keep the folder: the installer now runs from it. It has to
  // be cleared before `exit`, which returns in tests and would otherwise let the destructor delete
  // the folder.
  leftover.path.clear();
  system.pre_exit();
  system.exit();
  return Status::ok();
}

}  // namespace tovemark::update
