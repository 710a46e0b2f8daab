/*
 * Checks the exact text of the state file, the two record forms it accepts, the damage it refuses
 * and what a failed write leaves behind. Parsing and encoding are tested on strings alone; reading
 * and writing use files in a temporary folder made by each test. The comparison with the golden
 * text is by whole string, so a change in spacing, member order or number form fails it.
 */
#include "window/state_file.h"
#include "platform/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tovemark::window {
namespace {

namespace fs = std::filesystem;
using platform::testing::read_text;
using platform::testing::TempDir;
using platform::testing::write_text;

TEST(WindowStateFile, WritesTheExactFormat) {
  StateMap map;
  // Covers a whole and a fractional size and a negative position, as on a monitor left of the main
  // one.
  map["main"] = WindowState{1200, 800.5, -8, 31, 100, 200, false, true, false, false};
  // The quote in the label must be escaped, and 1e21 must be written out in full without an
  // exponent. This label sorts before "main", so it comes first in the text although it was added
  // second.
  map["a\"b"] = WindowState{0.1, 1e21, 0, 0, 0, 0, true, false, true, true};
  const std::string golden =
      "{\n"
      "  \"a\\\"b\": {\n"
      "    \"width\": 0.1,\n"
      "    \"height\": 1000000000000000000000.0,\n"
      "    \"x\": 0,\n"
      "    \"y\": 0,\n"
      "    \"prev_x\": 0,\n"
      "    \"prev_y\": 0,\n"
      "    \"maximized\": true,\n"
      "    \"visible\": false,\n"
      "    \"decorated\": true,\n"
      "    \"fullscreen\": true\n"
      "  },\n"
      "  \"main\": {\n"
      "    \"width\": 1200.0,\n"
      "    \"height\": 800.5,\n"
      "    \"x\": -8,\n"
      "    \"y\": 31,\n"
      "    \"prev_x\": 100,\n"
      "    \"prev_y\": 200,\n"
      "    \"maximized\": false,\n"
      "    \"visible\": true,\n"
      "    \"decorated\": false,\n"
      "    \"fullscreen\": false\n"
      "  }\n"
      "}";
  EXPECT_EQ(encode_state_file(map), golden);
  auto back = parse_state_file(golden);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, map);
  EXPECT_EQ(encode_state_file({}), "{}");

  // Kept out of the round trip above, because a null width is not read back.
  StateMap odd;
  odd["w"].width = std::numeric_limits<double>::infinity();
  EXPECT_NE(encode_state_file(odd).find("\"width\": null,"), std::string::npos);
}

// Mixes both forms in one file, which is allowed because each record is read on its own. The
// unknown member "extra" must not make its record fail.
TEST(WindowStateFile, ReadsTheArrayForm) {
  auto map = parse_state_file(
      R"({"main": [640, 480.25, 1, -2, 3, 4, true, false, true, false],
          "other": {"width": 1, "height": 2, "x": 3, "y": 4, "prev_x": 5, "prev_y": 6,
                    "maximized": false, "visible": true, "decorated": true,
                    "fullscreen": false, "extra": "ignored"}})");
  ASSERT_TRUE(map);
  EXPECT_EQ(map->at("main"), (WindowState{640, 480.25, 1, -2, 3, 4, true, false, true, false}));
  EXPECT_EQ(map->at("other"), (WindowState{1, 2, 3, 4, 5, 6, false, true, true, false}));
}

TEST(WindowStateFile, DamagedFilesReadAsNoState) {
  // Nine valid members without the closing brace, so the cases below differ only in what they do
  // with the tenth.
  const char* full =
      R"("width":1,"height":2,"x":3,"y":4,"prev_x":5,"prev_y":6,"maximized":false,"visible":true,"decorated":true)";
  const std::vector<std::string> damaged = {
      "",
      "not json",
      "{\"main\": ",
      "[]",
      "{} trailing",
      std::string("{\"main\":{") + full + "}}",                   // no fullscreen
      std::string("{\"main\":{") + full + ",\"fullscreen\":1}}",  // wrong type
      std::string("{\"main\":{") + full + ",\"fullscreen\":null}}",
      R"({"main":[1,2,3,4,5,6,true,true,true]})",                 // nine values
      R"({"main":[1,2,3,4,5,6,true,true,true,false,1]})",         // eleven
      R"({"main":[1,2,3.5,4,5,6,true,true,true,false]})",         // x not whole
      R"({"main":[1,2,2147483648,4,5,6,true,true,true,false]})",  // x beyond i32
      R"({"main":["1",2,3,4,5,6,true,true,true,false]})",
      R"({"main":null})",
      R"({"main":[1e400,2,3,4,5,6,true,true,true,false]})",  // width not finite
      R"({"main":[1,-1e400,3,4,5,6,true,true,true,false]})",
      R"({"ok":[1,2,3,4,5,6,true,true,true,false],"bad":7})",  // one bad record
  };
  // The text is printed on failure to show which case was accepted.
  for (const auto& text : damaged) EXPECT_FALSE(parse_state_file(text)) << text;

  TempDir dir("window-state-test");
  const fs::path file = dir.path() / kStateFileName;
  write_text(file, "{\"main\": [1, 2");
  // Both a damaged and a missing file must read as an empty map, with no error to handle.
  EXPECT_TRUE(read_state_file(file).empty());
  EXPECT_TRUE(read_state_file(dir.path() / "missing.json").empty());
  // The lowest 32-bit value is still valid, the counterpart to 2147483648 above, which is one past
  // the highest.
  EXPECT_EQ(parse_state_file(R"({"m":[1,2,-2147483648,4,5,6,true,true,true,false]})")->at("m").x,
            INT32_MIN);
}

TEST(WindowStateFile, AFailedWriteKeepsThePreviousFile) {
  TempDir dir("window-state-test");
  // Two folder levels that do not exist yet, so the first write must create both.
  const fs::path file = dir.path() / "sub" / "deeper" / kStateFileName;
  StateMap map;
  map["main"].width = 10;
  ASSERT_TRUE(write_state_file(file, map));  // creates the folders
  const std::string before = read_text(file);
  EXPECT_EQ(before, encode_state_file(map));

  // A folder under the temporary file's name blocks its creation. This relies on
  // write_file_atomically adding ".tmp" to the target's name.
  fs::create_directory(file.string() + ".tmp");  // the temporary file cannot be made
  map["main"].width = 20;
  Status st = write_state_file(file, map);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().find("(os error "), std::string::npos) << st.error();
  // The old text with width 10 must still be there, with nothing of the second map.
  EXPECT_EQ(read_text(file), before);

  write_text(dir.path() / "plain", "x");  // a file where a folder should be
  // The parent path exists but is not a folder, so the write must report failure.
  EXPECT_FALSE(write_state_file(dir.path() / "plain" / kStateFileName, map));
}

}  // namespace
}  // namespace tovemark::window
