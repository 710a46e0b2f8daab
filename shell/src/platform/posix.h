// POSIX helpers shared by the platform implementations (no windowing system involved).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/result.h"

namespace tovemark::platform {

Result<std::filesystem::path> posix_current_executable();
std::vector<std::string> posix_command_line();
std::string posix_current_directory();
// The XDG folders, and the executable's own folder.
std::optional<std::filesystem::path> posix_known_folder(KnownFolder folder);

// Starts `program` (a bare name is looked up in PATH) in its own session, detached (double
// fork), so it outlives us and is never a zombie of ours. Fails when the program cannot be
// executed.
Status posix_spawn_detached(const std::filesystem::path& program,
                            const std::vector<std::string>& args, const std::filesystem::path& cwd);

// A write to a closed socket or pipe fails with EPIPE instead of ending the process.
void posix_ignore_broken_pipes();

// Flushes the standard streams and ends the process with `code` without exit handlers.
[[noreturn]] void posix_exit_now(int code);

// The part of a platform that POSIX alone answers: folders, the executable, the command line,
// starting processes and exit.
class PosixPlatform : public Platform {
 public:
  std::optional<std::filesystem::path> known_folder(KnownFolder folder) const override {
    return posix_known_folder(folder);
  }
  Result<std::filesystem::path> current_executable() const override {
    return posix_current_executable();
  }
  std::vector<std::string> command_line() const override { return posix_command_line(); }
  std::string current_directory() const override { return posix_current_directory(); }
  Status spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                        const std::filesystem::path& cwd) override {
    return posix_spawn_detached(program, args, cwd);
  }
  void exit_now(int code) override { posix_exit_now(code); }
};

}  // namespace tovemark::platform
