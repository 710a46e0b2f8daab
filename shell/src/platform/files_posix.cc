/*
 * Implements file and folder access on Linux system calls, with errors carrying the system's text
 * and number. PinnedPath::walk does the central work: it opens folders one at a time, resolves
 * links itself and leaves an open parent folder plus a final name, or a list of missing folders
 * and the error that stopped it. The other PinnedPath methods first check reachable and then act
 * relative to that open folder, so a path must be walked before it is used. Open files are
 * PosixFile objects over a UniqueFd. The free functions at the end work on plain paths and share
 * the same helpers.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// Nanoseconds count forward even for times before 1970, so the sum holds there too: -1 s and
// 500000000 ns give -1000 + 500 = -500 ms.
int64_t to_ms(const struct statx_timestamp& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

FileStat from_statx(const struct statx& sx) {
  FileStat s;
  s.is_dir = S_ISDIR(sx.stx_mode);
  s.is_symlink = S_ISLNK(sx.stx_mode);
  s.size = sx.stx_size;
  // The mask tells which times the file system supplied; one that is missing, often the birth
  // time, stays without a value instead of reading as 1970.
  if (sx.stx_mask & STATX_MTIME) s.mtime_ms = to_ms(sx.stx_mtime);
  if (sx.stx_mask & STATX_ATIME) s.atime_ms = to_ms(sx.stx_atime);
  if (sx.stx_mask & STATX_BTIME) s.birthtime_ms = to_ms(sx.stx_btime);
  s.readonly = (sx.stx_mode & 0222) == 0;
  // Major and minor numbers are packed into one value: major 8 and minor 1 give 8 * 2^32 + 1 =
  // 34359738369.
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
  explicit PosixFile(UniqueFd fd) : fd_(std::move(fd)) {}
  Result<size_t> read(uint8_t* buffer, size_t size) override {
    for (;;) {
      ssize_t n = ::read(fd_.get(), buffer, size);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return last_error();
    }
  }
  Result<size_t> write(const uint8_t* data, size_t size) override {
    for (;;) {
      ssize_t n = ::write(fd_.get(), data, size);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return last_error();
    }
  }
  Status write_all(const uint8_t* data, size_t size) override {
    while (size > 0) {
      auto n = write(data, size);
      if (!n) return Error{n.error()};
      // A write that takes nothing would keep this loop going forever, so it is reported as an I/O
      // error.
      if (*n == 0) return os_error(EIO);
      data += *n;
      size -= *n;
    }
    return Status::ok();
  }
  Result<uint64_t> seek(int64_t offset, int whence) override {
    int w = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(fd_.get(), static_cast<off_t>(offset), w);
    if (r < 0) return last_error();
    return static_cast<uint64_t>(r);
  }
  Result<FileStat> stat() override { return statx_at(fd_.get(), "", AT_EMPTY_PATH); }
  Status set_length(uint64_t length) override {
    // off_t is signed, so a larger length would turn negative in the cast.
    if (length > static_cast<uint64_t>(LLONG_MAX)) return os_error(EINVAL);
    if (::ftruncate(fd_.get(), static_cast<off_t>(length)) != 0) return last_error();
    return Status::ok();
  }
  Status close() override {
    if (int e = fd_.close(); e != 0) return os_error(e);
    return Status::ok();
  }
  int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
};

// A folder as a directory stream; closes with its holder.
struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using DirStream = std::unique_ptr<DIR, DirCloser>;

// Takes over `fd` (a folder opened for reading).
Result<DirStream> dir_stream(UniqueFd fd) {
  // fdopendir owns the descriptor once it succeeds, so it is released afterwards to avoid closing
  // it twice. On failure the UniqueFd still holds it and closes it.
  DIR* dir = ::fdopendir(fd.get());
  if (!dir) return last_error();
  fd.release();
  return DirStream(dir);
}

// Deletes depth first, working from open folder descriptors so that a rename higher up does not
// redirect it. It stops at the first failure, leaving what was not yet removed.
Status remove_tree_at(int dirfd, const char* name) {
  UniqueFd fd(::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    // The name is not a folder (ENOTDIR) or is a link (ELOOP), so the entry itself is unlinked and
    // a link's target stays untouched.
    if (errno == ENOTDIR || errno == ELOOP) {
      if (::unlinkat(dirfd, name, 0) != 0) return last_error();
      return Status::ok();
    }
    return last_error();
  }
  auto dir = dir_stream(std::move(fd));
  if (!dir) return Error{dir.error()};
  const int at = ::dirfd(dir->get());
  Status result;
  while (dirent* e = ::readdir(dir->get())) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    // Some file systems do not fill in d_type. Such an entry is tried as a file first, and EISDIR
    // from unlinkat then shows that it is a folder to descend into.
    if (e->d_type == DT_DIR) {
      result = remove_tree_at(at, e->d_name);
    } else if (::unlinkat(at, e->d_name, 0) != 0) {
      result = (errno == EISDIR) ? remove_tree_at(at, e->d_name) : Status(last_error());
    }
    if (!result) break;
  }
  dir->reset();
  if (!result) return result;
  if (::unlinkat(dirfd, name, AT_REMOVEDIR) != 0) return last_error();
  return Status::ok();
}

// open(2) flags for `f`; creating or truncating needs write access, as on other systems.
Result<int> open_flags(const OpenFlags& f) {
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
  if ((f.truncate || f.create || f.create_new) && !writes) return os_error(EINVAL);
  if (f.truncate && f.append) return os_error(EINVAL);
  if (f.create_new)
    flags |= O_CREAT | O_EXCL;
  else if (f.create)
    flags |= O_CREAT;
  if (f.truncate) flags |= O_TRUNC;
  return flags;
}

// Retries when a signal interrupts the call. `mode` matters when the flags create a file, and the
// umask then takes bits away from it.
Result<UniqueFd> open_at(int dirfd, const char* name, int flags, mode_t mode = 0666) {
  for (;;) {
    int fd = ::openat(dirfd, name, flags, mode);
    if (fd >= 0) return UniqueFd(fd);
    if (errno != EINTR) return last_error();
  }
}

// Path text split at "/", empty components dropped, in reverse (the next one last).
void push_components(std::vector<std::string>& todo, std::string_view path) {
  size_t end = path.size();
  while (end > 0) {
    size_t slash = path.rfind('/', end - 1);
    size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    if (end > start) todo.emplace_back(path.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    end = slash;
  }
}

// Device and inode together identify a folder whatever its name is, which shows whether ".." led
// back to the folder the walk came from.
struct FolderId {
  dev_t dev;
  ino_t ino;
  bool operator==(const FolderId&) const = default;
};

Result<FolderId> folder_id(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return last_error();
  return FolderId{st.st_dev, st.st_ino};
}

constexpr int kMaxLinks = 40;

}  // namespace

std::string os_error_text(int code) {
  char buf[256];
  // This is the GNU strerror_r, which returns the message and may leave `buf` unused, so the
  // returned pointer is the one to read.
  const char* msg = ::strerror_r(code, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(code) + ")";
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
  // Fails, for instance, when the current folder has been deleted; the caller then gets an empty
  // string and no error.
  if (!r) return {};
  std::string out(r);
  std::free(r);
  return out;
}

Result<std::vector<std::string>> list_directory(const std::string& path) {
  auto fd = open_at(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!fd) return Error{fd.error()};
  auto dir = dir_stream(std::move(*fd));
  if (!dir) return Error{dir.error()};
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure. errno is cleared before the calls so that
  // a nonzero value after the loop means failure.
  errno = 0;
  while (dirent* e = ::readdir(dir->get())) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
    errno = 0;
  }
  if (errno != 0) return last_error();
  return names;
}

// With "/a/l/c", where l links to "../x", the walk enters a, finds the link and puts ".." and "x"
// ahead of "c". It goes back up to the root, enters x and ends with name_ "c" and text_ "/x/c".
// Handling ".." after the links before it are resolved is what gives the meaning the kernel would.
Result<PinnedPath> PinnedPath::walk(const std::string& path, bool follow) {
  if (path.empty() || path[0] != '/') return os_error(EINVAL);
  PinnedPath out;
  std::vector<std::string> todo;
  push_components(todo, path);
  auto root = [] { return open_at(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC); };
  auto dir = root();
  if (!dir) return Error{dir.error()};
  auto root_id = folder_id(dir->get());
  if (!root_id) return Error{root_id.error()};
  // The folders walked into below the root, and who they are, for ".." in link targets.
  std::vector<std::string> names;
  // Starts with the root, so it is one longer than `names`; both must grow and shrink together for
  // ids.back() to be the folder that `dir` holds.
  std::vector<FolderId> ids{*root_id};
  int links = 0;
  // Ends the walk at a component that cannot be entered and keeps the remaining names as text.
  // This is no failure yet: make_directory may still create them, while other methods report
  // stop_error_ through reachable.
  auto stop = [&](int error, std::string first) -> Status {
    out.stop_error_ = error;
    out.missing_.push_back(std::move(first));
    while (!todo.empty()) {
      std::string c = std::move(todo.back());
      todo.pop_back();
      if (c == ".") continue;
      // What the missing folder's ".." would be is unknown.
      if (c == "..") return os_error(error);
      out.missing_.push_back(std::move(c));
    }
    return Status::ok();
  };
  while (!todo.empty()) {
    std::string c = std::move(todo.back());
    todo.pop_back();
    if (c == ".") continue;
    if (c == "..") {
      if (names.empty()) continue;  // the root's parent is the root
      auto up = open_at(dir->get(), "..", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (!up) return Error{up.error()};
      auto id = folder_id(up->get());
      if (!id) return Error{id.error()};
      names.pop_back();
      ids.pop_back();
      // The folder was moved since it was walked into: its parent is another one now.
      if (!(*id == ids.back())) return os_error(EAGAIN);
      *dir = std::move(*up);
      continue;
    }
    // The final component: the last one that is not ".".
    bool last =
        std::all_of(todo.begin(), todo.end(), [](const std::string& t) { return t == "."; });
    struct stat st {};
    // A final name that cannot be looked up is kept, since it may be about to be created;
    // otherwise the later operation reports the error itself.
    if (::fstatat(dir->get(), c.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (last) {
        out.name_ = std::move(c);
        break;
      }
      if (auto s = stop(errno, std::move(c)); !s) return Error{s.error()};
      break;
    }
    // A link in the middle is resolved even without `follow`, which decides about the final
    // component alone.
    if (S_ISLNK(st.st_mode) && (!last || follow)) {
      // Links are counted over the whole walk, so the 41st fails with ELOOP and a cycle of links
      // ends.
      if (++links > kMaxLinks) return os_error(ELOOP);
      std::string target(PATH_MAX, '\0');
      ssize_t n = ::readlinkat(dir->get(), c.c_str(), target.data(), target.size());
      if (n < 0) return last_error();
      // readlinkat writes no terminator, so the string is cut to the count it returned.
      target.resize(static_cast<size_t>(n));
      // An absolute target starts over at the root, so the folders entered so far are forgotten
      // except for the root's own id. A relative one goes on from the folder that holds the link.
      if (!target.empty() && target[0] == '/') {
        dir = root();
        if (!dir) return Error{dir.error()};
        names.clear();
        ids.resize(1);
      }
      push_components(todo, target);
      continue;
    }
    if (last) {
      out.name_ = std::move(c);
      break;
    }
    if (!S_ISDIR(st.st_mode)) {
      if (auto s = stop(ENOTDIR, std::move(c)); !s) return Error{s.error()};
      break;
    }
    // Made a link since it was looked at: refused here (ENOTDIR), never followed.
    auto next = open_at(dir->get(), c.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (!next) {
      if (auto s = stop(errno, std::move(c)); !s) return Error{s.error()};
      break;
    }
    auto id = folder_id(next->get());
    if (!id) return Error{id.error()};
    names.push_back(std::move(c));
    ids.push_back(*id);
    *dir = std::move(*next);
  }
  // The path named a folder already entered, as "/" or "/a/.." do, so the entry is that folder
  // itself.
  if (out.name_.empty() && out.missing_.empty()) out.name_ = ".";
  std::string text;
  for (const auto& n : names) text += "/" + n;
  if (out.name_ != ".") text += "/" + out.name_;
  for (const auto& m : out.missing_) text += "/" + m;
  out.text_ = text.empty() ? "/" : std::move(text);
  out.parent_ = std::move(*dir);
  return out;
}

Status PinnedPath::reachable() const {
  if (!missing_.empty()) return os_error(stop_error_);
  return Status::ok();
}

Result<FileStat> PinnedPath::stat() const {
  if (auto s = reachable(); !s) return Error{s.error()};
  return statx_at(parent_.get(), name_.c_str(), AT_SYMLINK_NOFOLLOW);
}

Result<std::unique_ptr<File>> PinnedPath::open(const OpenFlags& flags) const {
  if (auto s = reachable(); !s) return Error{s.error()};
  auto f = open_flags(flags);
  if (!f) return Error{f.error()};
  // If a link has taken the final name since the walk, O_NOFOLLOW makes the open fail instead of
  // reaching its target.
  auto fd = open_at(parent_.get(), name_.c_str(), *f | O_NOFOLLOW);
  if (!fd) return Error{fd.error()};
  return std::unique_ptr<File>(new PosixFile(std::move(*fd)));
}

Status PinnedPath::make_directory(bool recursive) const {
  // Accepts a folder that is already there, perhaps made by another process in the meantime. A
  // link to a folder does not count, as the check does not follow it.
  auto made = [](int dirfd, const char* name) -> Status {
    if (::mkdirat(dirfd, name, 0777) == 0) return Status::ok();
    int e = errno;
    struct stat st {};
    if (e == EEXIST && ::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
      return Status::ok();
    return os_error(e);
  };
  if (!recursive || missing_.empty()) {
    if (auto s = reachable(); !s) return s;
    if (!recursive) {
      if (::mkdirat(parent_.get(), name_.c_str(), 0777) != 0) return last_error();
      return Status::ok();
    }
    return made(parent_.get(), name_.c_str());
  }
  // Folders can be filled in where one was absent; if something else was in the way, such as a
  // file (ENOTDIR), that error is returned.
  if (stop_error_ != ENOENT) return os_error(stop_error_);
  int at = parent_.get();
  UniqueFd held;
  for (size_t i = 0; i < missing_.size(); ++i) {
    const char* name = missing_[i].c_str();
    if (auto s = made(at, name); !s) return s;
    if (i + 1 == missing_.size()) break;
    auto next = open_at(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (!next) return Error{next.error()};
    // Owns the folder that `at` refers to. The next one is opened before this assignment closes
    // the previous one, so `at` stays valid while it is in use.
    held = std::move(*next);
    at = held.get();
  }
  return Status::ok();
}

Status PinnedPath::remove_file() const {
  if (auto s = reachable(); !s) return s;
  if (::unlinkat(parent_.get(), name_.c_str(), 0) != 0) return last_error();
  return Status::ok();
}

Status PinnedPath::remove_empty_directory() const {
  if (auto s = reachable(); !s) return s;
  if (::unlinkat(parent_.get(), name_.c_str(), AT_REMOVEDIR) != 0) return last_error();
  return Status::ok();
}

Status PinnedPath::remove_tree() const {
  if (auto s = reachable(); !s) return s;
  return remove_tree_at(parent_.get(), name_.c_str());
}

Status PinnedPath::rename_to(const PinnedPath& to) const {
  if (auto s = reachable(); !s) return s;
  if (auto s = to.reachable(); !s) return s;
  // An existing target file is replaced in one step. Across file systems this fails with EXDEV, as
  // nothing is copied here.
  if (::renameat(parent_.get(), name_.c_str(), to.parent_.get(), to.name_.c_str()) != 0)
    return last_error();
  return Status::ok();
}

Status PinnedPath::copy_to(const PinnedPath& to) const {
  auto in = open(OpenFlags{});
  if (!in) return Error{in.error()};
  auto& src = static_cast<PosixFile&>(**in);
  // The mode read here serves twice: on creation, where the umask may trim it, and in the fchmod
  // after copying, which restores the trimmed bits and also covers a target that existed before.
  struct stat st {};
  if (::fstat(src.fd(), &st) != 0) return last_error();
  if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
  if (auto s = to.reachable(); !s) return s;
  // Not truncated on opening: the target may be the source itself.
  auto out = open_at(to.parent_.get(), to.name_.c_str(),
                     O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777);
  if (!out) return Error{out.error()};
  struct stat target {};
  if (::fstat(out->get(), &target) != 0) return last_error();
  // Hard links give one file two names, so device and inode are compared, not paths. This must
  // come before set_length(0), which would otherwise empty the source.
  if (target.st_dev == st.st_dev && target.st_ino == st.st_ino)
    return Error{"the source and the target are the same file"};
  PosixFile dst(std::move(*out));
  if (auto s = dst.set_length(0); !s) return s;
  uint8_t buf[65536];
  for (;;) {
    auto n = src.read(buf, sizeof buf);
    if (!n) return Error{n.error()};
    if (*n == 0) break;
    if (auto s = dst.write_all(buf, *n); !s) return s;
  }
  ::fchmod(dst.fd(), st.st_mode & 07777);
  return dst.close();
}

Result<std::vector<PinnedPath::Listed>> PinnedPath::list() const {
  if (auto s = reachable(); !s) return Error{s.error()};
  auto fd = open_at(parent_.get(), name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (!fd) return Error{fd.error()};
  auto dir = dir_stream(std::move(*fd));
  if (!dir) return Error{dir.error()};
  const int at = ::dirfd(dir->get());
  std::vector<Listed> out;
  errno = 0;
  while (dirent* e = ::readdir(dir->get())) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") {
      Listed entry{std::string(n), std::nullopt, std::nullopt};
      // A failed lookup does not drop the entry: a link whose target is gone is still listed, with
      // `own` set and `target` without a value.
      if (auto t = statx_at(at, e->d_name, 0)) entry.target = *t;
      if (auto o = statx_at(at, e->d_name, AT_SYMLINK_NOFOLLOW)) entry.own = *o;
      out.push_back(std::move(entry));
    }
    errno = 0;
  }
  if (errno != 0) return last_error();
  return out;
}

Result<std::vector<uint8_t>> read_whole_file(File& file, uint64_t limit) {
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
    // The size checked above is a snapshot, and the file may grow or report 0 as files in /proc
    // do, so the limit is applied again to what is really read.
    if (out.size() + *n > limit)
      return Error{"file too large (over " + std::to_string(limit) + " bytes)"};
    out.insert(out.end(), buf, buf + *n);
  }
  return out;
}

Status write_file_atomically(const std::string& path, std::string_view bytes) {
  const std::string tmp = path + ".tmp";
  UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd) return last_error();
  // The error number comes in as an argument because closing and unlinking may overwrite errno.
  // The temporary file is removed and the file at `path` keeps its content.
  auto fail = [&](int err) {
    fd.reset();
    ::unlink(tmp.c_str());
    return Status(os_error(err));
  };
  while (!bytes.empty()) {
    ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the new name
  // with incomplete content.
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (int e = fd.close(); e != 0) return fail(e);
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

Status remove_tree(const std::string& path) { return remove_tree_at(AT_FDCWD, path.c_str()); }

// For "/a/b" this tries "/", "/a" and "/a/b" in turn and passes over those that exist. New folders
// are open to the user alone.
Status create_folders(const std::filesystem::path& path) {
  std::filesystem::path so_far;
  for (const auto& part : path) {
    so_far /= part;
    if (::mkdir(so_far.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return system_error("create folder", so_far, errno);
  }
  struct stat st;
  // EEXIST also comes back for a file or a link, so the final name is checked for being a real
  // folder.
  if (::lstat(path.c_str(), &st) != 0) return system_error("create folder", path, errno);
  if (!S_ISDIR(st.st_mode)) return system_error("create folder", path, ENOTDIR);
  return Status::ok();
}

Status write_new_file(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                      bool executable) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     executable ? 0700 : 0600));
  if (!fd) return system_error("create file", path, errno);
  PosixFile file(std::move(fd));
  auto written = file.write_all(bytes.data(), bytes.size());
  // Close is tried after a complete write, and its error counts as a failed write. After a failed
  // write the descriptor is closed when `file` goes out of scope.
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
