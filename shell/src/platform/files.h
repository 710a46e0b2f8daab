// Files and folders as the file-system service needs them. Paths are the system's own
// (UTF-8 on this platform). Every failure is the system's message followed by
// " (os error N)" with the system's error number.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "platform/unique_fd.h"

namespace tovemark::platform {

// "No such file or directory (os error 2)"
std::string os_error_text(int code);

struct FileStat {
  bool is_dir = false;
  bool is_symlink = false;
  uint64_t size = 0;
  std::optional<int64_t> mtime_ms, atime_ms, birthtime_ms;
  bool readonly = false;
  uint64_t dev = 0, ino = 0, rdev = 0, blksize = 0, blocks = 0;
  uint32_t mode = 0, uid = 0, gid = 0;
  uint64_t nlink = 0;
};

// The absolute path with every link resolved; the path must exist.
Result<std::string> canonical_path(const std::string& path);
std::string current_directory();
// Entry names in the system's order, without "." and "..".
Result<std::vector<std::string>> list_directory(const std::string& path);

struct OpenFlags {
  bool read = true;
  bool write = false;
  bool append = false;
  bool truncate = false;
  bool create = false;
  bool create_new = false;
};

// An open file. Not thread-safe: callers serialise.
class File {
 public:
  virtual ~File() = default;
  // One read at the current position; 0 at the end.
  virtual Result<size_t> read(uint8_t* buffer, size_t size) = 0;
  // One write; the count the system took.
  virtual Result<size_t> write(const uint8_t* data, size_t size) = 0;
  virtual Status write_all(const uint8_t* data, size_t size) = 0;
  // whence: 0 start, 1 current, 2 end. The new position.
  virtual Result<uint64_t> seek(int64_t offset, int whence) = 0;
  virtual Result<FileStat> stat() = 0;
  virtual Status set_length(uint64_t length) = 0;
  virtual Status close() = 0;
};

// A path reached from the root one component at a time, every link on the way read and
// followed by hand, so that text() is the absolute, link-free path of what was reached. The
// folder that holds the final entry stays open: what is done through the path happens in
// that folder whatever is renamed meanwhile, and a link at the final name is never followed
// (it fails instead), so that what was judged by its text is what is used.
class PinnedPath {
 public:
  // `path` is absolute. A link at the final component is followed when `follow`. Folders
  // from the first missing one on are kept as text; a loop of links, or a ".." that a link
  // leads through a folder that moved meanwhile, fails.
  static Result<PinnedPath> walk(const std::string& path, bool follow);

  const std::string& text() const { return text_; }
  // The entry's own metadata (a link is not followed).
  Result<FileStat> stat() const;
  Result<std::unique_ptr<File>> open(const OpenFlags& flags) const;
  // `recursive`: the missing folders on the way too, and an existing folder is fine.
  Status make_directory(bool recursive) const;
  Status remove_file() const;
  Status remove_empty_directory() const;
  Status remove_tree() const;
  Status rename_to(const PinnedPath& to) const;
  // Copies content and permission bits, replacing an existing target file; fails when both
  // name the same file.
  Status copy_to(const PinnedPath& to) const;

  struct Listed {
    std::string name;
    std::optional<FileStat> target;  // following a link; none when that fails
    std::optional<FileStat> own;
  };
  // The folder's entries in the system's order, without "." and "..".
  Result<std::vector<Listed>> list() const;

 private:
  Status reachable() const;

  UniqueFd parent_;
  std::string name_;                  // "." for the folder itself
  std::vector<std::string> missing_;  // from the folder that was not there on, name included
  int stop_error_ = 0;                // why the walk stopped before the final name
  std::string text_;
};

// Replaces the file at `path` by `bytes` so that a crash leaves either the old or the
// new content: written to "<path>.tmp", flushed to disk, then renamed over it.
Status write_file_atomically(const std::string& path, std::string_view bytes);

// The rest of the file; fails with "file too large" past `limit` bytes without reading it.
Result<std::vector<uint8_t>> read_whole_file(File& file, uint64_t limit);

// Files the shell writes for itself outside the page's scope (update packages in the
// temporary folder), private to the user.

// Creates one folder. False (and no error) when the name is taken.
Result<bool> create_new_folder(const std::filesystem::path& path);
// Creates the folders of `path` that are missing.
Status create_folders(const std::filesystem::path& path);
// Removes a folder the shell made and everything in it, following no link.
Status remove_tree(const std::string& path);
// Creates a file that must not exist yet (a link in its place is not followed), writes
// `bytes`, and closes it. `executable`: the user may run it.
Status write_new_file(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                      bool executable);
// An environment variable of this process, when set.
std::optional<std::string> environment_variable(const char* name);

}  // namespace tovemark::platform
