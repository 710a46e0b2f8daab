/*
 * Answers the page's file commands: reads, writes, directory work and open handles. Each
 * invocation gets its own Call, filled with the scope entries of its access list. A handler reads
 * its arguments, has Call::resolve turn the path text into a CheckedPath that the scope allows,
 * works through that object and leaves its result in the Call's answer. Failures leave a handler
 * as exceptions, ArgError for a bad argument and Failure for the rest. Open files stay in the
 * webview's resource table under a number, each with a mutex because calls can overlap. init must
 * have run before the first command, since it stores the app pointer that every command uses.
 */
#include "services/fs_service.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>

#include "bridge/args.h"
#include "bridge/page_json.h"
#include "bridge/url.h"
#include "core/app.h"
#include "core/resources.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/utf8.h"
#include "services/fs_path.h"

namespace tovemark::services {

namespace {

using bridge::ArgError;
using bridge::invalid_args_text;
using fs::CheckedPath;
using fs::FsScope;
using fs::PathContext;
using platform::FileStat;

// A failed command: its text is the page's error, a path's bytes that are not UTF-8 shown
// as U+FFFD.
struct Failure : std::runtime_error {
  explicit Failure(const std::string& text) : std::runtime_error(platform::utf8_lossy(text)) {}
};

std::string with_error(const std::string& head, const std::string& path, const std::string& error) {
  return head + path + " with error: " + error;
}

// `FileInfo`: its members reach the page in this order.
nlohmann::ordered_json file_info(const FileStat& s) {
  // An absent time becomes null. A negative one is sent as its magnitude, so -1500 reaches the
  // page as 1500.
  auto time = [](const std::optional<int64_t>& t) -> nlohmann::ordered_json {
    if (!t) return nullptr;
    return static_cast<uint64_t>(*t < 0 ? -*t : *t);
  };
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  // Exactly one of these three is true: a link described by its own stat is neither a file nor a
  // directory.
  j["isFile"] = !s.is_dir && !s.is_symlink;
  j["isDirectory"] = s.is_dir && !s.is_symlink;
  j["isSymlink"] = s.is_symlink;
  j["size"] = s.size;
  j["mtime"] = time(s.mtime_ms);
  j["atime"] = time(s.atime_ms);
  j["birthtime"] = time(s.birthtime_ms);
  j["readonly"] = s.readonly;
  j["fileAttribues"] = nullptr;  // Windows attribute bits; the Unix members below instead
  j["dev"] = s.dev;
  j["ino"] = s.ino;
  j["mode"] = s.mode;
  j["nlink"] = s.nlink;
  j["uid"] = s.uid;
  j["gid"] = s.gid;
  j["rdev"] = s.rdev;
  j["blksize"] = s.blksize;
  j["blocks"] = s.blocks;
  return j;
}

// --- resources -------------------------------------------------------------------------

class FileHandle : public Resource {
 public:
  explicit FileHandle(std::unique_ptr<platform::File> f) : file(std::move(f)) {}
  // The file closes when the last command using it lets go (destructor).
  std::mutex lock;
  // Reads, writes and seeks share the file's one position, so a command holds the lock for as long
  // as it touches the file.
  std::unique_ptr<platform::File> file;
};

// Hands out a file line by line. It reads ahead in blocks, so the file's own position is usually
// past the last line returned. Being a type of its own keeps it apart from FileHandle: a seek or
// read under its id finds no FileHandle and is refused.
class LineReader : public Resource {
 public:
  explicit LineReader(std::unique_ptr<platform::File> f) : file(std::move(f)) {}

  struct Line {
    std::optional<std::string> bytes;  // nullopt: end of file
  };
  // The next line without its line feed (and a carriage return before it).
  Result<Line> next() {
    std::string line;
    // Tells the end of the file from an empty line: it is set as soon as one byte, even a lone
    // line feed, belongs to this line.
    bool any = false;
    bool too_long = false;  // the rest of the line is read and dropped
    for (;;) {
      if (pos_ == end_) {
        auto n = file->read(buffer_, sizeof buffer_);
        // The part of the line gathered so far is local and is lost with the error.
        if (!n) return Error{n.error()};
        pos_ = 0;
        end_ = *n;
        // End of file. A last line without a line feed is still returned, because any is set by
        // then.
        if (*n == 0) break;
      }
      any = true;
      const uint8_t* start = buffer_ + pos_;
      const void* nl = std::memchr(start, '\n', end_ - pos_);
      // The line feed is taken along with its line. With "a\r\nb" in the buffer it sits at index
      // 2, so take is 3 and "b" stays for the next call.
      size_t take = nl ? static_cast<const uint8_t*>(nl) - start + 1 : end_ - pos_;
      // The line feed counts towards the limit, so a terminated line may hold at most
      // kMaxLineBytes - 1 other bytes. Testing before the append keeps the string from growing
      // past the limit.
      if (!too_long && line.size() + take > kMaxLineBytes) {
        too_long = true;
        // Swapping with an empty string gives the memory back at once, where clear() would
        // normally keep the capacity.
        std::string().swap(line);
      }
      if (!too_long) line.append(reinterpret_cast<const char*>(start), take);
      // The position moves on for dropped bytes too, so after an overlong line the next call
      // starts right behind its line feed.
      pos_ += take;
      if (nl) break;
    }
    if (too_long) return Error{"line longer than " + std::to_string(kMaxLineBytes) + " bytes"};
    if (!any) return Line{};
    // A carriage return goes only together with a line feed. A last line "x\r" that ends with the
    // file keeps it.
    if (!line.empty() && line.back() == '\n') {
      line.pop_back();
      if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    return Line{std::move(line)};
  }

  std::mutex lock;
  std::unique_ptr<platform::File> file;

 private:
  uint8_t buffer_[8192];
  // The unread bytes are buffer_[pos_] up to, but not including, buffer_[end_]. Equal values mean
  // the buffer is used up, which is also the starting state, so the first call reads from the
  // file.
  size_t pos_ = 0, end_ = 0;
};

// --- one call ----------------------------------------------------------------------------

struct Call {
  App& app;
  Invoke& inv;
  PathContext paths;
  // Scope entries pooled from all access-list items of this call. They stay plain JSON until
  // resolve builds the scope from them.
  std::vector<Json> allow, deny;
  Answer answer;

  void resolve(Json v) { answer = Answer::ok(std::move(v)); }
  void resolve_in_order(const nlohmann::ordered_json& v) { answer = Answer::ok_in_order(v); }
  void resolve_bytes(Bytes b) { answer = Answer::raw(std::move(b)); }

  // Ends the command with an error that names the argument and the command, as in "invalid args
  // `path` for command `exists`: ...". Since it does not return, callers carry on below it as if
  // the value were good.
  [[noreturn]] void arg_fail(std::string_view key, const std::string& reason) const {
    throw ArgError(invalid_args_text(key, inv.command, reason));
  }

  std::shared_ptr<ResourceTable> table() const { return app.bridge().resources(inv.webview); }

  // A path argument: the ".." test is an argument error.
  std::string path_arg(std::string_view key) const {
    auto text = bridge::arg<std::string>(inv, key);
    if (fs::has_parent_component(text)) arg_fail(key, std::string(fs::kTraverseText));
    return text;
  }

  // The options object (absent or null: none).
  const Json* options() const {
    // The tests run in this order because json() can be null, and because operator[] on a const
    // object must not be asked for a key that is not there.
    const Json* o = inv.json() && inv.json()->is_object() && inv.json()->contains("options")
                        ? &(*inv.json())["options"]
                        : nullptr;
    if (!o || o->is_null()) return nullptr;
    if (!o->is_object())
      arg_fail("options",
               "invalid type: " + bridge::describe_json(*o) + ", expected struct options");
    return o;
  }

  // Commands with two paths pass their own member name, such as "fromPathBaseDir". Errors name the
  // argument "options" whichever member was wrong. Null counts as absent.
  std::optional<uint16_t> base_dir(const char* member = "baseDir") const {
    const Json* o = options();
    if (!o || !o->contains(member) || (*o)[member].is_null()) return std::nullopt;
    return base_dir_value((*o)[member], "options");
  }

  std::optional<uint16_t> base_dir_value(const Json& v, std::string_view key) const {
    // A fraction or a string is a type error; a whole number outside the known set gets the text
    // that lists the valid values.
    if (!v.is_number_integer() && !v.is_number_unsigned())
      arg_fail(key, "invalid type: " + bridge::describe_json(v) + ", expected u16");
    // Tested while the value is still signed: read as uint64_t, -1 would turn into a huge positive
    // number.
    if (v.is_number_integer() && v.get<int64_t>() < 0)
      arg_fail(key, fs::invalid_base_directory_text(v));
    if (!fs::is_base_directory(v.get<uint64_t>()))
      arg_fail(key, fs::invalid_base_directory_text(v));
    return static_cast<uint16_t>(v.get<uint64_t>());
  }

  // Absent and null both give the fallback, but a value of another type is an error and is not
  // read as true or false.
  bool flag(const char* member, bool fallback) const {
    const Json* o = options();
    if (!o || !o->contains(member) || (*o)[member].is_null()) return fallback;
    const Json& v = (*o)[member];
    if (!v.is_boolean())
      arg_fail("options", "invalid type: " + bridge::describe_json(v) + ", expected a boolean");
    return v.get<bool>();
  }

  // Resolution and the scope test: the resolved text (for messages) and what was judged.
  std::pair<std::string, CheckedPath> resolve(const std::string& text,
                                              std::optional<uint16_t> base) const {
    // The scope judges the resolved path and not the page's text, because a relative "cache" means
    // nothing until its base directory is put in front.
    auto resolved = fs::resolve_path(text, base, paths);
    if (!resolved) throw Failure{resolved.error()};
    // The scope is built anew for each path, so a command with two paths builds it twice.
    auto scope = FsScope::build(allow, deny, paths);
    if (!scope) throw Failure{scope.error()};
    // Handlers do their file work through the CheckedPath that comes back. Opening the text again
    // instead would look the path up a second time, and a folder could have been swapped for a
    // link in between.
    auto checked = scope->check(*resolved, paths);
    if (!checked) throw Failure{"forbidden path: " + *resolved};
    return {*resolved, std::move(*checked)};
  }

  // Two path arguments, each with its own "<key>BaseDir" option: every argument is read
  // before either path is resolved.
  struct PathPair {
    std::string from;
    CheckedPath from_path;
    std::string to;
    CheckedPath to_path;
  };
  PathPair resolve_pair(const std::string& from_key, const std::string& to_key) const {
    auto from_text = path_arg(from_key);
    auto to_text = path_arg(to_key);
    // The member name is derived from the argument: "oldPath" is paired with "oldPathBaseDir".
    auto from_base = base_dir((from_key + "BaseDir").c_str());
    auto to_base = base_dir((to_key + "BaseDir").c_str());
    auto [from, from_path] = resolve(from_text, from_base);
    auto [to, to_path] = resolve(to_text, to_base);
    return {std::move(from), std::move(from_path), std::move(to), std::move(to_path)};
  }

  template <class T>
  std::shared_ptr<T> resource(uint32_t rid) const {
    // An id that belongs to another type of resource fails with the same text as an unknown id.
    // The shared pointer keeps the resource alive for this command even if another call closes the
    // id meanwhile.
    auto r = table()->get_as<T>(rid);
    if (!r) throw Failure{invalid_rid_text(rid)};
    return r;
  }
};

using CallHandler = std::function<void(Call&)>;

void answer_null(Call& c) { c.resolve(nullptr); }

// --- path commands -------------------------------------------------------------------------

void cmd_stat(Call& c, bool follow) {
  auto [text, path] = c.resolve(c.path_arg("path"), c.base_dir());
  // target() follows a link at the end of the path and entry() is the link itself, which is the
  // whole difference between stat and lstat.
  auto st = follow ? path.target().stat() : path.entry().stat();
  if (!st) throw Failure{with_error("failed to get metadata of path: ", text, st.error())};
  c.resolve_in_order(file_info(*st));
}

// Any failure to stat the target answers false, so a link that leads nowhere does not exist here.
// A path outside the scope is still an error and not false.
void cmd_exists(Call& c) {
  auto [text, path] = c.resolve(c.path_arg("path"), c.base_dir());
  c.resolve(path.target().stat().is_ok());
}

void cmd_mkdir(Call& c) {
  // With recursive, a directory that is already there counts as success; without it the same call
  // fails with "File exists".
  bool recursive = c.flag("recursive", false);
  auto [text, path] = c.resolve(c.path_arg("path"), c.base_dir());
  if (auto s = path.target().make_directory(recursive); !s)
    throw Failure{with_error("failed to create directory at path: ", text, s.error())};
  answer_null(c);
}

void cmd_remove(Call& c) {
  bool recursive = c.flag("recursive", false);
  auto [text, path] = c.resolve(c.path_arg("path"), c.base_dir());
  // Works on the entry, so removing a link takes away the link and leaves what it points to.
  const auto& entry = path.entry();
  auto st = entry.stat();
  if (!st) throw Failure{with_error("failed to get metadata of path: ", text, st.error())};
  Status s;
  // A plain file is removed the same way whatever recursive says. A link without recursive also
  // goes through remove_file, because the system's call for removing directories refuses links.
  if (!st->is_dir && !st->is_symlink)
    s = entry.remove_file();
  else if (recursive)
    s = entry.remove_tree();
  else if (st->is_symlink)
    s = entry.remove_file();
  else
    s = entry.remove_empty_directory();
  if (!s) throw Failure{with_error("failed to remove path: ", text, s.error())};
  answer_null(c);
}

void cmd_rename(Call& c) {
  auto [from, from_path, to, to_path] = c.resolve_pair("oldPath", "newPath");
  // Both sides are entries: a link is moved as a link, and a link at the new path is replaced
  // instead of followed.
  if (auto s = from_path.entry().rename_to(to_path.entry()); !s)
    throw Failure{"failed to rename old path: " + from + " to new path: " + to +
                  " with error: " + s.error()};
  answer_null(c);
}

void cmd_copy_file(Call& c) {
  auto [from, from_path, to, to_path] = c.resolve_pair("fromPath", "toPath");
  // Both sides are targets, so links are followed. Copying a file onto a link to itself is
  // therefore recognised as the same file and refused.
  if (auto s = from_path.target().copy_to(to_path.target()); !s)
    throw Failure{"failed to copy file from path: " + from + ", to path: " + to +
                  " with error: " + s.error()};
  answer_null(c);
}

void cmd_truncate(Call& c) {
  // Without a length the file is emptied. A length beyond the end extends it with zero bytes: 4
  // bytes truncated to 10 gain six.
  auto len = bridge::opt_arg<uint64_t>(c.inv, "len").value_or(0);
  auto [text, path] = c.resolve(c.path_arg("path"), c.base_dir());
  platform::OpenFlags flags;
  flags.read = false;
  flags.write = true;
  // The create flag is left unset, so a missing file is an error and is not made.
  auto f = path.target().open(flags);
  if (!f) throw Failure{with_error("failed to open file at path: ", text, f.error())};
  if (auto s = (*f)->set_length(len); !s)
    throw Failure{with_error("failed to truncate file at path: ", text, s.error())};
  answer_null(c);
}

void cmd_read_dir(Call& c) {
  auto [text, path] = c.resolve(c.path_arg("path"), c.base_dir());
  auto listed = path.target().list();
  if (!listed)
    throw Failure{with_error("failed to read directory at path: ", text, listed.error())};
  // `DirEntry`s: their members reach the page in this order.
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& entry : *listed) {
    // A link that leads nowhere is listed as itself.
    const auto& st = entry.target ? entry.target : entry.own;
    if (!st) continue;  // gone since it was listed
    nlohmann::ordered_json e = nlohmann::ordered_json::object();
    // A name with bytes that are not UTF-8 is shown with U+FFFD, so the page cannot use it to name
    // that file again.
    e["name"] = platform::utf8_lossy(entry.name);
    e["isDirectory"] = st->is_dir;
    e["isFile"] = !st->is_dir && !st->is_symlink;
    // Taken from the entry itself, while the two members above describe the target. A link to a
    // folder is thus both a directory and a symlink.
    e["isSymlink"] = entry.own && entry.own->is_symlink;
    out.push_back(std::move(e));
  }
  c.resolve_in_order(out);
}

// Returns the error instead of throwing it, because its two callers put different texts in front.
// The size limit also guards against files that have no end.
Result<std::vector<uint8_t>> read_whole(const CheckedPath& path) {
  auto f = path.target().open(platform::OpenFlags{});
  if (!f) return Error{f.error()};
  return platform::read_whole_file(**f, kMaxWholeFileBytes);
}

void cmd_read_file(Call& c) {
  auto [text, path] = c.resolve(c.path_arg("path"), c.base_dir());
  auto bytes = read_whole(path);
  if (!bytes) throw Failure{with_error("failed to read file at path: ", text, bytes.error())};
  c.resolve_bytes(std::move(*bytes));
}

void cmd_read_text_file(Call& c) {
  auto [text, path] = c.resolve(c.path_arg("path"), c.base_dir());
  auto bytes = read_whole(path);
  if (!bytes)
    throw Failure{with_error("failed to read file as text at path: ", text, bytes.error())};
  std::string s(bytes->begin(), bytes->end());
  // Bad bytes fail the whole read. They are not replaced, so the page cannot write back altered
  // text without noticing.
  if (!platform::utf8_valid(s))
    throw Failure{with_error("failed to read file as text at path: ", text,
                             "stream did not contain valid UTF-8")};
  c.resolve(std::move(s));
}

// The defaults match a write without options: create the file if needed and replace its content.
// createNew is what makes an existing file an error.
struct WriteOptions {
  std::optional<uint16_t> base;
  bool append = false, create = true, create_new = false;
};

// Options from a JSON object; nullopt when the value does not fit the record.
std::optional<WriteOptions> write_options_of(const Json& o) {
  if (!o.is_object()) return std::nullopt;
  WriteOptions w;
  if (auto it = o.find("baseDir"); it != o.end() && !it->is_null()) {
    // An unsigned value too large for int64_t turns negative in this cast and is refused as well.
    if (!(it->is_number_unsigned() || it->is_number_integer()) || it->get<int64_t>() < 0 ||
        !fs::is_base_directory(it->get<uint64_t>()))
      return std::nullopt;
    w.base = static_cast<uint16_t>(it->get<uint64_t>());
  }
  // Pairs each key with the field it sets. Null leaves the default in place, and one value of the
  // wrong type rejects the whole record, base directory included.
  for (auto [key, field] : {std::pair{"append", &w.append}, std::pair{"create", &w.create},
                            std::pair{"createNew", &w.create_new}}) {
    if (auto it = o.find(key); it != o.end() && !it->is_null()) {
      if (!it->is_boolean()) return std::nullopt;
      *field = it->get<bool>();
    }
  }
  if (auto it = o.find("mode"); it != o.end() && !it->is_null() && !it->is_number())
    return std::nullopt;
  return w;
}

// The part shared by both write commands. It borrows data for the length of the call, and all its
// arguments have been read before the path is resolved.
void write_steps(Call& c, const std::string& path_text, const std::optional<WriteOptions>& options,
                 const uint8_t* data, size_t size) {
  auto [text, path] = c.resolve(path_text, options ? options->base : std::nullopt);
  platform::OpenFlags flags;
  flags.read = false;
  flags.write = true;
  if (!options) {
    flags.create = true;
    flags.truncate = true;
  } else {
    flags.create = options->create;
    flags.create_new = options->create_new;
    flags.append = options->append;
    // Appending and truncating exclude each other: append keeps the old content, any other write
    // drops it.
    flags.truncate = !options->append;
  }
  auto f = path.target().open(flags);
  if (!f) throw Failure{with_error("failed to open file at path: ", text, f.error())};
  if (auto s = (*f)->write_all(data, size); !s)
    throw Failure{with_error("failed to write bytes to file at path: ", text, s.error())};
  // Closed by hand because some file systems report a failed write only at close, and the
  // destructor could not pass that on to the page.
  if (auto s = (*f)->close(); !s)
    throw Failure{with_error("failed to write bytes to file at path: ", text, s.error())};
  answer_null(c);
}

// Accepts tab and 0x20 to 0x7e. The loop variable is unsigned so that UTF-8 bytes compare as 0x80
// and above: "é" is c3 a9 and fails at its first byte.
bool visible_ascii(std::string_view v) {
  for (unsigned char ch : v)
    if (!(ch == '\t' || (ch >= 0x20 && ch < 0x7f))) return false;
  return true;
}

void cmd_write_file(Call& c) {
  const auto* bytes = c.inv.bytes();
  // The body carries the file's content, so the path and the options have to come in headers. A
  // call with a JSON body has no bytes and ends here.
  if (!bytes) throw Failure{"unexpected invoke body"};
  auto path = platform::find_header(c.inv.headers, "path");
  if (!path) throw Failure{"missing file path"};
  if (!visible_ascii(*path)) throw Failure{"invalid path: failed to convert header to a str"};
  // The path is a header and not an argument, so this text comes without the "invalid args" prefix
  // that path_arg gives it.
  if (fs::has_parent_component(*path)) throw Failure{std::string(fs::kTraverseText)};
  std::optional<WriteOptions> options;
  // A header that cannot be parsed or does not fit is dropped without an error. A relative path
  // then loses its base directory and usually fails the scope test, while an absolute path in
  // scope is written with the defaults.
  if (auto header = platform::find_header(c.inv.headers, "options")) {
    auto parsed = bridge::read_page_json(*header);
    if (auto* value = std::get_if<Json>(&parsed)) options = write_options_of(*value);
  }
  write_steps(c, *path, options, bytes->data(), bytes->size());
}

void cmd_write_text_file(Call& c) {
  auto path = c.path_arg("path");
  auto data = bridge::arg<std::string>(c.inv, "data");
  std::optional<WriteOptions> options;
  if (c.options()) {
    // Here a wrong type in the options is an argument error, unlike in the header form, where it
    // discards the options.
    options = WriteOptions{};
    options->base = c.base_dir();
    options->append = c.flag("append", false);
    options->create = c.flag("create", true);
    options->create_new = c.flag("createNew", false);
  }
  write_steps(c, path, options, reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

// --- handles -------------------------------------------------------------------------------

void cmd_open(Call& c) {
  auto path = c.path_arg("path");
  platform::OpenFlags flags;  // no options: read only
  std::optional<uint16_t> base;
  if (c.options()) {
    base = c.base_dir();
    flags.read = c.flag("read", true);
    flags.write = c.flag("write", false);
    flags.append = c.flag("append", false);
    flags.truncate = c.flag("truncate", false);
    flags.create = c.flag("create", false);
    // The flags are passed on as given. A combination that makes no sense, such as truncate
    // without write, is refused by the opening itself.
    flags.create_new = c.flag("createNew", false);
  }
  auto [text, checked] = c.resolve(path, base);
  auto f = checked.target().open(flags);
  if (!f) throw Failure{with_error("failed to open file at path: ", text, f.error())};
  // The table shares ownership of the handle, and the page receives only the id under which it was
  // added.
  c.resolve(c.table()->add(std::make_shared<FileHandle>(std::move(*f))));
}

void cmd_create(Call& c) {
  auto [text, path] = c.resolve(c.path_arg("path"), c.base_dir());
  platform::OpenFlags flags;
  flags.read = false;
  // The handle can write but not read, and an existing file loses its content at once.
  flags.write = flags.create = flags.truncate = true;
  auto f = path.target().open(flags);
  if (!f) throw Failure{with_error("failed to create file at path: ", text, f.error())};
  c.resolve(c.table()->add(std::make_shared<FileHandle>(std::move(*f))));
}

void cmd_read_text_file_lines(Call& c) {
  auto [text, path] = c.resolve(c.path_arg("path"), c.base_dir());
  auto f = path.target().open(platform::OpenFlags{});
  if (!f) throw Failure{with_error("failed to open file at path: ", text, f.error())};
  c.resolve(c.table()->add(std::make_shared<LineReader>(std::move(*f))));
}

void cmd_read_text_file_lines_next(Call& c) {
  auto rid = bridge::arg<uint32_t>(c.inv, "rid");
  auto table = c.table();
  auto reader = c.resource<LineReader>(rid);
  // Waiting here can take as long as another call's read, so what was looked up above may be out
  // of date once the lock is held.
  std::lock_guard<std::mutex> g(reader->lock);
  // Ended (or closed) by a call that held the lock before this one.
  if (table->get(rid) != reader) throw Failure{invalid_rid_text(rid)};
  auto line = reader->next();
  // A failed read leaves the reader in the table, so the page can call again, for instance for the
  // line after an overlong one.
  if (!line) throw Failure{"failed to read line from file with error: " + line.error()};
  if (!line->bytes) {
    // The id is taken out before the file is closed, so the calls waiting for the lock find it
    // gone. take yields nothing if a close got there first.
    if (auto taken = table->take(rid)) (void)reader->file->close();
    c.resolve(Json::array({nullptr, true}));
    return;
  }
  if (!platform::utf8_valid(*line->bytes)) {
    // The answer is a pair of the line and whether the file has ended. Null with false is a line
    // that is not UTF-8, and reading can go on after it.
    c.resolve(Json::array({nullptr, false}));
    return;
  }
  c.resolve(Json::array({*line->bytes, false}));
}

void cmd_read(Call& c) {
  auto rid = bridge::arg<uint32_t>(c.inv, "rid");
  auto len = bridge::arg<uint32_t>(c.inv, "len");
  auto h = c.resource<FileHandle>(rid);
  // Tested before the buffer is allocated, so a huge length costs no memory.
  if (len > kMaxReadBytes)
    throw Failure{"faied to read bytes from file with error: a read of " + std::to_string(len) +
                  " bytes is over the limit of " + std::to_string(kMaxReadBytes)};
  std::vector<uint8_t> buf(len, 0);
  size_t n = 0;
  {
    // The lock covers only the read; turning a large buffer into JSON happens after it is
    // released.
    std::lock_guard<std::mutex> g(h->lock);
    auto r = h->file->read(buf.data(), buf.size());
    if (!r) throw Failure{"faied to read bytes from file with error: " + r.error()};
    n = *r;
  }
  // The whole buffer is sent with the count beside it. Asking for 5 bytes with 2 left answers
  // those 2, three zeros and the count 2.
  c.resolve(Json::array({Json(buf), n}));
}

void cmd_write(Call& c) {
  auto rid = bridge::arg<uint32_t>(c.inv, "rid");
  auto data = bridge::arg<std::vector<uint8_t>>(c.inv, "data");
  auto h = c.resource<FileHandle>(rid);
  std::lock_guard<std::mutex> g(h->lock);
  auto r = h->file->write(data.data(), data.size());
  if (!r) throw Failure{"failed to write bytes to file with error: " + r.error()};
  // Answers how many bytes were written, so the page can compare it with what it sent.
  c.resolve(*r);
}

void cmd_seek(Call& c) {
  auto rid = bridge::arg<uint32_t>(c.inv, "rid");
  auto offset = bridge::arg<int64_t>(c.inv, "offset");
  auto whence = bridge::arg<Json>(c.inv, "whence");
  if (!whence.is_number_integer() && !whence.is_number_unsigned())
    c.arg_fail("whence", "invalid type: " + bridge::describe_json(whence) + ", expected u32");
  // A large unsigned value is cut to 3 before the cast, so it cannot become negative. 3 is then
  // refused below, with the page's own number in the message.
  int64_t w = whence.is_number_unsigned()
                  ? static_cast<int64_t>(std::min<uint64_t>(whence.get<uint64_t>(), 3))
                  : whence.get<int64_t>();
  if (w < 0 || w > 2)
    c.arg_fail("whence", "invalid value: " + whence.dump() + ", expected one of: 0, 1, 2");
  auto h = c.resource<FileHandle>(rid);
  std::lock_guard<std::mutex> g(h->lock);
  auto r = h->file->seek(offset, static_cast<int>(w));
  if (!r) throw Failure{"failed to seek file with error: " + r.error()};
  // Answers the new position from the start: offset -2 from the end of 10 bytes gives 8.
  c.resolve(*r);
}

void cmd_fstat(Call& c) {
  auto rid = bridge::arg<uint32_t>(c.inv, "rid");
  auto h = c.resource<FileHandle>(rid);
  std::lock_guard<std::mutex> g(h->lock);
  auto st = h->file->stat();
  if (!st) throw Failure{"failed to get metadata of file with error: " + st.error()};
  c.resolve_in_order(file_info(*st));
}

void cmd_ftruncate(Call& c) {
  auto rid = bridge::arg<uint32_t>(c.inv, "rid");
  auto len = bridge::opt_arg<uint64_t>(c.inv, "len").value_or(0);
  auto h = c.resource<FileHandle>(rid);
  std::lock_guard<std::mutex> g(h->lock);
  if (auto s = h->file->set_length(len); !s)
    throw Failure{"failed to truncate file with error: " + s.error()};
  answer_null(c);
}

void cmd_close(Call& c) {
  auto rid = bridge::arg<uint32_t>(c.inv, "rid");
  // The table is asked by id alone, so this ends line readers as well as file handles. A command
  // still using the file keeps it open until it finishes.
  if (!c.table()->close(rid)) throw Failure{invalid_rid_text(rid)};
  answer_null(c);
}

// Every command runs on the worker pool: a file operation can take long (a slow disk, a
// named pipe that nobody writes), and the window must not wait for it.
const std::map<std::string, CallHandler>& fs_commands() {
  // Built once, on first use, and kept until the program ends, so the returned reference stays
  // valid. The two stat entries are lambdas because they fix the extra follow parameter.
  static const std::map<std::string, CallHandler> table = {
      {"stat", [](Call& c) { cmd_stat(c, true); }},
      {"lstat", [](Call& c) { cmd_stat(c, false); }},
      {"exists", cmd_exists},
      {"mkdir", cmd_mkdir},
      {"remove", cmd_remove},
      {"rename", cmd_rename},
      {"copy_file", cmd_copy_file},
      {"truncate", cmd_truncate},
      {"read_dir", cmd_read_dir},
      {"read_file", cmd_read_file},
      {"read_text_file", cmd_read_text_file},
      {"write_file", cmd_write_file},
      {"write_text_file", cmd_write_text_file},
      {"open", cmd_open},
      {"create", cmd_create},
      {"read_text_file_lines", cmd_read_text_file_lines},
      {"read_text_file_lines_next", cmd_read_text_file_lines_next},
      {"read", cmd_read},
      {"write", cmd_write},
      {"seek", cmd_seek},
      {"fstat", cmd_fstat},
      {"ftruncate", cmd_ftruncate},
      {"close", cmd_close},
  };
  return table;
}

class FsService final : public Service {
 public:
  FsService() : Service("fs") {
    for (const auto& [name, run] : fs_commands()) {
      // The handler is copied into the lambda, but app_ is read through this when a command runs,
      // so registering before init is fine.
      add_command(name, Mode::kAsync, [this, run](Invoke& inv) {
        Call call{*app_, inv, path_context(*app_), {}, {}, Answer::ok()};
        for (const Json& entry : inv.access_list()) {
          // An entry without a scope adds no paths to either list.
          if (!entry.contains("scope")) continue;
          for (const auto& v : entry["scope"].value("allow", Json::array()))
            call.allow.push_back(v);
          for (const auto& v : entry["scope"].value("deny", Json::array())) call.deny.push_back(v);
        }
        run(call);
        // The move is needed: a member of a local object is not moved on return by itself.
        return std::move(call.answer);
      });
    }
  }

  Status init(App& app, const Json&) override {
    app_ = &app;
    return Status::ok();
  }

 private:
  static PathContext path_context(App& app) {
    PathContext ctx;
    auto& platform = app.platform();
    // Holds a reference to the platform, so the context must not outlive the app; each one lives
    // only as long as its Call.
    ctx.known_folder = [&platform](platform::KnownFolder f) -> std::optional<std::string> {
      auto p = platform.known_folder(f);
      if (!p) return std::nullopt;
      return p->string();
    };
    ctx.identifier = app.context().config.identifier;
    ctx.current_directory = [] { return platform::current_directory(); };
    return ctx;
  }

  App* app_ = nullptr;
};

}  // namespace

std::unique_ptr<Service> make_fs_service() { return std::make_unique<FsService>(); }

}  // namespace tovemark::services
