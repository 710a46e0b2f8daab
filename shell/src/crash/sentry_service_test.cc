/*
 * Runs the sentry service's two commands against a real client whose uploads are recorded in
 * memory. A call goes from the service through the bound client to its sending thread, so a test
 * has to flush before it looks at the endpoint. Refused arguments must leave no trace in the
 * client's scope or at the endpoint.
 */
#include "crash/sentry_service.h"

#include <gtest/gtest.h>

#include "bridge/args.h"
#include "crash/client.h"
#include "crash/testing/recording_post.h"

namespace tovemark::crash {
namespace {

using namespace std::chrono_literals;

// The service is built by its member initializer, before the constructor body binds the client, so
// it has to find the client when a command runs. The binding is process-wide, so the destructor
// removes it before the next test.
struct Fixture {
  testing::RecordingPost endpoint;
  testing::DiagLog diag;
  std::shared_ptr<Client> client;
  std::unique_ptr<Service> service = make_sentry_service();

  Fixture() {
    ClientOptions o;
    o.dsn = "http://0123456789abcdef0123456789abcdef@127.0.0.1:9/1";
    o.release = "tovemark@0.0.0";
    // Uploads end in the recorder, so no connection to the address above is opened.
    o.post = endpoint.post();
    o.diag = diag.sink();
    client = *Client::create(std::move(o));
    bind_hub(client);
  }
  ~Fixture() { bind_hub(nullptr); }

  // The answer: {true, value} or {false, error text}. Synchronous commands, as the bridge
  // runs them.
  std::pair<bool, Json> call(const std::string& command, Json args) {
    // `command` has to be a registered one: the iterator is dereferenced right after this check.
    auto it = service->commands().find(command);
    EXPECT_NE(it, service->commands().end());
    EXPECT_EQ(it->second.mode, Mode::kSync);
    Invoke inv;
    inv.command = command;
    inv.body = std::move(args);
    // A refusal may come back as an error answer or as an exception; both become {false, text}.
    try {
      Answer a = it->second.run(inv);
      return {!a.is_error(), a.json};
    } catch (const std::exception& e) {
      return {false, Json(e.what())};
    }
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
  // The breadcrumb causes no upload of its own. It waits in the scope and travels inside the
  // event, hence one envelope for two calls.
  ASSERT_EQ(envelopes.size(), 1u);
  Json e = Json::parse(envelopes[0].items[0].payload);
  // The page's own "node" is overwritten.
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
      {"event",
       {{"event", "boom"}},
       "invalid args `event` for command `event`: invalid type: string \"boom\", expected struct "
       "Event"},
      {"event",
       {{"event", {{"level", "loud"}}}},
       "invalid args `event` for command `event`: unknown level string \"loud\""},
      {"event",
       {{"event", {{"event_id", "xyz"}}}},
       "invalid args `event` for command `event`: invalid event id string \"xyz\""},
      {"event",
       {{"event", {{"tags", Json::array()}}}},
       "invalid args `event` for command `event`: invalid type: sequence, expected a map"},
      {"breadcrumb",
       {{"breadcrumb", 5}},
       "invalid args `breadcrumb` for command `breadcrumb`: invalid type: integer `5`, expected "
       "struct "
       "Breadcrumb"},
      {"breadcrumb",
       {{"breadcrumb", {{"data", "x"}}}},
       "invalid args `breadcrumb` for command `breadcrumb`: invalid type: string \"x\", expected a "
       "map"},
  };
  for (const auto& c : cases) {
    auto [ok, value] = f.call(c.command, c.args);
    EXPECT_FALSE(ok) << c.args;
    EXPECT_EQ(value, c.error) << c.args;
  }
  EXPECT_TRUE(f.client->scope().breadcrumbs.empty());
  // Flushing first gives a wrongly captured event time to reach the endpoint, so the empty list
  // below means something.
  ASSERT_TRUE(f.client->flush(5s));
  EXPECT_TRUE(f.endpoint.requests().empty());
  // Two commands in total, so the table above covers each of them.
  EXPECT_EQ(f.service->commands().size(), 2u);
}

}  // namespace
}  // namespace tovemark::crash
