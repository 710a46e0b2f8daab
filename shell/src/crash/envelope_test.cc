#include "crash/envelope.h"

#include <gtest/gtest.h>

namespace tovemark::crash {
namespace {

TEST(Envelope, EventAndDumpAreWrittenByteForByte) {
  Envelope e;
  e.event_id = "0123456789abcdef0123456789abcdef";
  EnvelopeItem event;
  event.payload = R"({"level":"fatal"})";
  EnvelopeItem dump;
  dump.kind = ItemKind::kAttachment;
  dump.filename = "a\"b\\c\n.dmp";  // escaped, so the header stays one JSON line
  dump.payload = std::string("MDMP\0\n\x01", 7);
  e.items = {event, dump};
  std::string expected =
      "{\"event_id\":\"01234567-89ab-cdef-0123-456789abcdef\"}\n"
      "{\"type\":\"event\",\"length\":17}\n{\"level\":\"fatal\"}\n"
      "{\"type\":\"attachment\",\"length\":7,\"filename\":\"a\\\"b\\\\c\\n.dmp\","
      "\"attachment_type\":\"event.minidump\",\"content_type\":\"application/octet-stream\"}\n" +
      std::string("MDMP\0\n\x01", 7) + "\n";
  EXPECT_EQ(e.serialize(), expected);

  auto back = parse_envelope(expected);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->event_id, e.event_id);
  ASSERT_EQ(back->items.size(), 2u);
  EXPECT_EQ(back->items[1].filename, dump.filename);
  EXPECT_EQ(back->items[1].payload, dump.payload);

  EXPECT_EQ(Envelope{}.serialize(), "{}\n");
}

TEST(Envelope, MalformedInputIsAnErrorNotACrash) {
  for (const char* bad :
       {"", "[]\n", "{}\n{\"length\":1}\nx\n", "{}\n{\"type\":\"event\",\"length\":99}\nx\n",
        "{}\n{\"type\":\"event\",\"length\":1}\nxy", "{}\n{\"type\":\"event\",\"length\":-1}\n"})
    EXPECT_FALSE(parse_envelope(bad)) << bad;
  auto no_length = parse_envelope("{}\n{\"type\":\"event\"}\n{\"a\":1}\n");
  ASSERT_TRUE(no_length);
  EXPECT_EQ(no_length->items[0].payload, "{\"a\":1}");
}

}  // namespace
}  // namespace tovemark::crash
