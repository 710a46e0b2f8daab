// Turning a verified update package into a running installer: recognising the package,
// the temporary folder and file names, unpacking a ZIP archive, and the installer's
// command line for each kind and install mode.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace tovemark::update {

enum class PackageKind { Zip, Executable, MsiPackage };
enum class InstallerKind { Executable, MsiPackage };
enum class InstallMode { BasicUi, Quiet, Passive };

// By the first bytes; error "invalid updater binary format".
Result<PackageKind> recognise_package(std::span<const uint8_t> bytes);

struct InstallOptions {
  std::string product_name;  // "Tovemark"
  std::string version;       // the offered version
  InstallMode mode = InstallMode::Passive;
  std::vector<std::string> installer_args;
  std::vector<std::string> program_args;  // this process's command line, program first
};

// The installer to start: `args` are the items of its Windows parameter text, passed as
// an argument vector on this platform.
struct InstallerCommand {
  std::string program;
  std::vector<std::string> args;
  // The items joined by single blanks, as the Windows shell receives them.
  std::string parameters() const;
};

// The program's own arguments handed on to the installer: those after the program path,
// without sign-in links ("tovemark://...", which carry a token).
std::vector<std::string> forwarded_args(const std::vector<std::string>& program_args);
// One argument quoted for a Windows command line (the C run time's parsing rules); left
// as it is when it needs no quotes.
std::string quote_windows_arg(std::string_view arg);
// One argument escaped for the value of the Windows Installer property LAUNCHAPPARGS.
std::string escape_launch_app_arg(std::string_view arg);

InstallerCommand installer_command(InstallerKind kind, const std::filesystem::path& installer,
                                   const InstallOptions& options,
                                   const std::optional<std::string>& systemroot);

// What installing needs of the system.
struct InstallSystem {
  std::filesystem::path temp_folder;
  std::optional<std::string> systemroot;
  std::function<std::string()> random_suffix;  // 6 characters of A-Z, a-z, 0-9
  std::function<Status(const InstallerCommand&)> start;
  std::function<void()> pre_exit;  // releases what the page holds
  std::function<void()> exit;      // ends the process with 0 (returns only in tests)
};

// Six random characters of A-Z, a-z and 0-9 from the system's random source.
std::string random_suffix();

// "<P>-<V>-updater-<random>" in `parent`, new for this call.
Result<std::filesystem::path> make_update_folder(const std::filesystem::path& parent,
                                                 const InstallOptions& options,
                                                 const std::function<std::string()>& random);

struct Installer {
  InstallerKind kind;
  std::filesystem::path path;
};

// Unpacks every entry below `folder` and picks the first top-level ".exe" or ".msi" in
// the folder's listing. Entries that would land outside `folder` (absolute names, "..",
// links) are refused.
Result<Installer> unpack_zip(std::span<const uint8_t> bytes, const std::filesystem::path& folder);

// Writes or unpacks the package, starts its installer, then runs the pre-exit action and
// ends the process. Returns only on failure (or in tests, once `exit` has returned).
Status install(std::span<const uint8_t> bytes, const InstallOptions& options,
               const InstallSystem& system);

}  // namespace tovemark::update
