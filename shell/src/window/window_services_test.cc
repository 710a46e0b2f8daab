/*
 * Builds whole shells on MemoryPlatform and checks how two services behave inside them. The first
 * test runs two shells that share one runtime folder, one on the test thread and one on a worker,
 * and follows the second's arguments into the first's callback. The second drives the deep-link
 * service through a page call and through a configuration that stops the build.
 */
#include "window/window_services.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <future>

#include "bridge/testing/page_call.h"
#include "platform/memory.h"

namespace tovemark::window {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::shared_ptr<const Context> context() {
  auto c = build_context(page_assets());
  EXPECT_TRUE(c);
  return *c;
}

TEST(SingleInstanceService, ASecondLaunchHandsOverDuringTheBuildAndEndsWithZero) {
  char tmpl[] = "/tmp/si-plugin-XXXXXX";
  // mkdtemp writes the final name into tmpl, so the template has to be a writable array and not a
  // pointer to a literal.
  fs::path runtime = ::mkdtemp(tmpl);

  platform::MemoryPlatform first;
  first.folders[platform::KnownFolder::Runtime] = runtime;
  std::vector<std::pair<std::vector<std::string>, std::string>> got;
  std::thread::id ran_on;
  auto [b1, bridge1] = bridge::testing::shell_builder(make_main_window_factory());
  b1.service(
      make_single_instance_service([&](App&, std::vector<std::string> args, std::string cwd) {
        ran_on = std::this_thread::get_id();
        got.emplace_back(std::move(args), std::move(cwd));
      }));
  auto app1 = b1.build(first, context());
  ASSERT_TRUE(app1) << app1.error();
  EXPECT_FALSE((*app1)->startup_end_code());

  // The second launch needs its own thread: its build hands over to the first shell, whose
  // callback runs on this thread while run_until below works the first platform's loop.
  auto second = std::async(std::launch::async, [&] {
    platform::MemoryPlatform p;
    p.folders[platform::KnownFolder::Runtime] = runtime;
    // The bars in an argument and in the folder must arrive as they are, with no split or loss.
    p.args = {"/opt/tovemark/tovemark", "tovemark://x?code=1", "a|b"};
    p.cwd = "/home/u|v";
    auto [b, bridge] = bridge::testing::shell_builder(make_main_window_factory());
    b.service(make_single_instance_service(nullptr));
    b.service(make_deep_link_service());
    auto app = b.build(p, context());
    EXPECT_TRUE(app);
    return app ? (*app)->startup_end_code() : std::nullopt;
  });
  ASSERT_TRUE(first.run_until([&] { return !got.empty(); }, 10s));
  EXPECT_EQ(second.get(), 0);
  EXPECT_EQ(got[0].first,
            (std::vector<std::string>{"/opt/tovemark/tovemark", "tovemark://x?code=1", "a|b"}));
  EXPECT_EQ(got[0].second, "/home/u|v");
  EXPECT_EQ(ran_on, std::this_thread::get_id());

  // on_exit runs while the app still exists, and the folder that both shells shared goes last.
  for (const auto& s : (*app1)->services()) s->on_exit(**app1);
  app1->reset();
  fs::remove_all(runtime);
}

TEST(DeepLinkService, GetCurrentIsUnsupportedAndABadConfigurationFailsTheBuild) {
  platform::MemoryPlatform p;
  auto [b, bridge] = bridge::testing::shell_builder(make_main_window_factory());
  b.service(make_deep_link_service());
  auto app = b.build(p, context());
  ASSERT_TRUE(app) << app.error();
  ASSERT_TRUE(make_main_window_factory()->create(**app, *(*app)->context().window("main")));
  Answer got = bridge::testing::call_and_wait(p, *bridge, "plugin:deep-link|get_current");
  EXPECT_EQ(got.kind, Answer::Kind::kError);
  EXPECT_EQ(got.json, "unsupported platform");

  auto bad = std::make_shared<Context>(*context());
  // A bare string under desktop has the wrong shape; the build returns an error naming the service
  // instead of an app.
  bad->config.services["deep-link"] = Json{{"desktop", "tovemark"}};
  platform::MemoryPlatform p2;
  auto [b2, bridge2] = bridge::testing::shell_builder(make_main_window_factory());
  b2.service(make_deep_link_service());
  auto failed = b2.build(p2, bad);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            "failed to initialize plugin `deep-link`: data did not match any variant of untagged "
            "enum DesktopProtocol");
}

}  // namespace
}  // namespace tovemark::window
