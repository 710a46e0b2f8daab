/*
 * Exercises the frame format on its own, then the lock and socket hand-off between real instances
 * in temporary folders. Most launches run in this process, which works because flock treats
 * separate opens of the lock file as separate holders; one test forks to leave a stale socket
 * behind. `Inbox` stands in for the application and can hold receipts back, while `raw_connect`
 * plays peers that send wrong, partial or no frames. Time limits in the checks tell a prompt
 * answer from one that merely waited for a deadline.
 */
#include "platform/single_instance.h"
#include "platform/testing/temp_dir.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>

namespace tovemark::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using namespace std::chrono_literals;
using namespace std::string_literals;
using namespace std::string_view_literals;

// Collects hand-offs; sends the receipt only when told to.
struct Inbox {
  // Guards `got` and `receipts`, which the receiver's thread fills while the test waits.
  std::mutex m;
  std::condition_variable cv;
  std::vector<Handoff> got;
  std::vector<std::function<void()>> receipts;
  // Set it before `start`, because the receiver's thread reads it.
  bool auto_receipt = true;

  HandoffSink sink() {
    return [this](Handoff h, std::function<void()> done) {
      std::lock_guard l(m);
      got.push_back(std::move(h));
      if (auto_receipt)
        done();
      else
        receipts.push_back(std::move(done));
      cv.notify_all();
    };
  }
  // True once at least `n` hand-offs are in; false after five seconds, so a lost one fails the
  // test instead of hanging it.
  bool wait_for(size_t n) {
    std::unique_lock l(m);
    return cv.wait_for(l, 5s, [&] { return got.size() >= n; });
  }
};

// Connects and sends nothing; the caller decides what to send and closes the descriptor. It uses
// EXPECT because the ASSERT macros cannot be used in a function that returns a value.
int raw_connect(const fs::path& socket) {
  int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket.c_str());
  EXPECT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  return s;
}

TEST(HandoffFraming, CarriesEveryTextWhole) {
  // Separators, empty texts, an embedded zero byte and long texts would each break a format that
  // joined or escaped its parts; length prefixes carry them unchanged.
  const std::vector<Handoff> cases = {
      {"/home/u/dir", {"/usr/bin/tovemark", "tovemark://x?code=1"}},
      {"/a|b", {"/p", "two|words", "|", "||", ""}},
      {"", {"/p"}},
      {"", {}},
      {"line\nfeed\ttab \"quoted\" \\", {"nul\0inside"s, "ünïcödé ✓ 𝄞"}},
      {std::string(70000, 'd'), {std::string(100000, 'a')}},
  };
  for (const auto& h : cases) {
    const std::string frame = encode_handoff(h);
    ASSERT_GE(frame.size(), 8u);
    // The low byte comes first: 6 + 6 * 256 = 1542.
    EXPECT_EQ(static_cast<unsigned char>(frame[0]) | static_cast<unsigned char>(frame[1]) << 8,
              1542);
    auto back = decode_handoff_payload(std::string_view(frame).substr(8));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, h);
  }
}

TEST(HandoffFraming, RefusesMalformedPayloadsAndRepairsUtf8) {
  // In turn: no directory at all, a length field of three bytes, a length of 5 with 3 bytes behind
  // it, and a good empty text followed by a stray byte. The sv suffix keeps the zero bytes, at
  // which a plain C string would end.
  for (std::string_view bad : {""sv, "\x01\x00\x00"sv,
                               "\x05\x00\x00\x00"
                               "abc"sv,
                               "\x00\x00\x00\x00"
                               "\x01"sv}) {
    EXPECT_FALSE(decode_handoff_payload(bad)) << bad.size();
  }
  // The explicit count of 4 keeps the zero bytes of each length. The literals are split after the
  // hex escapes because the letters a and b are hex digits and would be read as part of them.
  const std::string payload = std::string("\x02\x00\x00\x00", 4) +
                              "\xff"
                              "a" +
                              std::string("\x03\x00\x00\x00", 4) +
                              "\xe2\x82"
                              "b";
  auto h = decode_handoff_payload(payload);
  ASSERT_TRUE(h);
  // Two bytes went in and four come out: the replacement character takes three, so a decoded text
  // can be longer than its stated length.
  EXPECT_EQ(h->cwd,
            "\xEF\xBF\xBD"
            "a");
  EXPECT_EQ(h->args, std::vector<std::string>{"\xEF\xBF\xBD"
                                              "b"});
}

TEST(SingleInstance, ASecondLaunchHandsOverAndWaitsForTheReceipt) {
  TempDir dir("si-test");
  auto paths = instance_paths("com.plovern.tovemark", dir.path());
  auto first = SingleInstanceCheck::run(paths, {"/one", {"/p"}});
  ASSERT_EQ(first.role, InstanceRole::kFirst);
  struct stat st;
  ASSERT_EQ(::stat(paths.folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  Inbox inbox;
  inbox.auto_receipt = false;
  first.receiver->start(inbox.sink(), ::geteuid());

  const Handoff h{"/work|dir", {"/usr/bin/tovemark", "tovemark://x?code=1", "a|b"}};
  // Runs on another thread because the call blocks until the receipt, which this thread sends
  // further down.
  auto second = std::async(std::launch::async, [&] { return SingleInstanceCheck::run(paths, h); });
  ASSERT_TRUE(inbox.wait_for(1));
  EXPECT_EQ(inbox.got[0], h);
  // Still waiting for the receipt.
  EXPECT_EQ(second.wait_for(200ms), std::future_status::timeout);
  inbox.receipts[0]();
  ASSERT_EQ(second.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(second.get().role, InstanceRole::kHandedOff);

  // A frame with another mark is acknowledged and changes nothing.
  int s = raw_connect(paths.socket);
  // Well formed apart from the mark, so only the mark can keep it out of the inbox.
  const std::string other = encode_handoff({"x", {}}, 7);
  ASSERT_EQ(::send(s, other.data(), other.size(), 0), static_cast<ssize_t>(other.size()));
  char c = 0;
  EXPECT_EQ(::recv(s, &c, 1, 0), 1);
  ::close(s);
  EXPECT_EQ(inbox.got.size(), 1u);
}

TEST(SingleInstance, RefusesOtherUsersAndOversizedFrames) {
  TempDir dir("si-test");
  auto paths = instance_paths("com.plovern.tovemark", dir.path());
  {
    auto first = SingleInstanceCheck::run(paths, {});
    Inbox inbox;
    // The test cannot change its own user id, so it moves the allowed one instead.
    first.receiver->start(inbox.sink(), ::geteuid() + 1);  // the peer is "another user"
    auto second = SingleInstanceCheck::run(paths, {"/d", {"/p", "tovemark://x"}});
    EXPECT_EQ(second.role, InstanceRole::kHandedOff);  // released, not served
    EXPECT_TRUE(inbox.got.empty());
  }
  // The first receiver has gone with its block and released the lock, so this launch can be first
  // again.
  auto first = SingleInstanceCheck::run(paths, {});
  ASSERT_EQ(first.role, InstanceRole::kFirst);
  Inbox inbox;
  first.receiver->start(inbox.sink(), ::geteuid());
  int s = raw_connect(paths.socket);
  // Keeps the right mark and replaces the length with 1048577, one over the limit. No payload
  // follows, so the refusal has to come from the head alone.
  std::string head = encode_handoff({}).substr(0, 4);
  const uint32_t huge = kMaxHandoffBytes + 1;
  head.append(reinterpret_cast<const char*>(&huge), 4);
  ASSERT_EQ(::send(s, head.data(), head.size(), 0), 8);
  char c;
  EXPECT_EQ(::recv(s, &c, 1, 0), 0);  // closed without receipt
  ::close(s);
  // The receiver still serves the next launch.
  EXPECT_EQ(SingleInstanceCheck::run(paths, {"/d", {"/p"}}).role, InstanceRole::kHandedOff);
  ASSERT_TRUE(inbox.wait_for(1));
  EXPECT_EQ(inbox.got.size(), 1u);
}

// A peer that trickles its frame is cut off at its deadline however often it sends, and
// neither it nor a flood of idle connections holds up a real launch.
TEST(SingleInstance, SlowAndFloodingPeersHoldUpNoLaunch) {
  TempDir dir("si-test");
  auto paths = instance_paths("com.plovern.tovemark", dir.path());
  auto first = SingleInstanceCheck::run(paths, {});
  ASSERT_EQ(first.role, InstanceRole::kFirst);
  Inbox inbox;
  first.receiver->start(inbox.sink(), ::geteuid());
  const Handoff h{"/d", {"/p", "tovemark://x"}};
  using Clock = std::chrono::steady_clock;
  // One second is half the peer deadline, so a launch that had to wait for another peer to expire
  // would fail.
  auto handed_over_quickly = [&] {
    auto start = Clock::now();
    auto role = SingleInstanceCheck::run(paths, h).role;
    return role == InstanceRole::kHandedOff && Clock::now() - start < 1s;
  };

  int slow = raw_connect(paths.socket);
  auto start = Clock::now();
  bool launched = false, closed = false;
  // The extra three seconds only stop the loop if the receiver never closes the connection.
  while (!closed && Clock::now() - start < kHandoffPeerDeadline + 3s) {
    pollfd p{slow, POLLIN, 0};
    // Doubles as the pause between bytes: 300 ms without an event leads to the next send.
    if (::poll(&p, 1, 300) == 1) {
      char c;
      closed = ::recv(slow, &c, 1, 0) == 0;
      continue;
    }
    // At one byte every 300 ms about six arrive within the two seconds, short of the 8-byte head,
    // so it is the deadline that closes the connection and not a bad length.
    ASSERT_EQ(::send(slow, "\x06", 1, MSG_NOSIGNAL), 1);
    // Launches once, while the slow peer has sent part of its head and is still connected.
    if (!launched) {
      EXPECT_TRUE(handed_over_quickly()) << "while a peer trickles";
    }
    launched = true;
  }
  EXPECT_TRUE(closed);
  EXPECT_LT(Clock::now() - start, kHandoffPeerDeadline + 1s);
  ::close(slow);

  std::vector<int> flood;
  // Far more than the 64 peers kept at a time, so the receiver has to drop old ones to reach the
  // launch that comes last.
  for (int i = 0; i < 1000; ++i) flood.push_back(raw_connect(paths.socket));
  EXPECT_TRUE(handed_over_quickly()) << "after 1000 idle connections";
  for (int fd : flood) ::close(fd);
  // One hand-off came during the trickle and one after the flood.
  ASSERT_TRUE(inbox.wait_for(2));
  EXPECT_EQ(inbox.got[1], h);
}

// Reachable but never answering: the launch gives up after its wait instead of hanging.
TEST(SingleInstance, ASecondLaunchGivesUpWhenNoReceiptComes) {
  TempDir dir("si-test");
  auto paths = instance_paths("com.plovern.tovemark", dir.path());
  auto first = SingleInstanceCheck::run(paths, {});
  Inbox inbox;
  inbox.auto_receipt = false;
  first.receiver->start(inbox.sink(), ::geteuid());
  auto start = std::chrono::steady_clock::now();
  // The inbox holds the receipt and with it the connection, so the launch sees neither a byte nor
  // a close and its 300 ms run out.
  EXPECT_EQ(SingleInstanceCheck::run(paths, {"/d", {"/p"}}, 300ms).role, InstanceRole::kUnanswered);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  // The hand-off itself did arrive; only the answer was missing.
  EXPECT_TRUE(inbox.wait_for(1));
}

TEST(SingleInstance, ADeadFirstInstanceNeverBlocksTheNextLaunch) {
  TempDir dir("si-test");
  auto paths = instance_paths("com.plovern.tovemark", dir.path());
  // A real process is needed: its end releases the lock through the kernel, while _exit skips the
  // destructor that would remove the socket.
  pid_t child = ::fork();
  if (child == 0) {
    auto first = SingleInstanceCheck::run(paths, {});
    ::_exit(first.role == InstanceRole::kFirst ? 0 : 1);  // dies without cleaning up
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(fs::exists(paths.socket));  // the stale socket is still there

  // Has to take the freed lock and bind over the stale socket; the launch below shows that the new
  // socket works.
  auto next = SingleInstanceCheck::run(paths, {});
  ASSERT_EQ(next.role, InstanceRole::kFirst);
  Inbox inbox;
  next.receiver->start(inbox.sink(), ::geteuid());
  EXPECT_EQ(SingleInstanceCheck::run(paths, {"/d", {"/p"}}).role, InstanceRole::kHandedOff);
  EXPECT_TRUE(inbox.wait_for(1));

  // A normal end removes the socket and frees the lock.
  next.receiver.reset();
  EXPECT_FALSE(fs::exists(paths.socket));
  // The temporary receiver is dropped at the end of this statement.
  EXPECT_EQ(SingleInstanceCheck::run(paths, {}).role, InstanceRole::kFirst);
}

TEST(SingleInstance, RunsOnItsOwnWhenTheOtherCannotBeReachedOrTheFolderIsUnsafe) {
  TempDir dir("si-test");
  auto paths = instance_paths("com.plovern.tovemark", dir.path());
  ASSERT_EQ(::mkdir(paths.folder.c_str(), 0700), 0);
  // Holds the lock through its own open of the file, so the check below meets it as another
  // instance's. With no socket file, connecting fails at once instead of being retried.
  int held = ::open(paths.lock.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);  // locked, but nobody listens
  EXPECT_EQ(SingleInstanceCheck::run(paths, {}).role, InstanceRole::kIndependent);
  ::close(held);

  // The lock is free by now, so only the folder's mode can cause the refusal: 0755 leaves group
  // and others with access.
  ASSERT_EQ(::chmod(paths.folder.c_str(), 0755), 0);
  EXPECT_EQ(SingleInstanceCheck::run(paths, {}).role, InstanceRole::kIndependent);

  auto linked = instance_paths("linked", dir.path());
  fs::create_directory(dir.path() / "elsewhere");
  ::chmod((dir.path() / "elsewhere").c_str(), 0700);
  // The target is a real folder with mode 0700, so the link itself is the only reason to refuse.
  fs::create_directory_symlink(dir.path() / "elsewhere", linked.folder);
  EXPECT_EQ(SingleInstanceCheck::run(linked, {}).role, InstanceRole::kIndependent);
}

TEST(SingleInstance, NamesTheFolderAfterTheIdentifierAndTheUser) {
  // The given base replaces both the environment variable and /tmp, so the result does not depend
  // on where the test runs.
  auto p = instance_paths("com.plovern.tovemark", fs::path("/run/user/7"));
  EXPECT_EQ(p.folder,
            fs::path("/run/user/7/com.plovern.tovemark-si-" + std::to_string(::geteuid())));
  EXPECT_EQ(p.socket.parent_path(), p.folder);
}

}  // namespace
}  // namespace tovemark::platform
