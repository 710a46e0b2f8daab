// An owned file descriptor of the POSIX platform code: closed once, when its holder goes or
// is reset, so that no path out of a function leaks or closes it twice.
//
//   UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
//   if (!fd) return last_error();
//   ::read(fd.get(), ...);
#pragma once

namespace tovemark::platform {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the held descriptor (its error ignored) and holds `fd` instead.
  void reset(int fd = -1);
  // Closes now: 0, or the system's error number.
  int close();

 private:
  int fd_ = -1;
};

}  // namespace tovemark::platform
