// Plain file operations on local paths for the services that write outside the page's
// scope (update packages in the temporary folder). Errors are the system's message.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"

namespace tovemark::platform {

// Creates one folder, private to the user. False (and no error) when the name is taken.
Result<bool> create_new_folder(const std::filesystem::path& path);
// Creates the folders of `path` that are missing (private to the user).
Status create_folders(const std::filesystem::path& path);
// Creates a file that must not exist yet (a link in its place is not followed), writes
// `bytes`, and closes it. `executable`: the user may run it.
Status write_new_file(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                      bool executable);
// The names in a folder, in the order the file system lists them ("." and ".." left out).
Result<std::vector<std::string>> list_folder(const std::filesystem::path& path);
// An environment variable of this process, when set.
std::optional<std::string> environment_variable(const char* name);

}  // namespace tovemark::platform
