/*
 * Checks the depth limit of read_page_json directly, then through both transports, which must
 * report the same error text. The expected syntax error is the JSON library's exact message, so a
 * library update can change it.
 */
#include "bridge/page_json.h"

#include <gtest/gtest.h>

#include "bridge/ipc_request.h"
#include "bridge/protocol.h"

namespace tovemark::bridge {
namespace {

// nested(2) is [[1]]. `open` may hold several brackets, and then each repetition adds several
// levels.
std::string nested(size_t depth, std::string_view open = "[", std::string_view close = "]") {
  std::string s;
  for (size_t i = 0; i < depth; ++i) s += open;
  s += "1";
  for (size_t i = 0; i < depth; ++i) s += close;
  return s;
}

// Gives a placeholder for a value that was read, so a wrong success shows up as a text mismatch
// instead of an exception.
std::string error_of(const std::variant<Json, std::string>& r) {
  return std::holds_alternative<std::string>(r) ? std::get<std::string>(r) : "(read)";
}

TEST(PageJson, BoundsTheNestingWhileReading) {
  const std::string too_deep = "JSON nested deeper than 128 levels";
  // The mixed case opens two levels per repetition, 140 in all. The unterminated arrays fail on
  // depth and not on the missing end, because parsing stops at the 129th bracket.
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // empty: read
  } cases[] = {
      {"arrays at the limit", nested(128), ""},
      {"arrays one past it", nested(129), too_deep},
      {"objects past it", nested(129, R"({"a":)", "}"), too_deep},
      {"mixed past it", nested(70, R"([{"a":)", "}]"), too_deep},
      {"150 000 arrays, unterminated", std::string(150000, '['), too_deep},
      {"brackets inside a string do not count", "\"" + std::string(1000, '[') + "\"", ""},
      {"a syntax error keeps the library's text", "[1,",
       "[json.exception.parse_error.101] parse error at line 1, column 4: syntax error while "
       "parsing value - unexpected end of input; expected '[', '{', or a literal"},
      {"trailing text", "{} x", "(any)"},
  };
  for (const auto& c : cases) {
    auto r = read_page_json(c.text);
    // An empty error expects a value, "(any)" expects some error, and other texts must match
    // exactly.
    if (c.error.empty())
      EXPECT_TRUE(std::holds_alternative<Json>(r)) << c.name << ": " << error_of(r);
    else if (c.error == "(any)")
      EXPECT_TRUE(std::holds_alternative<std::string>(r)) << c.name;
    else
      EXPECT_EQ(error_of(r), c.error) << c.name;
  }
  EXPECT_EQ(std::get<Json>(read_page_json(R"({"a":[1,{"b":null}],"c":"d"})")),
            Json({{"a", {1, {{"b", nullptr}}}}, {"c", "d"}}));
}

// Both transports read deep nesting as a failure, whatever the key.
TEST(PageJson, BothTransportsRefuseDeepNestingAsAReadError) {
  // In the posted message the record is level one, so the 128th array is already too deep; in the
  // scheme's body it is the 129th.
  std::string deep = std::string(150000, '[') + std::string(150000, ']');
  std::string message = R"({"cmd":"plugin:app|name","callback":1,"error":2,"payload":)" + deep +
                        R"(,")" + protocol::kInvokeKeyMember + R"(":"k"})";
  auto posted = parse_posted_message(message, "app://localhost/");
  ASSERT_TRUE(std::holds_alternative<std::string>(posted));
  EXPECT_EQ(std::get<std::string>(posted), "JSON nested deeper than 128 levels");

  SchemeRequest request{"POST",
                        "ipc://localhost/plugin%3Aapp%7Cname",
                        {{"Content-Type", "application/json"},
                         {protocol::kInvokeKeyHeader, "k"},
                         {"Origin", "app://localhost"},
                         {protocol::kCallbackHeader, "1"},
                         {protocol::kErrorHeader, "2"}},
                        Bytes(deep.begin(), deep.end())};
  auto scheme = parse_ipc_request(request);
  ASSERT_TRUE(std::holds_alternative<std::string>(scheme));
  EXPECT_EQ(std::get<std::string>(scheme), "JSON nested deeper than 128 levels");
}

}  // namespace
}  // namespace tovemark::bridge
