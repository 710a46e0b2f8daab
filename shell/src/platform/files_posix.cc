#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/files.h"

namespace tovemark::platform {

namespace {

Error os_error(int code) { return Error{os_error_text(code)}; }
Error last_error() { return os_error(errno); }

int64_t to_ms(const struct statx_timestamp& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

FileStat from_statx(const struct statx& sx) {
  FileStat s;
  s.is_dir = S_ISDIR(sx.stx_mode);
  s.is_symlink = S_ISLNK(sx.stx_mode);
  s.size = sx.stx_size;
  if (sx.stx_mask & STATX_MTIME) s.mtime_ms = to_ms(sx.stx_mtime);
  if (sx.stx_mask & STATX_ATIME) s.atime_ms = to_ms(sx.stx_atime);
  if (sx.stx_mask & STATX_BTIME) s.birthtime_ms = to_ms(sx.stx_btime);
  s.readonly = (sx.stx_mode & 0222) == 0;
  s.dev = (static_cast<uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
  s.ino = sx.stx_ino;
  s.mode = sx.stx_mode;
  s.nlink = sx.stx_nlink;
  s.uid = sx.stx_uid;
  s.gid = sx.stx_gid;
  s.rdev = (static_cast<uint64_t>(sx.stx_rdev_major) << 32) | sx.stx_rdev_minor;
  s.blksize = sx.stx_blksize;
  s.blocks = sx.stx_blocks;
  return s;
}

Result<FileStat> statx_at(int dirfd, const char* path, int flags) {
  struct statx sx {};
  if (::statx(dirfd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return last_error();
  return from_statx(sx);
}

class PosixFile : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  Result<size_t> read(uint8_t* buffer, size_t size) override {
    for (;;) {
      ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return last_error();
    }
  }
  Result<size_t> write(const uint8_t* data, size_t size) override {
    for (;;) {
      ssize_t n = ::write(fd_, data, size);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return last_error();
    }
  }
  Status write_all(const uint8_t* data, size_t size) override {
    while (size > 0) {
      auto n = write(data, size);
      if (!n) return n.status();
      if (*n == 0) return os_error(EIO);
      data += *n;
      size -= *n;
    }
    return Status::ok();
  }
  Result<uint64_t> seek(int64_t offset, int whence) override {
    int w = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(fd_, static_cast<off_t>(offset), w);
    if (r < 0) return last_error();
    return static_cast<uint64_t>(r);
  }
  Result<FileStat> stat() override { return statx_at(fd_, "", AT_EMPTY_PATH); }
  Status set_length(uint64_t length) override {
    if (length > static_cast<uint64_t>(LLONG_MAX)) return os_error(EINVAL);
    if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) return last_error();
    return Status::ok();
  }
  Status close() override {
    int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0) return last_error();
    return Status::ok();
  }

 private:
  int fd_;
};

Status remove_tree_at(int dirfd, const char* name) {
  int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOTDIR || errno == ELOOP) {
      if (::unlinkat(dirfd, name, 0) != 0) return last_error();
      return Status::ok();
    }
    return last_error();
  }
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    int e = errno;
    ::close(fd);
    return os_error(e);
  }
  Status result;
  while (dirent* e = ::readdir(dir)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    if (e->d_type == DT_DIR) {
      result = remove_tree_at(fd, e->d_name);
    } else if (::unlinkat(fd, e->d_name, 0) != 0) {
      result = (errno == EISDIR) ? remove_tree_at(fd, e->d_name) : Status(last_error());
    }
    if (!result) break;
  }
  ::closedir(dir);
  if (!result) return result;
  if (::unlinkat(dirfd, name, AT_REMOVEDIR) != 0) return last_error();
  return Status::ok();
}

}  // namespace

std::string os_error_text(int code) {
  char buf[256];
  const char* msg = ::strerror_r(code, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(code) + ")";
}

Result<FileStat> file_stat(const std::string& path, bool follow) {
  return statx_at(AT_FDCWD, path.c_str(), follow ? 0 : AT_SYMLINK_NOFOLLOW);
}

bool path_lexists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

Result<std::string> read_link(const std::string& path) {
  std::string buf(PATH_MAX, '\0');
  ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
  if (n < 0) return last_error();
  buf.resize(static_cast<size_t>(n));
  return buf;
}

Result<std::string> canonical_path(const std::string& path) {
  char* r = ::realpath(path.c_str(), nullptr);
  if (!r) return last_error();
  std::string out(r);
  std::free(r);
  return out;
}

std::string current_directory() {
  char* r = ::getcwd(nullptr, 0);
  if (!r) return {};
  std::string out(r);
  std::free(r);
  return out;
}

Status make_directory(const std::string& path, bool recursive) {
  if (!recursive) {
    if (::mkdir(path.c_str(), 0777) != 0) return last_error();
    return Status::ok();
  }
  // Every missing parent, then the folder; an existing folder is fine.
  std::string prefix;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    prefix = path.substr(0, next);
    pos = next + 1;
    if (prefix.empty()) continue;
    if (::mkdir(prefix.c_str(), 0777) != 0) {
      int e = errno;
      struct stat st {};
      if (e == EEXIST && ::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      return os_error(e);
    }
  }
  return Status::ok();
}

Status remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return last_error();
  return Status::ok();
}

Status remove_empty_directory(const std::string& path) {
  if (::rmdir(path.c_str()) != 0) return last_error();
  return Status::ok();
}

Status remove_tree(const std::string& path) { return remove_tree_at(AT_FDCWD, path.c_str()); }

Status rename_path(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return Status::ok();
}

Status copy_file(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return last_error();
  struct stat st {};
  if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
    int e = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(in);
    return os_error(e);
  }
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    int e = errno;
    ::close(in);
    return os_error(e);
  }
  PosixFile src(in), dst(out);
  uint8_t buf[65536];
  for (;;) {
    auto n = src.read(buf, sizeof buf);
    if (!n) return n.status();
    if (*n == 0) break;
    if (auto s = dst.write_all(buf, *n); !s) return s;
  }
  ::fchmod(out, st.st_mode & 07777);
  return dst.close();
}

Result<std::vector<std::string>> list_directory(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return last_error();
  std::vector<std::string> names;
  errno = 0;
  while (dirent* e = ::readdir(dir)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
    errno = 0;
  }
  int e = errno;
  ::closedir(dir);
  if (e != 0) return os_error(e);
  return names;
}

Result<std::unique_ptr<File>> open_file(const std::string& path, const OpenFlags& f) {
  int flags = O_CLOEXEC;
  bool writes = f.write || f.append;
  if (f.read && writes)
    flags |= O_RDWR;
  else if (writes)
    flags |= O_WRONLY;
  else if (f.read)
    flags |= O_RDONLY;
  else
    return os_error(EINVAL);
  if (f.append) flags |= O_APPEND;
  // Creating or truncating needs write access, as on other systems.
  if ((f.truncate || f.create || f.create_new) && !writes) return os_error(EINVAL);
  if (f.truncate && f.append) return os_error(EINVAL);
  if (f.create_new)
    flags |= O_CREAT | O_EXCL;
  else if (f.create)
    flags |= O_CREAT;
  if (f.truncate) flags |= O_TRUNC;
  int fd;
  do fd = ::open(path.c_str(), flags, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return last_error();
  return std::unique_ptr<File>(new PosixFile(fd));
}

Result<std::vector<uint8_t>> read_whole_file(const std::string& path, uint64_t limit) {
  auto opened = open_file(path, OpenFlags{});
  if (!opened) return Error{opened.error()};
  auto& file = **opened;
  auto st = file.stat();
  if (!st) return Error{st.error()};
  if (st->is_dir) return os_error(EISDIR);
  if (st->size > limit) return Error{"file too large (over " + std::to_string(limit) + " bytes)"};
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(st->size));
  uint8_t buf[65536];
  for (;;) {
    auto n = file.read(buf, sizeof buf);
    if (!n) return Error{n.error()};
    if (*n == 0) break;
    if (out.size() + *n > limit)
      return Error{"file too large (over " + std::to_string(limit) + " bytes)"};
    out.insert(out.end(), buf, buf + *n);
  }
  return out;
}

Status write_file_atomically(const std::string& path, std::string_view bytes) {
  const std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return last_error();
  auto fail = [&](int err) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return Status(os_error(err));
  };
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  if (::fsync(fd) != 0) return fail(errno);
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail(errno);
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(errno);
  return Status::ok();
}

namespace {

Error system_error(const std::string& what, const std::filesystem::path& path, int e) {
  return Error{"failed to " + what + " " + path.string() + ": " + os_error_text(e)};
}

}  // namespace

Result<bool> create_new_folder(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  if (errno == EEXIST) return false;
  return system_error("create folder", path, errno);
}

Status create_folders(const std::filesystem::path& path) {
  std::filesystem::path so_far;
  for (const auto& part : path) {
    so_far /= part;
    if (::mkdir(so_far.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return system_error("create folder", so_far, errno);
  }
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return system_error("create folder", path, errno);
  if (!S_ISDIR(st.st_mode)) return system_error("create folder", path, ENOTDIR);
  return Status::ok();
}

Status write_new_file(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                      bool executable) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  executable ? 0700 : 0600);
  if (fd < 0) return system_error("create file", path, errno);
  PosixFile file(fd);
  auto written = file.write_all(bytes.data(), bytes.size());
  if (written) written = file.close();
  if (!written) return Error{"failed to write file " + path.string() + ": " + written.error()};
  return Status::ok();
}

std::optional<std::string> environment_variable(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace tovemark::platform
