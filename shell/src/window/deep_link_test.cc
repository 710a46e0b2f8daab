/*
 * Checks parse_deep_link_config on literal JSON: the accepted shapes of both members, then the
 * values that must be refused.
 */
#include "window/deep_link.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tovemark::window {
namespace {

using nlohmann::json;

TEST(DeepLinkConfig, ReadsOneRecordOrAListOfRecords) {
  auto ours =
      parse_deep_link_config(json::parse(R"({"desktop":{"schemes":["tovemark"]},"mobile":[]})"));
  ASSERT_TRUE(ours) << ours.error();
  ASSERT_EQ(ours->desktop.size(), 1u);
  EXPECT_EQ(ours->desktop[0].schemes, std::vector<std::string>{"tovemark"});
  EXPECT_TRUE(ours->mobile.empty());

  // The second desktop record has no schemes in its list and is still valid, and the two mobile
  // entries use the two spellings of the path prefix.
  auto many = parse_deep_link_config(json::parse(
      R"({"desktop":[{"schemes":["a","b"],"name":"A","role":"Viewer"},{"schemes":[]}],
          "mobile":[{"host":"h","pathPrefix":["/x"]},{"host":"g","path-prefix":["/y"]}]})"));
  ASSERT_TRUE(many) << many.error();
  ASSERT_EQ(many->desktop.size(), 2u);
  EXPECT_EQ(many->desktop[0].name, "A");
  EXPECT_EQ(many->mobile[1].path_prefix, std::vector<std::string>{"/y"});
  EXPECT_TRUE(parse_deep_link_config(json()));
}

TEST(DeepLinkConfig, ADesktopValueOfNeitherFormFailsTheBuild) {
  // Each text is spliced in as raw JSON. In the list case the first record is good and the 3 after
  // it refuses the whole value; in the last case a wrongly typed name spoils an otherwise valid
  // record.
  for (const char* desktop :
       {R"("tovemark")", R"(["tovemark"])", R"({"schemes":"tovemark"})", R"({"name":"x"})",
        R"([{"schemes":["a"]}, 3])", "7", R"({"schemes":["a"],"name":5})"}) {
    auto r = parse_deep_link_config(json::parse(std::string(R"({"desktop":)") + desktop + "}"));
    ASSERT_FALSE(r) << desktop;
    EXPECT_EQ(r.error(), "data did not match any variant of untagged enum DesktopProtocol");
  }
  EXPECT_FALSE(parse_deep_link_config(json::parse(R"({"mobile":{}})")));
  EXPECT_FALSE(parse_deep_link_config(json::parse(R"({"mobile":[{"pathPrefix":[]}]})")));
}

}  // namespace
}  // namespace tovemark::window
