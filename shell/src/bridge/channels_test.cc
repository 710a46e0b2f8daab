/*
 * Checks that a stored message can be fetched once by its id, which header texts count as an id,
 * and that the delivery script names the right message and handler.
 */
#include "bridge/channels.h"

#include <gtest/gtest.h>

#include "bridge/protocol.h"

namespace tovemark::bridge {
namespace {

std::string error_of(const Answer& a) {
  // The "(ok) " mark keeps a successful answer from passing for an error text.
  return a.is_error() ? a.json.get<std::string>() : "(ok) " + a.json.dump();
}

TEST(ChannelStore, AMessageIsFetchedOnceByTheIdInItsHeader) {
  ChannelStore store;
  std::uint32_t json = store.put(Json{{"n", 1}});
  std::uint32_t bytes = store.put(Bytes{7, 8});
  EXPECT_NE(json, bytes);
  auto header = [](std::string value) { return Headers{{protocol::kChannelIdHeader, value}}; };

  Answer b = store.fetch(header(std::to_string(bytes)));
  EXPECT_EQ(b.kind, Answer::Kind::kBytes);
  EXPECT_EQ(b.bytes, (Bytes{7, 8}));
  EXPECT_EQ(store.fetch(header(std::to_string(json))).json, Json({{"n", 1}}));
  EXPECT_EQ(error_of(store.fetch(header(std::to_string(json)))), "data not found");

  // Only a plain decimal u32 names a message.
  store.put(Json(1));
  // The stored message has id 2, so a lenient parser would find it through "+2" or "2x";
  // 4294967298 is 2^32 + 2 and would wrap to 2.
  for (std::string bad : {"", "-1", "+2", " 2", "2 ", "2x", "4294967298", "0x2"})
    EXPECT_EQ(error_of(store.fetch(header(bad))), "missing channel id header") << bad;
  EXPECT_EQ(error_of(store.fetch({})), "missing channel id header");
  // The refused headers above removed nothing, so message 2 is still there.
  EXPECT_EQ(store.fetch({{"tovemark-channel-id", "2"}}).json, Json(1));  // any case
}

TEST(ChannelStore, TheDeliveryScriptNamesTheMessageAndTheHandler) {
  std::string indexed = channel_delivery_script(77, 5, 3);
  EXPECT_NE(indexed.find("\"" + std::string(protocol::kChannelIdHeader) + "\":\"5\""),
            std::string::npos);
  EXPECT_NE(indexed.find("f({message:r,id:3})"), std::string::npos);
  EXPECT_NE(indexed.find("(77):window[\"_77\"]"), std::string::npos);
  std::string direct = channel_delivery_script(77, 5, std::nullopt);
  // Without an index the handler gets the fetched value itself, not a wrapping object.
  EXPECT_NE(direct.find("{f(r)}"), std::string::npos);
  EXPECT_EQ(direct.find("message:"), std::string::npos);
}

}  // namespace
}  // namespace tovemark::bridge
