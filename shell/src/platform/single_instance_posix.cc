#include "platform/single_instance.h"
#include "platform/utf8.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tovemark::platform {

namespace {

void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

uint32_t get_u32(const char* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= static_cast<uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  return v;
}

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool read_all(int fd, char* p, size_t n) {
  while (n > 0) {
    ssize_t r = ::recv(fd, p, n, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool fill_address(const std::filesystem::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string s = path.string();
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

// The folder must be ours alone: a real directory, owned by us, closed to others.
bool ensure_private_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::string encode_handoff(const Handoff& h, uint32_t mark) {
  std::string payload;
  auto put_text = [&](const std::string& t) {
    put_u32(payload, static_cast<uint32_t>(t.size()));
    payload += t;
  };
  put_text(h.cwd);
  for (const auto& a : h.args) put_text(a);
  std::string frame;
  put_u32(frame, mark);
  put_u32(frame, static_cast<uint32_t>(payload.size()));
  return frame + payload;
}

std::optional<Handoff> decode_handoff_payload(std::string_view payload) {
  std::vector<std::string> texts;
  size_t at = 0;
  while (at < payload.size()) {
    if (payload.size() - at < 4) return std::nullopt;
    const uint32_t len = get_u32(payload.data() + at);
    at += 4;
    if (payload.size() - at < len) return std::nullopt;
    texts.push_back(utf8_lossy(payload.substr(at, len)));
    at += len;
  }
  if (texts.empty()) return std::nullopt;
  Handoff h;
  h.cwd = std::move(texts.front());
  h.args.assign(std::make_move_iterator(texts.begin() + 1), std::make_move_iterator(texts.end()));
  return h;
}

InstancePaths instance_paths(const std::string& identifier,
                             const std::optional<std::filesystem::path>& base) {
  std::filesystem::path root;
  if (base) {
    root = *base;
  } else if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/') {
    root = xdg;
  } else {
    root = "/tmp";
  }
  InstancePaths p;
  p.folder = root / (identifier + "-si-" + std::to_string(::geteuid()));
  p.lock = p.folder / "lock";
  p.socket = p.folder / "socket";
  return p;
}

InstanceReceiver::InstanceReceiver(InstancePaths paths, int lock_fd, int listen_fd)
    : paths_(std::move(paths)), lock_fd_(lock_fd), listen_fd_(listen_fd) {}

InstanceReceiver::~InstanceReceiver() {
  if (thread_.joinable()) {
    char c = 0;
    (void)!::write(stop_pipe_[1], &c, 1);
    thread_.join();
  }
  for (int fd : stop_pipe_)
    if (fd >= 0) ::close(fd);
  // Remove the socket while the lock is still held, so a newer first instance's
  // socket is never removed.
  if (listen_fd_ >= 0) {
    ::unlink(paths_.socket.c_str());
    ::close(listen_fd_);
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

void InstanceReceiver::start(HandoffSink sink, uid_t allowed_uid) {
  if (listen_fd_ < 0 || thread_.joinable()) return;
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) return;
  thread_ = std::thread(
      [this, sink = std::move(sink), allowed_uid]() mutable { run(std::move(sink), allowed_uid); });
}

void InstanceReceiver::run(HandoffSink sink, uid_t allowed_uid) {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    serve(fd, sink, allowed_uid);
  }
}

void InstanceReceiver::serve(int fd, const HandoffSink& sink, uid_t allowed_uid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != allowed_uid) {
    ::close(fd);
    return;
  }
  // A peer that stalls must not hold up later launches.
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char head[8];
  if (!read_all(fd, head, sizeof head)) {
    ::close(fd);
    return;
  }
  const uint32_t mark = get_u32(head), size = get_u32(head + 4);
  if (size > kMaxHandoffBytes) {
    ::close(fd);
    return;
  }
  std::string payload(size, '\0');
  if (!read_all(fd, payload.data(), size)) {
    ::close(fd);
    return;
  }
  // The connection closes when the last holder of the receipt lets go, so a hand-off
  // that is never acted on still releases the waiting launch.
  struct Connection {
    int fd;
    std::atomic<bool> sent{false};
    ~Connection() { ::close(fd); }
  };
  auto conn = std::make_shared<Connection>();
  conn->fd = fd;
  auto receipt = [conn] {
    if (conn->sent.exchange(true)) return;
    const char ok = 1;
    write_all(conn->fd, &ok, 1);
    ::shutdown(conn->fd, SHUT_RDWR);
  };
  std::optional<Handoff> h;
  if (mark == kHandoffMark) h = decode_handoff_payload(payload);
  if (!h) {
    receipt();
    return;
  }
  sink(std::move(*h), receipt);
}

SingleInstanceCheck SingleInstanceCheck::run(const InstancePaths& paths, const Handoff& handoff) {
  SingleInstanceCheck result;
  if (!ensure_private_folder(paths.folder)) return result;  // run on our own
  int lock_fd = ::open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return result;
  sockaddr_un addr;
  if (!fill_address(paths.socket, addr)) {
    ::close(lock_fd);
    return result;
  }
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
    // First instance. A socket left by one that died is replaced.
    ::unlink(paths.socket.c_str());
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s >= 0 &&
        (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 16) != 0)) {
      ::close(s);
      s = -1;
    }
    result.role = InstanceRole::kFirst;
    result.receiver.reset(new InstanceReceiver(paths, lock_fd, s));
    return result;
  }
  ::close(lock_fd);
  int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return result;
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(s);
    return result;  // locked but unreachable: an independent instance
  }
  const std::string frame = encode_handoff(handoff);
  if (write_all(s, frame.data(), frame.size())) {
    char receipt;
    // Waits until the other instance has acted on it, or has gone.
    while (::recv(s, &receipt, 1, 0) < 0 && errno == EINTR) {}
  }
  ::close(s);
  result.role = InstanceRole::kHandedOff;
  return result;
}

}  // namespace tovemark::platform
