#include "crash/sentry_service.h"

#include <gtest/gtest.h>

#include "crash/client.h"
#include "crash/testing/recording_post.h"
#include "main/app.h"
#include "main/assets.h"
#include "platform/memory.h"

namespace tovemark::crash {
namespace {

using namespace std::chrono_literals;

struct Fixture {
  testing::RecordingPost endpoint;
  testing::DiagLog diag;
  std::shared_ptr<Client> client;
  platform::MemoryPlatform platform;
  std::unique_ptr<App> app;
  std::unique_ptr<Service> service = make_sentry_service();

  Fixture() {
    ClientOptions o;
    o.dsn = "http://0123456789abcdef0123456789abcdef@127.0.0.1:9/1";
    o.release = "tovemark@0.0.0";
    o.post = endpoint.post();
    o.diag = diag.sink();
    client = *Client::create(std::move(o));
    bind_hub(client);
    app = std::make_unique<App>(platform, *build_context(page_assets()));
  }
  ~Fixture() { bind_hub(nullptr); }

  // The answer: {true, value} or {false, error text}.
  std::pair<bool, Json> call(const std::string& command, Json args) {
    InvokeMessage m;
    m.full_command = "plugin:sentry|" + command;
    m.command = command;
    m.body = std::move(args);
    std::optional<InvokeResponse> answer;
    auto responder = std::make_shared<Responder>([&](InvokeResponse r) { answer = std::move(r); });
    EXPECT_TRUE(service->handle(*app, std::move(m), responder));
    EXPECT_TRUE(answer);
    return {answer->kind == InvokeResponse::Kind::Ok, answer->value};
  }
};

TEST(SentryService, PageEventsAreReportedAsJavascriptAndAnsweredWithNull) {
  Fixture f;
  EXPECT_EQ(f.call("breadcrumb", {{"breadcrumb", {{"category", "ui.click"}, {"message", "list"}}}}),
            std::make_pair(true, Json(nullptr)));
  EXPECT_EQ(f.call("event", {{"event", {{"platform", "node"}, {"message", "boom"}}}}),
            std::make_pair(true, Json(nullptr)));
  ASSERT_TRUE(f.client->flush(5s));
  auto envelopes = f.endpoint.envelopes();
  ASSERT_EQ(envelopes.size(), 1u);
  Json e = Json::parse(envelopes[0].items[0].payload);
  EXPECT_EQ(e["platform"], "javascript");
  EXPECT_EQ(e["message"], "boom");
  EXPECT_EQ(e["breadcrumbs"]["values"][0]["category"], "ui.click");
  EXPECT_EQ(e["release"], "tovemark@0.0.0");
}

TEST(SentryService, ArgumentsOfTheWrongShapeAreRefusedAndNothingIsCaptured) {
  Fixture f;
  struct Case {
    const char* command;
    Json args;
    const char* error;
  };
  const Case cases[] = {
      {"event", Json::object(),
       "invalid args `event` for command `event`: command event missing required key event"},
      {"event", {{"event", "boom"}},
       "invalid args `event` for command `event`: invalid type: string \"boom\", expected struct Event"},
      {"event", {{"event", {{"level", "loud"}}}},
       "invalid args `event` for command `event`: unknown level string \"loud\""},
      {"event", {{"event", {{"event_id", "xyz"}}}},
       "invalid args `event` for command `event`: invalid event id string \"xyz\""},
      {"event", {{"event", {{"tags", Json::array()}}}},
       "invalid args `event` for command `event`: invalid type: sequence, expected a map"},
      {"breadcrumb", {{"breadcrumb", 5}},
       "invalid args `breadcrumb` for command `breadcrumb`: invalid type: integer `5`, expected struct "
       "Breadcrumb"},
      {"breadcrumb", {{"breadcrumb", {{"data", "x"}}}},
       "invalid args `breadcrumb` for command `breadcrumb`: invalid type: string \"x\", expected a map"},
  };
  for (const auto& c : cases) {
    auto [ok, value] = f.call(c.command, c.args);
    EXPECT_FALSE(ok) << c.args;
    EXPECT_EQ(value, c.error) << c.args;
  }
  EXPECT_TRUE(f.client->scope().breadcrumbs.empty());
  ASSERT_TRUE(f.client->flush(5s));
  EXPECT_TRUE(f.endpoint.requests().empty());

  InvokeMessage other;
  other.command = "send";
  EXPECT_FALSE(f.service->handle(*f.app, other, std::make_shared<Responder>(nullptr)));
}

}  // namespace
}  // namespace tovemark::crash
