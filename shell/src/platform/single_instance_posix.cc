/*
 * Uses a file lock to decide which process is first, and carries a later launch's directory and
 * arguments to that one. `SingleInstanceCheck::run` either takes the lock and returns a receiver,
 * or connects, sends one frame and waits for a byte or a close. The receiver accepts nothing until
 * `start` spawns its thread, whose loop polls the listener, a stop pipe and the connected peers;
 * `read_peer` gathers a frame, decodes it and calls the sink. The peer list belongs to that thread
 * alone and needs no lock. The socket is bound after the file lock is taken and unlinked before it
 * is released.
 */
#include "platform/process.h"
#include "platform/single_instance.h"
#include "platform/utf8.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tovemark::platform {

namespace {

// Writes the lowest byte first whatever the machine's own order: 258 becomes 2, 1, 0, 0.
void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// Reads four bytes, which the caller must have checked are there. The step through unsigned char
// matters: a plain char of 0xff may be negative and would set all the higher bits too.
uint32_t get_u32(const char* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= static_cast<uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  return v;
}

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    // MSG_NOSIGNAL turns a peer that has gone into an error return; without it SIGPIPE would end
    // the process.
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

bool fill_address(const std::filesystem::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string s = path.string();
  // The path needs room for its closing zero byte, so a length equal to the array is refused too.
  // A cut-off path would name a different socket.
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

// The folder must be ours alone: a real directory, owned by us, closed to others.
bool ensure_private_folder(const std::filesystem::path& folder) {
  // An existing folder is accepted here only to be examined below, since someone else may have
  // made it.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  // lstat looks at the entry itself, so a symbolic link fails the directory test even when it
  // leads to a good folder.
  if (::lstat(folder.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

// For directory "/a" and the one argument "x" the payload is 4+2+4+1 = 11 bytes and the frame 19.
// The payload is built first because its length goes in front of it.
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
    // `at` never passes the end, so the subtraction cannot wrap round. Fewer than four bytes left
    // means a length field that was cut short.
    if (payload.size() - at < 4) return std::nullopt;
    const uint32_t len = get_u32(payload.data() + at);
    at += 4;
    // A length of 5 with only 3 bytes behind it is refused here, before substr could quietly
    // return the shorter text.
    if (payload.size() - at < len) return std::nullopt;
    texts.push_back(utf8_lossy(payload.substr(at, len)));
    at += len;
  }
  // An empty payload lacks even a directory. An empty directory is different: it arrives as four
  // zero bytes and gives one empty text.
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
  // The user id keeps the folders of different users apart when they share /tmp.
  p.folder = root / (identifier + "-si-" + std::to_string(::geteuid()));
  p.lock = p.folder / "lock";
  p.socket = p.folder / "socket";
  return p;
}

InstanceReceiver::InstanceReceiver(InstancePaths paths, UniqueFd lock, UniqueFd listener)
    : paths_(std::move(paths)), lock_fd_(std::move(lock)), listen_fd_(std::move(listener)) {}

InstanceReceiver::~InstanceReceiver() {
  if (thread_.joinable()) {
    // One byte in the pipe wakes the poll in `run`. The join must come before the descriptors are
    // closed, as the thread still uses them.
    char c = 0;
    (void)!::write(stop_out_.get(), &c, 1);
    thread_.join();
  }
  // Remove the socket while the lock is still held, so a newer first instance's
  // socket is never removed.
  if (listen_fd_) {
    ::unlink(paths_.socket.c_str());
    listen_fd_.reset();
  }
  lock_fd_.reset();
}

void InstanceReceiver::start(HandoffSink sink, uid_t allowed_uid) {
  // Does nothing without a listener, which happens when binding failed in
  // `SingleInstanceCheck::run`, or when the thread is already running.
  if (!listen_fd_ || thread_.joinable()) return;
  int stop[2];
  if (::pipe2(stop, O_CLOEXEC) != 0) return;
  stop_in_.reset(stop[0]);
  stop_out_.reset(stop[1]);
  thread_ = std::thread(
      [this, sink = std::move(sink), allowed_uid]() mutable { run(std::move(sink), allowed_uid); });
}

namespace {

using Clock = std::chrono::steady_clock;

// One accepted peer whose frame is still arriving.
struct Peer {
  UniqueFd fd;
  Clock::time_point deadline;
  std::string data;  // the frame so far
};

int ms_until(Clock::time_point when) {
  // Rounded up, so 0.4 ms left gives 1 and not 0; rounding down would make poll return at once,
  // over and over, until the deadline passed.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 60000));
}

// The frame's receipt: the connection closes when the last holder lets go, so a hand-off
// that is never acted on still releases the waiting launch.
std::function<void()> make_receipt(UniqueFd fd) {
  struct Connection {
    UniqueFd fd;
    std::atomic<bool> sent{false};
  };
  auto conn = std::make_shared<Connection>();
  conn->fd = std::move(fd);
  return [conn] {
    // Only the first call sends the byte, whichever thread makes it; later calls do nothing.
    if (conn->sent.exchange(true)) return;
    const char ok = 1;
    write_all(conn->fd.get(), &ok, 1);
    ::shutdown(conn->fd.get(), SHUT_RDWR);
  };
}

// Reads what `peer` has sent. False when the peer is done with (its frame was handed to
// `sink`, or it failed); true while more is to come.
bool read_peer(Peer& peer, const HandoffSink& sink) {
  char buf[16384];
  for (;;) {
    size_t want = sizeof buf;
    // The first 8 bytes are mark and length, and the size of the rest is known only once they are
    // in.
    if (peer.data.size() >= 8) {
      const uint32_t size = get_u32(peer.data.data() + 4);
      // Refused from the head alone, before any payload is stored.
      if (size > kMaxHandoffBytes) {
        peer.fd.reset();
        return false;
      }
      const size_t total = 8 + size_t(size);
      if (peer.data.size() >= total) break;
      // Never asks for more than the frame still lacks: with a length of 20 and 10 bytes in, at
      // most 18 more are read.
      want = std::min(want, total - peer.data.size());
    } else {
      want = 8 - peer.data.size();
    }
    ssize_t r = ::recv(peer.fd.get(), buf, want, 0);
    if (r < 0 && errno == EINTR) continue;
    // Nothing more has arrived for now; the peer stays in the list and its data is kept for the
    // next round.
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (r <= 0) {
      peer.fd.reset();
      return false;
    }
    peer.data.append(buf, size_t(r));
  }
  const uint32_t mark = get_u32(peer.data.data());
  auto receipt = make_receipt(std::move(peer.fd));
  std::optional<Handoff> h;
  if (mark == kHandoffMark) h = decode_handoff_payload(std::string_view(peer.data).substr(8));
  // A foreign mark and a malformed payload both get a receipt without reaching the sink, so the
  // sender need not wait out its time.
  if (!h) {
    receipt();
    return false;
  }
  sink(std::move(*h), receipt);
  return false;
}

}  // namespace

void InstanceReceiver::run(HandoffSink sink, uid_t allowed_uid) {
  begin_thread("instance-handoff");
  const int listener = listen_fd_.get();
  ::fcntl(listener, F_SETFL, ::fcntl(listener, F_GETFL) | O_NONBLOCK);
  std::vector<Peer> peers;  // oldest first
  auto drop_all = [&] { peers.clear(); };
  for (;;) {
    // The listener is entry 0, the stop pipe entry 1, and peer i entry 2 + i. `peers` must
    // therefore stay unchanged until the loop below has read the results.
    std::vector<pollfd> fds{{listener, POLLIN, 0}, {stop_in_.get(), POLLIN, 0}};
    int timeout = -1;
    for (const auto& p : peers) {
      fds.push_back({p.fd.get(), POLLIN, 0});
      int left = ms_until(p.deadline);
      // The nearest deadline ends the poll, so an idle peer is dropped on time; with no peers it
      // waits without limit.
      timeout = timeout < 0 ? left : std::min(timeout, left);
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      drop_all();
      return;
    }
    if (fds[1].revents) {
      drop_all();
      return;
    }
    // Peers first, in the order they came; then the new ones.
    std::vector<Peer> still;
    const auto now = Clock::now();
    for (size_t i = 0; i < peers.size(); ++i) {
      Peer& p = peers[i];
      if (fds[2 + i].revents && !read_peer(p, sink)) continue;
      // Checked even after a successful read, so sending a byte now and then does not extend the
      // time.
      if (now >= p.deadline) continue;  // closed with it
      still.push_back(std::move(p));
    }
    peers.swap(still);
    if (!(fds[0].revents & POLLIN)) continue;
    // Takes every waiting connection; the listener is non-blocking, so accept4 fails once none is
    // left and ends the loop.
    for (;;) {
      UniqueFd fd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!fd) {
        if (errno == EINTR) continue;
        break;
      }
      ucred cred{};
      socklen_t len = sizeof cred;
      if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
          cred.uid != allowed_uid)
        continue;
      // The oldest peer sits at the front, and its connection closes as it is erased.
      if (peers.size() >= kMaxHandoffPeers) peers.erase(peers.begin());
      Peer p{std::move(fd), Clock::now() + kHandoffPeerDeadline, {}};
      // What has already arrived is read at once.
      if (read_peer(p, sink)) peers.push_back(std::move(p));
    }
  }
}

SingleInstanceCheck SingleInstanceCheck::run(const InstancePaths& paths, const Handoff& handoff,
                                             std::chrono::milliseconds wait) {
  SingleInstanceCheck result;
  if (!ensure_private_folder(paths.folder)) return result;  // run on our own
  UniqueFd lock(::open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return result;
  sockaddr_un addr;
  if (!fill_address(paths.socket, addr)) return result;
  // LOCK_NB makes a held lock an immediate answer instead of a wait. The kernel drops the lock
  // when its holder dies, so a leftover file blocks nobody.
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
    // First instance. A socket left by one that died is replaced.
    ::unlink(paths.socket.c_str());
    UniqueFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (s && (::bind(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
              ::listen(s.get(), SOMAXCONN) != 0))
      s.reset();
    // Holding the lock is enough to be first, even when the socket could not be set up and no
    // hand-offs can arrive.
    result.role = InstanceRole::kFirst;
    result.receiver.reset(new InstanceReceiver(paths, std::move(lock), std::move(s)));
    return result;
  }
  lock.reset();
  // One deadline covers connecting, sending and waiting, so a slow step leaves less time for the
  // next.
  const auto deadline = Clock::now() + wait;
  result.role = InstanceRole::kUnanswered;
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket) {
    result.role = InstanceRole::kIndependent;
    return result;
  }
  const int s = socket.get();
  // A full backlog answers EAGAIN: look again until the deadline.
  for (;;) {
    if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
    if (errno == EINTR) continue;
    if (errno != EAGAIN || Clock::now() >= deadline) {
      if (errno != EAGAIN) result.role = InstanceRole::kIndependent;  // locked but unreachable
      return result;
    }
    ::poll(nullptr, 0, 10);
  }
  const std::string frame = encode_handoff(handoff);
  size_t sent = 0;
  while (sent < frame.size()) {
    pollfd p{s, POLLOUT, 0};
    if (::poll(&p, 1, ms_until(deadline)) <= 0) {
      if (errno == EINTR) continue;
      return result;
    }
    ssize_t w = ::send(s, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (w < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (w < 0) {
      // The other side went away: it took nothing, but it is gone; nothing to wait for.
      result.role = InstanceRole::kHandedOff;
      return result;
    }
    sent += size_t(w);
  }
  // Waits until the other instance has acted on it, or has gone.
  for (;;) {
    pollfd p{s, POLLIN, 0};
    int n = ::poll(&p, 1, ms_until(deadline));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    char receipt;
    ssize_t r = ::recv(s, &receipt, 1, 0);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // A received byte and a closed connection count alike: either way the other instance has
    // finished with this launch.
    result.role = InstanceRole::kHandedOff;
    break;
  }
  return result;
}

}  // namespace tovemark::platform
