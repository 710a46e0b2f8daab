/*
 * Runs the fs service inside an app and compares its answers with real files in a temporary
 * directory. Commands go in as the page would send them, with JSON arguments or with a raw body
 * and headers, so argument errors and access rules are tested along with the file work. The
 * fixture gives each test a fresh root and removes it afterwards. Most tests send one call at a
 * time; the last three also keep several calls in flight, two of them beside a thread that changes
 * the file system or holds back a pipe.
 */
#include "services/fs_service.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "bridge/ipc_request.h"
#include "services/fs_path.h"
#include "services/testing/service_app_test.h"

namespace tovemark::services {
namespace {

namespace stdfs = std::filesystem;
using testing::CallResult;

// A file that cannot be opened reads as an empty string, so this alone does not tell a missing
// file from an empty one.
std::string read_all(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The app with the fs service and the window "main" on the in-memory platform, its
// roaming folder in a temporary home.
class FsServiceTest : public testing::ServiceAppTest {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp puts the real name in place of the X's.
    char tmpl[] = "/tmp/fs-service-test-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    // Only the name is set here. The folder does not exist until a test makes it, which the
    // recursive mkdir in the first test depends on.
    app_dir_ = root_ / "config" / "com.plovern.tovemark";
    start([](Builder& b) { b.service(make_fs_service()); });
  }
  void TearDown() override {
    // The app goes down before its folder is deleted.
    ServiceAppTest::TearDown();
    stdfs::remove_all(root_);
  }

  CallResult fs(const std::string& command, Json args) {
    return call("plugin:fs|" + command, std::move(args));
  }
  // Adds the base directory that leads to app_dir_ to the other options, so the tests can use
  // short relative paths inside the scope.
  static Json appdata(Json extra = Json::object()) {
    extra["baseDir"] = 14;
    return extra;
  }
  // Sends the content as the raw body; the path and options travel as headers, with the options as
  // JSON text.
  CallResult write_file(std::vector<uint8_t> bytes, Headers headers) {
    return caller_->call("plugin:fs|write_file", std::move(bytes), std::move(headers));
  }
  // The absolute path as error messages show it, since they carry the resolved path and not the
  // text that was sent.
  std::string app(const std::string& rel) const { return (app_dir_ / rel).string(); }

  stdfs::path app_dir_;
};

TEST_F(FsServiceTest, TheImageCacheRoundTrip) {
  // app_dir_ is still missing, so this has to create it together with "cache".
  auto mk = fs("mkdir", {{"path", "cache"}, {"options", appdata({{"recursive", true}})}});
  ASSERT_FALSE(mk.is_error()) << mk.error();
  EXPECT_TRUE(stdfs::is_directory(app_dir_ / "cache"));
  // The same call again: with recursive an existing folder is no error, while the call after this
  // one, without it, is refused.
  EXPECT_FALSE(
      fs("mkdir", {{"path", "cache"}, {"options", appdata({{"recursive", true}})}}).is_error());
  EXPECT_EQ(fs("mkdir", {{"path", "cache"}, {"options", appdata()}}).error(),
            "failed to create directory at path: " + app("cache") +
                " with error: File exists (os error 17)");

  EXPECT_EQ(fs("exists", {{"path", "cache/a.png"}, {"options", appdata()}}).json(), false);
  // Line ends, zero bytes and 0xff would be altered by any text conversion on the way, so an equal
  // result shows that the bytes pass through untouched.
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 0xff};
  auto w = write_file(png, {{"path", "cache/a.png"}, {"options", R"({"baseDir":14})"}});
  ASSERT_FALSE(w.is_error()) << w.error();
  EXPECT_TRUE(w.json().is_null());
  EXPECT_EQ(fs("exists", {{"path", "cache/a.png"}, {"options", appdata()}}).json(), true);
  auto r = fs("read_file", {{"path", "cache/a.png"}, {"options", appdata()}});
  ASSERT_TRUE(r.is_bytes()) << r.error();
  EXPECT_EQ(r.bytes(), png);
}

TEST_F(FsServiceTest, RawWritesAndTheirHeaders) {
  stdfs::create_directories(app_dir_);
  // A JSON body offers no bytes to write, and that is reported before the missing path header.
  EXPECT_EQ(caller_->call("plugin:fs|write_file", Json{{"path", "x"}}).error(),
            "unexpected invoke body");
  EXPECT_EQ(write_file({1}, {}).error(), "missing file path");
  // The name holds the bytes c3 a9, which a header path may not contain.
  EXPECT_EQ(
      write_file({1}, {{"path", "caf\xc3\xa9.txt"}, {"options", R"({"baseDir":14})"}}).error(),
      "invalid path: failed to convert header to a str");
  // The bare text, without "invalid args", because this path is a header and not an argument.
  EXPECT_EQ(write_file({1}, {{"path", "a/../b"}, {"options", R"({"baseDir":14})"}}).error(),
            "cannot traverse directory, rewrite the path without the use of `../`");
  // Without usable options the path is taken from the current folder, which is outside.
  const std::string deep = R"({"baseDir":14,"x":)" + std::string(150000, '[') + "}";
  // One header that is not JSON, one with a base directory of the wrong type and one nested 150000
  // levels deep, which must not exhaust the stack. Each is dropped, so the error comes from the
  // scope and does not mention the options.
  for (std::string options : {std::string("{not json"), std::string(R"({"baseDir":"x"})"), deep}) {
    EXPECT_EQ(write_file({1}, {{"path", "b.bin"}, {"options", options}}).error(),
              "forbidden path: b.bin")
        << options.substr(0, 40);
  }
  EXPECT_EQ(write_file({1}, {{"path", "b.bin"}}).error(), "forbidden path: b.bin");
  // The same non-ASCII name works as a JSON argument.
  EXPECT_FALSE(fs("write_text_file", {{"path", "café.txt"}, {"data", "é"}, {"options", appdata()}})
                   .is_error());
  EXPECT_EQ(read_all(app_dir_ / "café.txt"), "é");
}

TEST_F(FsServiceTest, WriteOptionsAndTextReads) {
  stdfs::create_directories(app_dir_);
  // Writes the same file each time, so each step builds on the content the last one left.
  auto wt = [&](Json options, const std::string& data) {
    return fs("write_text_file",
              {{"path", "t.txt"}, {"data", data}, {"options", appdata(std::move(options))}});
  };
  ASSERT_FALSE(wt(Json::object(), "one").is_error());
  ASSERT_FALSE(wt({{"append", true}}, "+two").is_error());
  EXPECT_EQ(read_all(app_dir_ / "t.txt"), "one+two");
  ASSERT_FALSE(wt(Json::object(), "three").is_error());
  EXPECT_EQ(read_all(app_dir_ / "t.txt"), "three") << "a write without append truncates";
  // The failed write must also leave "three" in place; the read further down checks that.
  EXPECT_EQ(wt({{"createNew", true}}, "x").error(), "failed to open file at path: " + app("t.txt") +
                                                        " with error: File exists (os error 17)");
  // With create off a missing file is an error, though writes create files by default.
  EXPECT_EQ(fs("write_text_file",
               {{"path", "new.txt"}, {"data", "x"}, {"options", appdata({{"create", false}})}})
                .error(),
            "failed to open file at path: " + app("new.txt") +
                " with error: No such file or directory (os error 2)");

  EXPECT_EQ(fs("read_text_file", {{"path", "t.txt"}, {"options", appdata()}}).json(), "three");
  std::ofstream(app_dir_ / "bad.txt", std::ios::binary) << "ok\xff\xfe";
  // The content is refused as a whole, whereas bad bytes in a path are only replaced in messages.
  EXPECT_EQ(fs("read_text_file", {{"path", "bad.txt"}, {"options", appdata()}}).error(),
            "failed to read file as text at path: " + app("bad.txt") +
                " with error: stream did not contain valid UTF-8");
}

TEST_F(FsServiceTest, RemoveTruncateRenameCopyAndListing) {
  stdfs::create_directories(app_dir_ / "full" / "deep");
  // A file two levels down, so that the recursive removal has to descend.
  std::ofstream(app_dir_ / "full" / "deep" / "f") << "x";
  EXPECT_EQ(
      fs("remove", {{"path", "full"}, {"options", appdata()}}).error(),
      "failed to remove path: " + app("full") + " with error: Directory not empty (os error 39)");
  EXPECT_FALSE(
      fs("remove", {{"path", "full"}, {"options", appdata({{"recursive", true}})}}).is_error());
  EXPECT_FALSE(stdfs::exists(app_dir_ / "full"));
  // A missing path already fails when its kind is looked up, hence the metadata text and not
  // "failed to remove".
  EXPECT_EQ(fs("remove", {{"path", "full"}, {"options", appdata()}}).error(),
            "failed to get metadata of path: " + app("full") +
                " with error: No such file or directory (os error 2)");

  std::ofstream(app_dir_ / "four") << "abcd";
  // Growing from 4 to 10 bytes fills the gap with six zeros.
  EXPECT_FALSE(fs("truncate", {{"path", "four"}, {"len", 10}, {"options", appdata()}}).is_error());
  EXPECT_EQ(read_all(app_dir_ / "four"), std::string("abcd") + std::string(6, '\0'));
  // Without a length the file is cut to 0.
  EXPECT_FALSE(fs("truncate", {{"path", "four"}, {"options", appdata()}}).is_error());
  EXPECT_EQ(stdfs::file_size(app_dir_ / "four"), 0u);
  // truncate does not create a file.
  EXPECT_EQ(fs("truncate", {{"path", "missing"}, {"options", appdata()}}).error(),
            "failed to open file at path: " + app("missing") +
                " with error: No such file or directory (os error 2)");

  std::ofstream(app_dir_ / "src") << "copy me";
  // Each of the two paths has its own base directory member; a plain baseDir would not apply to
  // either.
  EXPECT_FALSE(fs("copy_file", {{"fromPath", "src"},
                                {"toPath", "dst"},
                                {"options", {{"fromPathBaseDir", 14}, {"toPathBaseDir", 14}}}})
                   .is_error());
  EXPECT_EQ(read_all(app_dir_ / "dst"), "copy me");
  // Onto itself, or onto a link to it: refused, and the file keeps its content.
  stdfs::create_symlink(app_dir_ / "dst", app_dir_ / "dst-link");
  // Opening the target for writing with truncation would empty the source as well, so the content
  // is read back after each refusal.
  for (const char* target : {"dst", "dst-link"}) {
    EXPECT_EQ(fs("copy_file", {{"fromPath", "dst"},
                               {"toPath", target},
                               {"options", {{"fromPathBaseDir", 14}, {"toPathBaseDir", 14}}}})
                  .error(),
              "failed to copy file from path: " + app("dst") + ", to path: " + app(target) +
                  " with error: the source and the target are the same file");
    EXPECT_EQ(read_all(app_dir_ / "dst"), "copy me") << target;
  }
  stdfs::remove(app_dir_ / "dst-link");
  // "src" already exists and is replaced.
  EXPECT_FALSE(fs("rename", {{"oldPath", "dst"},
                             {"newPath", "src"},
                             {"options", {{"oldPathBaseDir", 14}, {"newPathBaseDir", 14}}}})
                   .is_error());
  EXPECT_FALSE(stdfs::exists(app_dir_ / "dst"));
  EXPECT_EQ(fs("rename", {{"oldPath", "nope"},
                          {"newPath", "src"},
                          {"options", {{"oldPathBaseDir", 14}, {"newPathBaseDir", 14}}}})
                .error(),
            "failed to rename old path: " + app("nope") + " to new path: " + app("src") +
                " with error: No such file or directory (os error 2)");

  stdfs::create_directories(app_dir_ / "dir");
  stdfs::create_symlink(app_dir_ / "dir", app_dir_ / "link");
  // An empty path with a base directory resolves to the folder itself with a slash at the end.
  auto listing = fs("read_dir", {{"path", ""}, {"options", appdata()}});
  // The folder itself is outside "$APPDATA/**".
  EXPECT_EQ(listing.error(), "forbidden path: " + app_dir_.string() + "/");
  stdfs::create_directories(app_dir_ / "dir" / "sub");
  std::ofstream(app_dir_ / "dir" / "file") << "1";
  stdfs::create_symlink(app_dir_ / "dir" / "sub", app_dir_ / "dir" / "sublink");
  stdfs::create_symlink(app_dir_ / "dir" / "gone", app_dir_ / "dir" / "dangling");
  listing = fs("read_dir", {{"path", "dir"}, {"options", appdata()}});
  ASSERT_FALSE(listing.is_error()) << listing.error();
  std::map<std::string, Json> entries;
  // Keyed by name, because a directory is listed in no fixed order.
  for (const auto& e : listing.json()) entries[e["name"]] = e;
  ASSERT_EQ(entries.size(), 4u);
  // A link that leads nowhere is listed as the link it is.
  EXPECT_EQ(
      entries["dangling"],
      (Json{{"name", "dangling"}, {"isDirectory", false}, {"isFile", false}, {"isSymlink", true}}));
  EXPECT_EQ(
      entries["sub"],
      (Json{{"name", "sub"}, {"isDirectory", true}, {"isFile", false}, {"isSymlink", false}}));
  EXPECT_EQ(
      entries["file"],
      (Json{{"name", "file"}, {"isDirectory", false}, {"isFile", true}, {"isSymlink", false}}));
  // Directory comes from the target and symlink from the entry, so a link to a folder is both.
  EXPECT_EQ(
      entries["sublink"],
      (Json{{"name", "sublink"}, {"isDirectory", true}, {"isFile", false}, {"isSymlink", true}}));

  auto st = fs("stat", {{"path", "dir/file"}, {"options", appdata()}});
  ASSERT_FALSE(st.is_error()) << st.error();
  EXPECT_EQ(st.json()["isFile"], true);
  EXPECT_EQ(st.json()["size"], 1);
  // Times are sent as unsigned milliseconds.
  EXPECT_TRUE(st.json()["mtime"].is_number_unsigned());
  // All 18 members are present even where a value is null, as fileAttribues is.
  EXPECT_EQ(st.json().size(), 18u);
  // On the same link, lstat describes the link and stat the folder behind it.
  EXPECT_EQ(fs("lstat", {{"path", "dir/sublink"}, {"options", appdata()}}).json()["isSymlink"],
            true);
  EXPECT_EQ(fs("stat", {{"path", "dir/sublink"}, {"options", appdata()}}).json()["isDirectory"],
            true);
}

// The page receives FileInfo and DirEntry with their members in a fixed order.
TEST_F(FsServiceTest, RecordsReachThePageWithTheirMembersInOrder) {
  stdfs::create_directories(app_dir_ / "dir");
  std::ofstream(app_dir_ / "dir" / "file") << "four";
  // Gives the body as text, because comparing parsed JSON objects would not show the order of
  // their members.
  auto written = [](const CallResult& r) {
    auto body = bridge::ipc_answer_response(r.answer).body;
    return std::string(body.begin(), body.end());
  };
  // One file in the folder, so the order of the listing cannot change the text.
  EXPECT_EQ(written(fs("read_dir", {{"path", "dir"}, {"options", appdata()}})),
            R"([{"name":"file","isDirectory":false,"isFile":true,"isSymlink":false}])");
  for (const char* command : {"stat", "lstat"}) {
    auto st = fs(command, {{"path", "dir/file"}, {"options", appdata()}});
    ASSERT_FALSE(st.is_error()) << st.error();
    // The values are copied from the answer itself, so the comparison tests only which keys are
    // there and in what order.
    std::string expected = "{";
    for (const char* key : {"isFile", "isDirectory", "isSymlink", "size", "mtime", "atime",
                            "birthtime", "readonly", "fileAttribues", "dev", "ino", "mode", "nlink",
                            "uid", "gid", "rdev", "blksize", "blocks"})
      expected += "\"" + std::string(key) + "\":" + st.json()[key].dump() + ",";
    // Turns the comma after the last member into the closing brace.
    expected.back() = '}';
    EXPECT_EQ(written(st), expected) << command;
    // Ties the text to one real value; the comparison above would also hold if every member were
    // null.
    EXPECT_NE(expected.find(R"("size":4,)"), std::string::npos);
  }
}

TEST_F(FsServiceTest, RefusalsAndArgumentErrors) {
  stdfs::create_directories(app_dir_);
  struct Case {
    const char* command;
    Json args;
    std::string want;
  };
  const std::string traverse =
      "cannot traverse directory, rewrite the path without the use of `../`";
  const std::string range =
      "invalid value: %, expected one of: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, "
      "17, "
      "18, 19, 20, 21, 22, 23";
  auto bad_base = [&](int n) {
    // Works on a copy, so the % in the shared text is still there for the next call.
    std::string r = range;
    return r.replace(r.find('%'), 1, std::to_string(n));
  };
  // 0 and 24 lie just outside the valid 1 to 23, while 19 and 20 are valid numbers for which no
  // folder is found. The cases with file URLs show that these are decoded before the scope is
  // tested. "close" exists in the service but is not allowed to this window, unlike "watch", which
  // is unknown.
  const Case cases[] = {
      {"exists",
       {{"path", (root_ / "elsewhere").string()}},
       "forbidden path: " + (root_ / "elsewhere").string()},
      {"exists",
       {{"path", "cache/../x.png"}, {"options", appdata()}},
       "invalid args `path` for command `exists`: " + traverse},
      {"exists",
       {{"path", "x"}, {"options", {{"baseDir", 0}}}},
       "invalid args `options` for command `exists`: " + bad_base(0)},
      {"exists",
       {{"path", "x"}, {"options", {{"baseDir", 24}}}},
       "invalid args `options` for command `exists`: " + bad_base(24)},
      {"stat", {{"path", "x"}, {"options", {{"baseDir", 19}}}}, "unknown path"},
      {"read_file", {{"path", "x"}, {"options", {{"baseDir", 20}}}}, "unknown path"},
      {"mkdir",
       {{"options", appdata()}},
       "invalid args `path` for command `mkdir`: command mkdir missing required key path"},
      {"open", {{"path", (root_ / "x").string()}}, "forbidden path: " + (root_ / "x").string()},
      {"watch", {{"path", "x"}}, "Command watch not found"},
      {"unwatch", {{"path", "x"}}, "Command unwatch not found"},
      {"close", {{"rid", 1}}, "Command plugin:fs|close not allowed by ACL"},
      {"read_file", {{"path", "file:///etc/passwd"}}, "forbidden path: /etc/passwd"},
      // Bytes that are not UTF-8 reach the page as U+FFFD.
      {"read_file", {{"path", "file:///nowhere/%FF"}}, "forbidden path: /nowhere/\uFFFD"},
      {"read_file",
       {{"path", "file://" + app("%FFx")}},
       "failed to read file at path: " + app("\uFFFDx") +
           " with error: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto r = fs(c.command, c.args);
    EXPECT_EQ(r.error(), c.want) << c.command << " " << c.args;
    // What the page receives.
    auto body = bridge::ipc_answer_response(r.answer).body;
    // The page gets the message as a JSON string, so the replacement of bad bytes must have
    // happened by now.
    EXPECT_EQ(std::string(body.begin(), body.end()), Json(c.want).dump()) << c.args;
  }
  // Inside the scope a missing file is a plain false; outside it, as in the first case, the same
  // command is an error.
  EXPECT_EQ(fs("exists", {{"path", "missing"}, {"options", appdata()}}).json(), false);
  EXPECT_FALSE(stdfs::exists(root_ / "x")) << "a refused open touches nothing";
}

TEST_F(FsServiceTest, FileHandles) {
  stdfs::create_directories(app_dir_);
  std::ofstream(app_dir_ / "data.bin", std::ios::binary) << "0123456789";
  auto open = fs("open", {{"path", "data.bin"}, {"options", appdata()}});
  ASSERT_FALSE(open.is_error()) << open.error();
  Json rid = open.json();
  // Two bytes before the end of 10 is position 8.
  auto seek = fs("seek", {{"rid", rid}, {"offset", -2}, {"whence", 2}});
  EXPECT_EQ(seek.json(), 8);
  // 56 and 57 are the digits 8 and 9. The buffer keeps the requested length of 5, and the count
  // tells how much of it is real.
  EXPECT_EQ(fs("read", {{"rid", rid}, {"len", 5}}).json(), Json::parse(R"([[56,57,0,0,0],2])"));
  // At the end of the file the count is 0 and there is no error.
  EXPECT_EQ(fs("read", {{"rid", rid}, {"len", 5}}).json(), Json::parse(R"([[0,0,0,0,0],0])"));
  EXPECT_EQ(fs("read", {{"rid", rid}, {"len", 0}}).json(), Json::parse(R"([[],0])"));
  // Seeking to the end answers the file's size.
  EXPECT_EQ(fs("seek", {{"rid", rid}, {"offset", 0}, {"whence", 2}}).json(), 10);
  EXPECT_EQ(fs("seek", {{"rid", rid}, {"offset", 0}, {"whence", 3}}).error(),
            "invalid args `whence` for command `seek`: invalid value: 3, expected one of: 0, 1, 2");
  // Opened without options, so the handle only reads and the system refuses the write.
  EXPECT_EQ(fs("write", {{"rid", rid}, {"data", {1, 2}}}).error(),
            "failed to write bytes to file with error: Bad file descriptor (os error 9)");
  // The largest value that fits the argument's type, so it passes the argument check and meets the
  // read limit.
  EXPECT_TRUE(fs("read", {{"rid", rid}, {"len", 4294967295u}})
                  .error()
                  .starts_with("faied to read bytes from file with error: a read of 4294967295 "
                               "bytes is over the limit"));
  EXPECT_EQ(fs("fstat", {{"rid", rid}}).json()["size"], 10);
  // Closed through the resources plugin, since this window may not call the service's own close.
  // The second attempt shows that the id is gone.
  EXPECT_FALSE(caller_->call("plugin:resources|close", Json{{"rid", rid}}).is_error());
  EXPECT_EQ(caller_->call("plugin:resources|close", Json{{"rid", rid}}).error(),
            "The resource id " + rid.dump() + " is invalid.");

  // The first handle is closed by now; this one is new and can only write.
  auto created = fs("create", {{"path", "data.bin"}, {"options", appdata()}});
  ASSERT_FALSE(created.is_error()) << created.error();
  EXPECT_EQ(stdfs::file_size(app_dir_ / "data.bin"), 0u) << "create empties an existing file";
  EXPECT_EQ(fs("write", {{"rid", created.json()}, {"data", {104, 105}}}).json(), 2);
  // The file holds "hi", so a length of 5 adds three zeros.
  EXPECT_FALSE(fs("ftruncate", {{"rid", created.json()}, {"len", 5}}).is_error());
  // The length is given because the literal contains zero bytes, at which a plain conversion would
  // stop.
  EXPECT_EQ(read_all(app_dir_ / "data.bin"), std::string("hi\0\0\0", 5));
  // 256 does not fit in a byte, so the call fails while its arguments are read. Only the start of
  // the text is compared.
  EXPECT_EQ(fs("write", {{"rid", created.json()}, {"data", {256}}})
                .error()
                .rfind("invalid args `data` for command `write`", 0),
            0u);

  // read stays true by default, so this handle can do both, and the file is created.
  auto rw =
      fs("open", {{"path", "rw.bin"}, {"options", appdata({{"write", true}, {"create", true}})}});
  ASSERT_FALSE(rw.is_error()) << rw.error();
  // truncate without write is a combination the opening refuses.
  EXPECT_EQ(fs("open", {{"path", "x.bin"}, {"options", appdata({{"truncate", true}})}}).error(),
            "failed to open file at path: " + app("x.bin") +
                " with error: Invalid argument (os error 22)");
}

TEST_F(FsServiceTest, LineReaders) {
  stdfs::create_directories(app_dir_);
  // Four lines: one ending in a carriage return and line feed, one in a line feed, one that is not
  // UTF-8 and one that ends with the file.
  std::ofstream(app_dir_ / "lines.txt", std::ios::binary) << "a\r\nb\n\xff\xfe\nlast";
  std::ofstream(app_dir_ / "empty.txt");
  auto lines = fs("read_text_file_lines", {{"path", "lines.txt"}, {"options", appdata()}});
  ASSERT_FALSE(lines.is_error()) << lines.error();
  Json rid = lines.json();
  auto next = [&] { return fs("read_text_file_lines_next", {{"rid", rid}}); };
  EXPECT_EQ(next().json(), Json::parse(R"(["a",false])"));
  EXPECT_EQ(next().json(), Json::parse(R"(["b",false])"));
  EXPECT_EQ(next().json(), Json::parse(R"([null,false])")) << "a line that is not UTF-8";
  // fstat wants a file handle, so a line reader's id counts as invalid there. The reader itself is
  // untouched, as the next call shows.
  EXPECT_EQ(fs("fstat", {{"rid", rid}}).error(), "The resource id " + rid.dump() + " is invalid.");
  // The missing line feed at the end does not cost the last line.
  EXPECT_EQ(next().json(), Json::parse(R"(["last",false])"));
  // Reaching the end also removes the reader, so the call after this one finds no such id.
  EXPECT_EQ(next().json(), Json::parse(R"([null,true])"));
  EXPECT_EQ(next().error(), "The resource id " + rid.dump() + " is invalid.");

  auto empty = fs("read_text_file_lines", {{"path", "empty.txt"}, {"options", appdata()}});
  // The very first call reports the end; an empty file does not have one empty line.
  EXPECT_EQ(fs("read_text_file_lines_next", {{"rid", empty.json()}}).json(),
            Json::parse(R"([null,true])"));
  // A folder opens but cannot be read: the error is reported, not "no line".
  stdfs::create_directories(app_dir_ / "folder");
  auto folder = fs("read_text_file_lines", {{"path", "folder"}, {"options", appdata()}});
  ASSERT_FALSE(folder.is_error()) << folder.error();
  EXPECT_EQ(fs("read_text_file_lines_next", {{"rid", folder.json()}}).error(),
            "failed to read line from file with error: Is a directory (os error 21)");

  // A line over the limit is an error, and the next call reads the line after it.
  std::ofstream(app_dir_ / "long.txt", std::ios::binary)
      << std::string(kMaxLineBytes + 1, 'x') << "\nafter\n";
  // The x's alone exceed the limit by one byte, and they span many buffers, so the reader has to
  // skip across refills to find the line feed.
  auto long_lines = fs("read_text_file_lines", {{"path", "long.txt"}, {"options", appdata()}});
  auto next_long = [&] { return fs("read_text_file_lines_next", {{"rid", long_lines.json()}}); };
  EXPECT_EQ(next_long().error(), "failed to read line from file with error: line longer than " +
                                     std::to_string(kMaxLineBytes) + " bytes");
  EXPECT_EQ(next_long().json(), Json::parse(R"(["after",false])"));
  EXPECT_EQ(next_long().json(), Json::parse(R"([null,true])"));
}

// Two calls for the next line at the end of the file: one gets the end, the other finds the
// reader gone, never a read of a closed file.
TEST_F(FsServiceTest, CallsRacingAtTheEndOfALineReader) {
  stdfs::create_directories(app_dir_);
  std::ofstream(app_dir_ / "one.txt") << "one\n";
  // The two calls meet only by chance, so the race is tried many times.
  for (int round = 0; round < 200; ++round) {
    auto opened = fs("read_text_file_lines", {{"path", "one.txt"}, {"options", appdata()}});
    ASSERT_FALSE(opened.is_error()) << opened.error();
    Json rid = opened.json();
    // Uses up the only line, so both calls below arrive at the end of the file.
    ASSERT_EQ(fs("read_text_file_lines_next", {{"rid", rid}}).json(),
              Json::parse(R"(["one",false])"));
    std::atomic<int> answered{0};
    CallResult results[2];
    // Both are sent before either answer is awaited, which lets them run at the same time.
    for (auto& result : results)
      caller_->send("plugin:fs|read_text_file_lines_next", Json{{"rid", rid}}, {},
                    [&](CallResult r) {
                      result = std::move(r);
                      ++answered;
                    });
    ASSERT_TRUE(p_.run_until([&] { return answered == 2; }));
    std::vector<std::string> got;
    for (const auto& r : results) got.push_back(r.is_error() ? r.error() : r.json().dump());
    // Either call may win. Sorting puts the error first, because "T" comes before "[".
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"The resource id " + rid.dump() + " is invalid.",
                                             "[null,true]"}))
        << "round " << round;
    // EXPECT does not end the test, so this stops the remaining rounds from repeating the same
    // failure.
    if (::testing::Test::HasFailure()) break;
  }
}

// Another program keeps swapping a folder inside for a link to one outside while the page
// reads and writes through it: nothing outside is ever read or written.
TEST_F(FsServiceTest, RenamesDuringCallsNeverLeadOutside) {
  stdfs::create_directories(app_dir_ / "d");
  stdfs::create_directories(root_ / "outside");
  std::ofstream(app_dir_ / "d" / "f") << "inside";
  // Both files are called "f" but differ in content, so a read shows which folder it went through.
  std::ofstream(root_ / "outside" / "f") << "outside";
  stdfs::create_symlink(root_ / "outside", app_dir_ / "link");
  const std::string d = app("d"), link = app("link"), parked = app("parked");
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop) {
      // One cycle moves the real folder aside, puts the link in its place, takes it away again and
      // brings the folder back. In between, "d" is briefly missing, so calls may fail; they just
      // must not reach outside.
      std::rename(d.c_str(), parked.c_str());
      std::rename(link.c_str(), d.c_str());
      std::rename(d.c_str(), link.c_str());
      std::rename(parked.c_str(), d.c_str());
    }
  });
  // "f" is the only name expected here. A "w" or "m" entry would mean that a write or mkdir
  // followed the link.
  auto outside_names = [&] {
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(root_ / "outside"))
      names.push_back(e.path().filename());
    return names;
  };
  // Rounds of calls in flight together, as the page may make them.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int rounds = 0, read_inside = 0;
  for (; rounds < 5000 && std::chrono::steady_clock::now() < deadline; ++rounds) {
    // Four reads, four writes and four mkdirs in each round, by the remainder of i divided by 3.
    constexpr int kCalls = 12;
    std::atomic<int> answered{0};
    CallResult results[kCalls];
    for (int i = 0; i < kCalls; ++i) {
      // i is captured by value, because the loop has moved on by the time an answer arrives.
      auto done = [&, i](CallResult r) {
        results[i] = std::move(r);
        ++answered;
      };
      // Writes and mkdirs get their own names, so they do not get in each other's way.
      const std::string name = std::to_string(i);
      if (i % 3 == 0)
        caller_->send("plugin:fs|read_file", Json{{"path", "d/f"}, {"options", appdata()}}, {},
                      done);
      else if (i % 3 == 1)
        caller_->send("plugin:fs|write_file", std::vector<uint8_t>{1},
                      {{"path", "d/w" + name}, {"options", R"({"baseDir":14})"}}, done);
      else
        caller_->send("plugin:fs|mkdir", Json{{"path", "d/m" + name}, {"options", appdata()}}, {},
                      done);
    }
    ASSERT_TRUE(p_.run_until([&] { return answered == kCalls; }));
    for (const auto& r : results) {
      // Only a successful read answers with bytes. Errors are expected here and are passed over.
      if (!r.is_bytes()) continue;
      ASSERT_EQ(std::string(r.bytes().begin(), r.bytes().end()), "inside") << "round " << rounds;
      ++read_inside;
    }
    // The folder is listed on every sixteenth round only, to leave the time for calls; stray
    // entries would stay until then.
    if (rounds % 16 == 0) {
      ASSERT_EQ(outside_names(), std::vector<std::string>{"f"}) << rounds;
    }
  }
  // The thread must see this before join, which would otherwise wait forever.
  stop = true;
  swapper.join();
  EXPECT_EQ(outside_names(), std::vector<std::string>{"f"});
  // Without this the test would also pass if every call had failed.
  EXPECT_GT(read_inside, 0) << "no read got through in " << rounds << " rounds";
}

// A path of any length is answered at once; and no file command holds the main thread, not
// even an opening that waits for a named pipe's writer.
TEST_F(FsServiceTest, LongPathsAndSlowOpeningsLeaveTheWindowFree) {
  stdfs::create_directories(app_dir_);
  // n components take 2n - 1 bytes: 3 give "a/a/a".
  auto parts = [](size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += i ? "/a" : "a";
    return out;
  };
  struct Case {
    std::string path;
    // false stands for a path that was accepted and simply does not exist.
    Json want;  // the answer, or the error text
  } cases[] = {
      {parts(128000), "path longer than 32767 bytes"},
      {std::string(fs::kMaxPathBytes + 1, 'a'), "path longer than 32767 bytes"},
      {parts(fs::kMaxPathComponents + 1), "path with more than 4096 components"},
      {parts(fs::kMaxPathComponents), false},
  };
  // 4097 components are only 8193 bytes, so that case meets the component limit and not the byte
  // limit. 4096 are just allowed.
  for (const auto& c : cases) {
    auto r = fs("exists", {{"path", c.path}, {"options", appdata()}});
    EXPECT_EQ(r.is_error() ? Json(r.error()) : r.json(), c.want) << c.path.size();
  }

  const std::string pipe = app("pipe");
  // Opening a named pipe for reading blocks until someone opens it for writing, which stands in
  // for a slow disk.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::mutex m;
  std::condition_variable cv;
  bool asked = false;
  std::atomic<bool> released{false}, opened{false};
  std::thread writer([&] {
    std::unique_lock<std::mutex> l(m);
    // Holds the pipe shut until the test asks. The limit of 20 seconds lets a blocked test go on
    // and fail instead of hanging.
    cv.wait_for(l, std::chrono::seconds(20), [&] { return asked; });
    released = true;
    ::close(::open(pipe.c_str(), O_WRONLY));
  });
  CallResult lines;
  // Only sent, not awaited: its opening blocks until the writer comes.
  caller_->send("plugin:fs|read_text_file_lines", Json{{"path", "pipe"}, {"options", appdata()}},
                {}, [&](CallResult r) {
                  lines = std::move(r);
                  opened = true;
                });
  // Must be answered while the opening above is still stuck. It only looks at the pipe's metadata,
  // so it does not block itself.
  auto exists = fs("exists", {{"path", "pipe"}, {"options", appdata()}});
  // Read before the writer is asked. True can only mean that the 20 seconds ran out while the
  // exists call was waiting.
  const bool waited = released;
  {
    // Set under the mutex, so the writer cannot miss it between testing the condition and going to
    // sleep.
    std::lock_guard<std::mutex> l(m);
    asked = true;
  }
  cv.notify_all();
  EXPECT_FALSE(waited) << "the next call waited for the pipe";
  EXPECT_EQ(exists.json(), true);
  // Once the writer has opened its end, the pending opening completes.
  EXPECT_TRUE(p_.run_until([&] { return opened.load(); }));
  writer.join();
  EXPECT_FALSE(lines.is_error()) << lines.error();
}

}  // namespace
}  // namespace tovemark::services
