/*
 * Exercises argument extraction through arg and opt_arg, on calls built by hand. The first test
 * covers values that convert, the second compares complete error texts, and the last one uses a
 * bytes body in place of JSON. The texts are compared in full because they are what the page
 * receives, so a change of wording in the extraction code shows up here.
 */
#include "bridge/args.h"

#include <gtest/gtest.h>

namespace tovemark::bridge {
namespace {

// The default command name "listen" appears in the expected error texts below.
Invoke call(Json body, std::string command = "listen") {
  Invoke inv;
  inv.command = std::move(command);
  inv.body = std::move(body);
  return inv;
}

// Only ArgError is caught. A ConvertError that escaped its wrapping would leave this function and
// fail the test, and a call that throws nothing yields a text that matches no expected error.
template <class F>
std::string error_of(F f) {
  try {
    f();
  } catch (const ArgError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(Args, ReadsPresentValues) {
  Invoke inv = call({{"eventId", 5},
                     {"label", "main"},
                     {"flag", true},
                     {"n", -3},
                     {"bytes", {1, 255}},
                     {"any", {{"x", 1}}},
                     {"nothing", nullptr}});
  // The literal 5 is a signed int, so the library stores it as a signed integer and it is
  // range-checked in the signed branch of the conversion, as -3 is.
  EXPECT_EQ(arg<std::uint32_t>(inv, "eventId"), 5u);
  EXPECT_EQ(arg<std::string>(inv, "label"), "main");
  EXPECT_TRUE(arg<bool>(inv, "flag"));
  EXPECT_EQ(arg<std::int64_t>(inv, "n"), -3);
  EXPECT_EQ(arg<Bytes>(inv, "bytes"), (Bytes{1, 255}));
  EXPECT_EQ(arg<Json>(inv, "any"), Json({{"x", 1}}));
  EXPECT_EQ(opt_arg<std::string>(inv, "missing"), std::nullopt);
  // A null counts as absent for opt_arg, while arg<std::string> on a null is a type error, as the
  // next test shows.
  EXPECT_EQ(opt_arg<std::string>(inv, "nothing"), std::nullopt);
}

TEST(Args, FailuresCarryKeyCommandAndReason) {
  // 4294967296 is 2^32, one more than a u32 holds; its ull suffix makes it take the unsigned
  // branch. In the array {1, 256} the first element converts and the second fails, so the message
  // names 256 and u8, not the sequence.
  Invoke inv = call({{"eventId", "5"},
                     {"neg", -1},
                     {"big", 4294967296ull},
                     {"f", 1.5},
                     {"b", {1, 256}},
                     {"s", 3},
                     {"o", {{"k", 1}}},
                     {"nul", nullptr}});
  struct Case {
    std::function<void()> f;
    std::string error;
  } cases[] = {
      {[&] { arg<std::uint32_t>(inv, "eventId"); },
       "invalid args `eventId` for command `listen`: invalid type: string \"5\", expected u32"},
      {[&] { arg<std::uint32_t>(inv, "neg"); },
       "invalid args `neg` for command `listen`: invalid value: integer `-1`, expected u32"},
      {[&] { arg<std::uint32_t>(inv, "big"); },
       "invalid args `big` for command `listen`: invalid value: integer `4294967296`, expected "
       "u32"},
      {[&] { arg<std::uint32_t>(inv, "f"); },
       "invalid args `f` for command `listen`: invalid type: floating point `1.5`, expected u32"},
      {[&] { arg<Bytes>(inv, "b"); },
       "invalid args `b` for command `listen`: invalid value: integer `256`, expected u8"},
      {[&] { arg<std::string>(inv, "s"); },
       "invalid args `s` for command `listen`: invalid type: integer `3`, expected a string"},
      {[&] { arg<bool>(inv, "o"); },
       "invalid args `o` for command `listen`: invalid type: map, expected a boolean"},
      {[&] { arg<std::string>(inv, "nul"); },
       "invalid args `nul` for command `listen`: invalid type: null, expected a string"},
      {[&] { arg<std::string>(inv, "gone"); },
       "invalid args `gone` for command `listen`: command listen missing required key gone"},
      {[&] { opt_arg<std::string>(inv, "s"); },
       "invalid args `s` for command `listen`: invalid type: integer `3`, expected a string"},
      {[&] { arg<std::string>(inv, ""); },
       "invalid args `` for command `listen`: command listen has an argument with no name with a "
       "non-optional value"},
  };
  // The opt_arg row shows that being optional excuses only an absent or null value; one of the
  // wrong type still throws.
  for (const auto& c : cases) EXPECT_EQ(error_of(c.f), c.error);
}

TEST(Args, ABytesBodyHasNoNamedValues) {
  Invoke inv;
  inv.command = "write_file";
  inv.body = Bytes{1, 2, 3};
  // Even opt_arg throws here instead of returning nullopt, since a bytes body has no keys in which
  // the value could be absent.
  EXPECT_EQ(error_of([&] { opt_arg<std::string>(inv, "path"); }),
            "invalid args `path` for command `write_file`: command write_file expected a value "
            "for key path but the IPC call used a bytes payload");
}

}  // namespace
}  // namespace tovemark::bridge
