/*
 * Gives crash reporting its system side: private folders and files, starting a child process, and
 * Unix domain sockets between processes. A listener from listen_local can be handed to
 * spawn_child, which places it at kInheritedListenerFd; inherited_listener picks it up there in
 * the new process, and accept_local then takes connections made with connect_local. LocalSocket
 * moves the bytes by way of signal_safe_send and signal_safe_receive, which poll and transfer
 * against one deadline and report a plain bool. Elsewhere system failures become text built from
 * errno.
 */
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/crash.h"

extern char** environ;

namespace tovemark::platform {

namespace {

// Reads errno at the time of the call, so callers that get the code as a return value, as from
// posix_spawn or fd.close, store it in errno first.
Error os_error(const std::string& what) { return Error{what + ": " + std::strerror(errno)}; }

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as "wait forever": 5 ms past the deadline
// gives -5, returned as 0, and poll then just looks once.
int ms_left(Clock::time_point deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

bool fill_address(const std::filesystem::path& path, sockaddr_un& addr) {
  std::string p = path.string();
  // A path that is too long is refused rather than cut, since a shortened one would name a
  // different socket.
  if (p.size() > kMaxSocketPath) return false;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, p.data(), p.size());
  return true;
}

}  // namespace

std::filesystem::path temp_folder() {
  const char* t = std::getenv("TMPDIR");
  // A TMPDIR that is unset, empty or relative is ignored; a relative one would depend on the
  // current directory.
  return t && *t == '/' ? std::filesystem::path(t) : std::filesystem::path("/tmp");
}

Status make_private_folder(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return Status::ok();
  if (errno != EEXIST) return os_error("cannot create " + path.string());
  struct stat st {};
  // lstat does not follow a link, so a link with this name fails the S_ISDIR test even when it
  // points to a suitable folder.
  if (::lstat(path.c_str(), &st) != 0) return os_error("cannot inspect " + path.string());
  // Group and other bits must be absent: 0755 & 077 is 055, which is refused, while 0700 gives 0.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
    return Status::fail(path.string() + " is not a private folder of ours");
  return Status::ok();
}

Status write_new_file(const std::filesystem::path& path, const std::string& bytes) {
  // O_EXCL turns an existing name, links included, into an error, so the bytes go to a file that
  // this call created.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return os_error("cannot create " + path.string());
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return os_error("cannot write " + path.string());
    done += size_t(n);
  }
  // Closing can report a write error that came late, so success is returned after it. The code
  // comes back as a value and is put into errno for os_error.
  if (int e = fd.close(); e != 0) {
    errno = e;
    return os_error("cannot write " + path.string());
  }
  return Status::ok();
}

Result<std::string> read_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return os_error("cannot open " + path.string());
  std::string out;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error("cannot read " + path.string());
    if (n == 0) break;
    out.append(buf, size_t(n));
  }
  return out;
}

uint32_t current_pid() { return static_cast<uint32_t>(::getpid()); }
uint32_t parent_pid() { return static_cast<uint32_t>(::getppid()); }
uint32_t current_uid() { return static_cast<uint32_t>(::getuid()); }

Result<uint32_t> spawn_child(const std::filesystem::path& program,
                             const std::vector<std::string>& args, int listener) {
  // argv points into these strings, so the vector must be complete before the pointers are taken
  // and must outlive the posix_spawn call. The program path comes first, as argv[0].
  std::vector<std::string> owned{program.string()};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  // The duplicate made by dup2 lacks the close-on-exec flag and so survives into the program,
  // whereas a listener from listen_local carries that flag. A negative listener means there is
  // none to pass on.
  if (listener >= 0) ::posix_spawn_file_actions_adddup2(&actions, listener, kInheritedListenerFd);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error code instead of setting errno.
  if (rc != 0) {
    errno = rc;
    return os_error("cannot start " + program.string());
  }
  return static_cast<uint32_t>(pid);
}

// Under the Yama security module a process may by default trace just its descendants; this names
// one more process that may attach to the caller. The result is ignored, as kernels without Yama
// reject the request.
void allow_tracing_by(uint32_t pid) {
  ::prctl(PR_SET_PTRACER, static_cast<unsigned long>(pid), 0, 0, 0);
}

Status LocalSocket::send_all(const void* bytes, size_t size,
                             std::chrono::milliseconds timeout) const {
  return signal_safe_send(fd_.get(), bytes, size, static_cast<int>(timeout.count()))
             ? Status::ok()
             : Status::fail("cannot send to the companion");
}

Status LocalSocket::receive_all(void* bytes, size_t size, std::chrono::milliseconds timeout) const {
  return signal_safe_receive(fd_.get(), bytes, size, static_cast<int>(timeout.count()))
             ? Status::ok()
             : Status::fail("closed");
}

bool LocalSocket::wait_readable(std::chrono::milliseconds timeout) const {
  pollfd p{fd_.get(), POLLIN, 0};
  int rc;
  do rc = ::poll(&p, 1, static_cast<int>(timeout.count()));
  while (rc < 0 && errno == EINTR);
  // A hang-up or socket error also makes poll return a positive count, so true means that the next
  // call on the socket will not block, not that data has arrived.
  return rc > 0;
}

Result<PeerCredentials> LocalSocket::peer() const {
  ucred cred{};
  socklen_t len = sizeof cred;
  // The kernel records these credentials when the connection is set up, so for an accepted socket
  // they describe the process that connected, even if another one holds that end now.
  if (::getsockopt(fd_.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
    return os_error("cannot read the peer's credentials");
  return PeerCredentials{static_cast<uint32_t>(cred.pid), static_cast<uint32_t>(cred.uid)};
}

Result<LocalSocket> listen_local(const std::filesystem::path& path) {
  sockaddr_un addr;
  if (!fill_address(path, addr)) return Error{"socket path too long: " + path.string()};
  // The listener is non-blocking because a pending connection can vanish between the poll and the
  // accept in accept_local, which would otherwise hang past its timeout.
  LocalSocket s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s.valid()) return os_error("cannot create a socket");
  if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return os_error("cannot bind " + path.string());
  if (::listen(s.fd(), 4) != 0) return os_error("cannot listen on " + path.string());
  return s;
}

std::optional<LocalSocket> inherited_listener(const std::filesystem::path& path) {
  const int fd = kInheritedListenerFd;
  int listening = 0;
  socklen_t len = sizeof listening;
  // The descriptor number may be unused or belong to something else. This option fails on what is
  // not a socket and gives 0 for a socket that is not listening; both mean that nothing was
  // inherited.
  if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening)
    return std::nullopt;
  sockaddr_un bound{};
  len = sizeof bound;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) != 0 ||
      bound.sun_family != AF_UNIX)
    return std::nullopt;
  std::string name(bound.sun_path, ::strnlen(bound.sun_path, sizeof bound.sun_path));
  // A listener bound to another path is left as it was. The flags are changed after this match,
  // bringing the descriptor in line with what listen_local creates.
  if (name != path.string()) return std::nullopt;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return LocalSocket(fd);
}

Result<LocalSocket> accept_local(const LocalSocket& listener, std::chrono::milliseconds timeout) {
  // Running out of time is no error: the result succeeds and holds an empty LocalSocket, which
  // callers must tell apart from a connection.
  if (!listener.wait_readable(timeout)) return LocalSocket();
  int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) {
    if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) return LocalSocket();
    return os_error("cannot accept");
  }
  return LocalSocket(fd);
}

Result<LocalSocket> connect_local(const std::filesystem::path& path) {
  sockaddr_un addr;
  if (!fill_address(path, addr)) return Error{"socket path too long: " + path.string()};
  LocalSocket s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.valid()) return os_error("cannot create a socket");
  int rc;
  do rc = ::connect(s.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) return os_error("cannot connect to " + path.string());
  return s;
}

// The timeout covers the whole transfer, not one poll. If 4 of 10 bytes are taken, p moves on by 4
// and the loop continues with 6 and the time that is left. On false, part of the data may already
// be sent, so the stream can no longer be relied on to start at a message boundary.
bool signal_safe_send(int fd, const void* bytes, size_t size, int timeout_ms) {
  const char* p = static_cast<const char*>(bytes);
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (size > 0) {
    pollfd pf{fd, POLLOUT, 0};
    int rc = ::poll(&pf, 1, ms_left(deadline));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return false;
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE, and MSG_DONTWAIT keeps
    // a blocking socket from waiting past the deadline.
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

bool signal_safe_receive(int fd, void* bytes, size_t size, int timeout_ms) {
  char* p = static_cast<char*>(bytes);
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (size > 0) {
    pollfd pf{fd, POLLIN, 0};
    int rc = ::poll(&pf, 1, ms_left(deadline));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return false;
    ssize_t n = ::recv(fd, p, size, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // 0 means that the peer closed its end. Bytes are still owed at this point, so even a close in
    // the middle of a message counts as failure.
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

}  // namespace tovemark::platform
