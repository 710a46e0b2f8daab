#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tovemark::platform {

namespace {

Error system_error(const std::string& what, const std::filesystem::path& path, int e) {
  return Error{"failed to " + what + " " + path.string() + ": " + std::strerror(e) + " (os error " +
               std::to_string(e) + ")"};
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
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      return system_error("write file", path, e);
    }
    done += size_t(n);
  }
  if (::close(fd) != 0) return system_error("write file", path, errno);
  return Status::ok();
}

Result<std::vector<std::string>> list_folder(const std::filesystem::path& path) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return system_error("read folder", path, errno);
  std::vector<std::string> names;
  errno = 0;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  int e = errno;
  ::closedir(dir);
  if (e != 0) return system_error("read folder", path, e);
  return names;
}

std::optional<std::string> environment_variable(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace tovemark::platform
