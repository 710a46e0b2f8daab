#include "crash/companion.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <future>

#include "crash/testing/recording_post.h"

namespace tovemark::crash {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(Companion, SocketNameFromTheCommandLine) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> socket;
  };
  const Case cases[] = {
      {{"/bin/t", "--crash-reporter-server=/tmp/a"}, "/tmp/a"},
      {{"/bin/t", "--crash-reporter-server=/tmp/x=y/s"}, "y/s"},  // after the last "="
      {{"/bin/t", "--crash-reporter-serverish"}, "--crash-reporter-serverish"},
      {{"/bin/t", "--other", "--crash-reporter-server=/a", "--crash-reporter-server=/b"}, "/a"},
      {{"/bin/t", "tovemark://x"}, std::nullopt},
      {{"--crash-reporter-server=/prog"}, std::nullopt},  // the program itself does not count
  };
  for (const auto& c : cases)
    EXPECT_EQ(companion_socket_from_args(c.args), c.socket) << c.args.back();
  CrashContext ctx{0x1122334455667788, 7, 8, 11};
  auto bytes = encode_crash_context(ctx);
  ASSERT_EQ(bytes.size(), 20u);
  auto back = decode_crash_context(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->crash_block, ctx.crash_block);
  EXPECT_EQ(back->tid, 8u);
  EXPECT_FALSE(decode_crash_context(bytes.substr(1)));
}

struct Server {
  fs::path folder;
  fs::path socket;
  testing::RecordingPost endpoint;
  std::shared_ptr<Client> client;
  std::future<Status> done;
  std::vector<CrashContext> dumped;

  explicit Server(uint32_t parent, bool dump_fails = false) {
    char tmpl[] = "/tmp/companion-test-XXXXXX";
    fs::path base = ::mkdtemp(tmpl);
    folder = base / "link";
    socket = folder / "temp-socket-1";
    ClientOptions o;
    o.dsn = "http://0123456789abcdef0123456789abcdef@127.0.0.1:9/1";
    o.post = endpoint.post();
    o.diag = [](const std::string&) {};
    client = *Client::create(std::move(o));
    client->set_extra("event.process", "crash-reporter");
    ServerOptions s;
    s.socket = socket;
    s.parent_pid = parent;
    s.client = client;
    s.timings.stale = 1000ms;
    s.timings.no_client = 1000ms;
    s.dump = [this, dump_fails](const CrashContext& c) -> Result<std::string> {
      dumped.push_back(c);
      if (dump_fails) return Error{"cannot read"};
      return std::string("MDMP fake");
    };
    done = std::async(std::launch::async, [s] { return run_companion_server(s); });
  }
  ~Server() {
    if (done.valid()) done.wait_for(10s);
    fs::remove_all(folder.parent_path());
  }
  platform::LocalSocket connect() {
    for (int i = 0; i < 500; ++i) {
      if (auto s = platform::connect_local(socket)) return std::move(*s);
      std::this_thread::sleep_for(10ms);  // the server binds on its own thread
    }
    ADD_FAILURE() << "the server never listened";
    return {};
  }
};

void send(const platform::LocalSocket& s, uint32_t kind, const std::string& payload = {}) {
  uint32_t h[2] = {kind, uint32_t(payload.size())};
  EXPECT_TRUE(s.send_all(h, 8, 2s));
  if (!payload.empty()) {
    EXPECT_TRUE(s.send_all(payload.data(), payload.size(), 2s));
  }
}

uint32_t exchange(const platform::LocalSocket& s, uint32_t kind, const std::string& payload = {}) {
  send(s, kind, payload);
  uint32_t answer[2] = {99, 0};
  if (!s.receive_all(answer, 8, 5s)) return 99;
  return answer[0];
}

TEST(Companion, ServesItsParentAndReportsTheDumpThenEnds) {
  Server server(platform::current_pid());
  auto link = server.connect();
  send(link, 7, "app");  // an application message gets no answer: the next one is the pong
  EXPECT_EQ(exchange(link, kPing), uint32_t(kPong));
  CrashContext ctx{0x1000, platform::current_pid(), 77, 11};
  EXPECT_EQ(exchange(link, kDumpRequest, encode_crash_context(ctx)), uint32_t(kDumpAck));
  ASSERT_EQ(server.done.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(server.done.get());
  ASSERT_EQ(server.dumped.size(), 1u);
  EXPECT_EQ(server.dumped[0].tid, 77u);

  ASSERT_TRUE(server.client->flush(5s));
  auto envelopes = server.endpoint.envelopes();
  ASSERT_EQ(envelopes.size(), 1u);
  ASSERT_EQ(envelopes[0].items.size(), 2u);
  Json event = Json::parse(envelopes[0].items[0].payload);
  EXPECT_EQ(event["level"], "fatal");
  EXPECT_EQ(event["platform"], "native");
  EXPECT_FALSE(event.contains("extra") && event["extra"].contains("event.process"));
  const auto& dump = envelopes[0].items[1];
  EXPECT_EQ(dump.payload, "MDMP fake");
  EXPECT_EQ(dump.attachment_type, "event.minidump");
  EXPECT_EQ(dump.content_type, "application/octet-stream");
  EXPECT_EQ(dump.filename.size(), 36u + 4);
  EXPECT_TRUE(dump.filename.ends_with(".dmp"));
  EXPECT_FALSE(fs::exists(server.folder));  // socket, dump and folder are gone
}

TEST(Companion, RefusesAForeignClientAndADumpOfAnotherProcess) {
  {
    Server server(platform::current_pid() + 1);  // we are not its parent
    auto foreign = server.connect();
    uint32_t h[2] = {kPing, 0}, answer[2];
    foreign.send_all(h, 8, 2s);
    EXPECT_FALSE(foreign.receive_all(answer, 8, 5s));  // hung up on
  }
  {
    Server server(platform::current_pid());
    auto link = server.connect();
    CrashContext other{0x1000, platform::current_pid() + 1, 1, 11};
    EXPECT_EQ(exchange(link, kDumpRequest, encode_crash_context(other)), uint32_t(kDumpAck));
    EXPECT_EQ(exchange(link, kPing), uint32_t(kPong));  // still serving
    EXPECT_TRUE(server.dumped.empty());
  }
}

TEST(Companion, AFailedDumpIsAcknowledgedWithoutAReport) {
  Server server(platform::current_pid(), true);
  auto link = server.connect();
  CrashContext ctx{0x1000, platform::current_pid(), 1, 6};
  EXPECT_EQ(exchange(link, kDumpRequest, encode_crash_context(ctx)), uint32_t(kDumpAck));
  ASSERT_EQ(server.done.wait_for(10s), std::future_status::ready);
  ASSERT_TRUE(server.client->flush(5s));
  EXPECT_TRUE(server.endpoint.requests().empty());
}

TEST(Companion, ASilentClientIsDroppedAndTheServerEnds) {
  Server server(platform::current_pid());
  auto link = server.connect();
  EXPECT_EQ(exchange(link, kPing), uint32_t(kPong));
  EXPECT_EQ(server.done.wait_for(10s), std::future_status::ready);  // stale after 1 s
}

TEST(Companion, TheLinkStandsAtOnceHoweverTheCompanionStarts) {
  char tmpl[] = "/tmp/cl-XXXXXX";
  fs::path temp = ::mkdtemp(tmpl);
  struct Case {
    const char* name;
    const char* script;
  };
  for (const Case& c : {Case{"exits at once", "exit 0"}, Case{"slow to start", "sleep 5"}}) {
    SCOPED_TRACE(c.name);
    fs::path script = temp / "companion";
    {
      std::FILE* f = std::fopen(script.c_str(), "w");
      std::fprintf(f, "#!/bin/sh\n%s\n", c.script);
      std::fclose(f);
      ::chmod(script.c_str(), 0700);
    }
    LinkOptions o;
    o.executable = script;
    o.temp = temp;
    auto start = std::chrono::steady_clock::now();
    auto link = start_companion_link(o);
    ASSERT_TRUE(link) << link.error();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);  // start-up is not held
    release_companion_link(*link);
    fs::remove(script);
  }

  // The longest temporary folder with room for "/temp-socket-" and 32 digits in 107 bytes.
  fs::path long_temp = temp / std::string(107 - 45 - temp.string().size() - 1, 't');
  ASSERT_EQ(long_temp.string().size(), 62u);
  fs::create_directory(long_temp);
  {
    fs::path script = long_temp / "companion";
    std::FILE* f = std::fopen(script.c_str(), "w");
    std::fprintf(f, "#!/bin/sh\nexit 0\n");
    std::fclose(f);
    ::chmod(script.c_str(), 0700);
    LinkOptions o;
    o.executable = script;
    o.temp = long_temp;
    auto link = start_companion_link(o);
    ASSERT_TRUE(link) << link.error();
    release_companion_link(*link);
  }

  LinkOptions o;
  o.temp = temp / std::string(120, 'x');  // the socket path would be too long
  auto link = start_companion_link(o);
  ASSERT_FALSE(link);
  EXPECT_NE(link.error().find("too long"), std::string::npos);
  fs::remove_all(temp);
}

}  // namespace
}  // namespace tovemark::crash
