/*
 * Drives the updater service through the shell's bridge as a page would, with a fake network, an
 * in-memory platform and real minisign keys. A test offers a manifest and a package, sends
 * commands, and then looks at the answers, the channel messages, the started program and the
 * temporary folder. A successful installation gives no answer, so those calls wait for the
 * recorded exit code instead.
 */
#include "update/update_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge/testing/page_call.h"
#include "core/app.h"
#include "core/assets.h"
#include "platform/memory.h"
#include "update/testing/fake_transport.h"
#include "update/testing/signer.h"
#include "update/testing/zip_maker.h"
#include "update/updater.h"
#include "window/window_services.h"

namespace tovemark::update {
namespace {

namespace fs = std::filesystem;
using testing::CannedAnswer;

const std::string kEndpoint = "https://updates.test/api/update/tovemark/latest.json";
const std::string kPackage = "https://downloads.test/Tovemark-0.2.0.bin";

// The in-memory platform; the process end (on a worker thread) wakes the waiting test.
struct Platform : platform::MemoryPlatform {
  void exit_now(int code) override {
    MemoryPlatform::exit_now(code);
    // The empty task has no work of its own; it makes the waiting loop look at its condition
    // again, now that the exit code is recorded.
    post([] {});
  }
};

// The app with only the updater and the window "main", on the in-memory platform and the
// shell's bridge; calls go through the bridge as the page makes them.
struct Fixture {
  testing::Signer signer;
  testing::FakeTransport net;
  testing::ScratchDir temp;
  // Declared before the app, so it is destroyed after it; the app uses this platform for as long
  // as it lives. The same holds for the fake network and the scratch folder above.
  Platform p;
  std::unique_ptr<App> app;
  bridge::ShellBridge* shell = nullptr;

  // An empty pubkey means the key of this fixture's own signer, so packages signed with it are
  // accepted.
  explicit Fixture(const std::string& pubkey = "") {
    auto ctx = std::make_shared<Context>(**build_context(page_assets()));
    ctx->config.services["updater"] =
        Json{{"endpoints", Json::array({kEndpoint})},
             {"pubkey", pubkey.empty() ? signer.public_key() : pubkey},
             {"windows", {{"installMode", "passive"}}}};
    p.folders[platform::KnownFolder::Temp] = temp.path();
    p.args = {"/opt/tovemark/tovemark", "A", "B C", "tovemark://auth?code=secret"};
    auto [b, bridge] = bridge::testing::shell_builder(window::make_main_window_factory());
    shell = bridge;
    b.service(make_update_service({net.transport(), std::nullopt}));
    auto built = b.build(p, ctx);
    EXPECT_TRUE(built) << built.error();
    app = std::move(built).value();
    // The window must exist before a call, since the calls and the resource table both belong to
    // "main".
    EXPECT_TRUE(window::make_main_window_factory()->create(*app, *app->context().window("main")));
  }

  // One page call from the web view "main"; waits for its answer (or for `until`).
  std::optional<Answer> call(const std::string& command, Json args,
                             const std::function<bool()>& until = {}) {
    // Shared with the callback, so an answer that comes after the wait has ended still has a place
    // to be stored.
    auto got = std::make_shared<std::optional<Answer>>();
    bridge::testing::page_call(
        *shell, "plugin:updater|" + command, std::move(args),
        [got, this](Answer a) { p.post([got, a = std::move(a)] { *got = a; }); });
    // Running out of time is recorded as a failure but does not stop the test, so callers must
    // still expect an empty result.
    EXPECT_TRUE(p.run_until([&] { return got->has_value() || (until && until()); },
                            std::chrono::seconds(20)));
    return *got;
  }

  ResourceTable& resources() { return *app->bridge().resources("main"); }

  // The channel messages sent so far, in order.
  std::vector<Json> channel_messages() {
    std::vector<Json> out;
    // Ids are taken upwards from the last position until one is missing. Because next_data_ moves
    // past each message, a second call returns just the newer ones.
    for (uint32_t id = next_data_;; ++id) {
      auto message = shell->core().channels().take(id);
      if (!message) break;
      out.push_back(message->json);
      next_data_ = id + 1;
    }
    return out;
  }

  // Sets up both answers of an update: the manifest, then the package in two pieces, so that a
  // download reports progress twice. The signature goes into the JSON text unescaped, so it must
  // be base64 or empty.
  void offer(const std::string& package, const std::string& signature) {
    net.answer(kEndpoint, {200,
                           {},
                           {R"({"version":"v0.2.0","notes":"New","url":")" + kPackage +
                            R"(","signature":")" + signature + "\"}"}});
    net.answer(kPackage,
               {200,
                {{"Content-Length", std::to_string(package.size())}},
                {package.substr(0, package.size() / 2), package.substr(package.size() / 2)}});
  }

  // Sends a header pair and a timeout along, so the reading of both arguments is exercised too.
  // Returns 0 after a recorded failure.
  uint32_t check_rid() {
    auto r =
        call("check", {{"headers", Json::array({Json::array({"x-release-branch", "release"})})},
                       {"timeout", 120}});
    EXPECT_TRUE(r && r->kind == Answer::Kind::kJson) << (r ? r->json.dump() : "none");
    return r && r->json.is_object() ? r->json["rid"].get<uint32_t>() : 0;
  }

  std::vector<fs::path> temp_entries() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(temp.path())) out.push_back(e.path());
    return out;
  }

  uint32_t next_data_ = 0;
};

// Turns each outcome into text, so a comparison that fails shows what came in place of the
// expected error.
std::string error_of(const std::optional<Answer>& r) {
  if (!r) return "no answer";
  if (r->kind != Answer::Kind::kError) return "answered " + r->json.dump();
  return r->json.get<std::string>();
}

// Follows one update through the separate commands, passing on the ids that each step returns.
TEST(UpdateService, CheckDownloadInstallThroughResourcesAndTheChannel) {
  Fixture f;
  const std::string exe = "MZ\x90 the installer";
  f.offer(exe, f.signer.sign(exe));

  auto meta = f.call("check", {{"timeout", 120}});
  // Stops the test here on failure, because the lines below read fields of the answer.
  ASSERT_TRUE(meta && meta->kind == Answer::Kind::kJson) << error_of(meta);
  EXPECT_EQ(meta->json["version"], "0.2.0");
  EXPECT_EQ(meta->json["currentVersion"], "0.1.1-beta.29");
  EXPECT_EQ(meta->json["available"], true);
  EXPECT_EQ(meta->json["body"], "New");
  EXPECT_TRUE(meta->json["date"].is_null());
  uint32_t rid = meta->json["rid"];
  // Compares the text as written, which also fixes the order of the fields; the lookups above
  // would not notice a change of order.
  EXPECT_EQ(meta->written(), R"({"rid":)" + std::to_string(rid) +
                                 R"(,"available":true,"currentVersion":"0.1.1-beta.29",)"
                                 R"("version":"0.2.0","date":null,"body":"New"})");

  auto bytes = f.call("download", {{"rid", rid}, {"onEvent", "__CHANNEL__:42"}});
  ASSERT_TRUE(bytes && bytes->kind == Answer::Kind::kJson) << error_of(bytes);
  // The package has 17 bytes, so the two pieces are 8 and 9 bytes long. Subtracting for the second
  // one keeps the sum right for an odd size.
  size_t half = exe.size() / 2;
  EXPECT_THAT(f.channel_messages(),
              ::testing::ElementsAre(started_event(exe.size()), progress_event(half),
                                     progress_event(exe.size() - half), finished_event()));
  EXPECT_TRUE(f.temp_entries().empty());  // nothing written before install

  // The answer to a download is the bare id, not an object.
  uint32_t bytes_rid = bytes->json;
  f.call("install", {{"updateRid", rid}, {"bytesRid", bytes_rid}},
         [&] { return !f.p.exit_now_codes.empty(); });
  EXPECT_EQ(f.p.exit_now_codes, std::vector<int>{0});
  ASSERT_EQ(f.p.spawned.size(), 1u);
  const auto& run = f.p.spawned[0];
  EXPECT_EQ(run.program.filename(), "Tovemark-0.2.0-installer.exe");
  // The installer lies in a folder of its own inside the temporary folder, hence the two steps up.
  EXPECT_EQ(run.program.parent_path().parent_path(), f.temp.path());
  EXPECT_THAT(run.args, ::testing::ElementsAre("/P", "/R", "/UPDATE", "/ARGS", "A", "\"B C\""));
  EXPECT_EQ(testing::read_file(run.program), exe);
  // The pre-exit step released what the page held.
  EXPECT_EQ(f.resources().size(), 0u);
}

// Tries 3 package kinds with 5 signature states each. A fresh fixture per case keeps exit codes,
// started programs and files of one case out of the next.
TEST(UpdateService, InstallsOnlyPackagesWithAValidSignature) {
  testing::Signer foreign;
  const std::string exe = "MZ\x90 an executable";
  const std::string msi = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 a package";
  // The program is not the first entry, so taking the first file of the archive would fail this
  // case.
  const std::string zip =
      testing::make_zip({{"notes.txt", "x"}, {"Tovemark setup.exe", "MZ zipped"}});
  struct Kind {
    const char* name;
    std::string bytes;
    std::string installer;  // the started program's file name
  } kinds[] = {{"exe", exe, "Tovemark-0.2.0-installer.exe"},
               {"msi", msi, "msiexec.exe"},
               {"zip", zip, "Tovemark setup.exe"}};
  enum class Sig { kNone, kBad, kWrongKey, kEditedComment, kValid };
  for (const auto& kind : kinds) {
    for (Sig sig : {Sig::kNone, Sig::kBad, Sig::kWrongKey, Sig::kEditedComment, Sig::kValid}) {
      SCOPED_TRACE(std::string(kind.name) + " signature " + std::to_string(int(sig)));
      Fixture f;
      std::string signature;
      std::string expected_error;
      switch (sig) {
        case Sig::kNone:
          signature = "";
          expected_error = "InvalidEncoding";
          break;
        case Sig::kBad:
          // The key and the format are right but other bytes were signed, so the case reaches the
          // comparison with the package.
          signature = f.signer.sign(kind.bytes + "tampered");
          expected_error = "InvalidSignature";
          break;
        case Sig::kWrongKey:
          // This signature does fit the package; the case fails because the key that made it is
          // not the configured one.
          signature = foreign.sign(kind.bytes);
          expected_error = "UnexpectedKeyId";
          break;
        case Sig::kEditedComment: {
          std::string file = f.signer.signature_file(kind.bytes);
          // The leading line break keeps the search from matching inside "untrusted comment: " on
          // the first line. The searched text is 18 characters long, so at points to the first
          // character of the comment itself.
          size_t at = file.find("\ntrusted comment: ") + 18;
          // The signature of the package stays intact. Minisign signs the trusted comment as well,
          // and that second signature no longer fits.
          file.insert(at, "edited ");
          signature = testing::base64(file);
          expected_error = "InvalidSignature";
          break;
        }
        case Sig::kValid:
          signature = f.signer.sign(kind.bytes);
          break;
      }
      f.offer(kind.bytes, signature);
      uint32_t rid = f.check_rid();
      // Ends with whichever comes first: the error answer of a refused package or the exit code of
      // an installed one.
      auto r = f.call("download_and_install", {{"rid", rid}, {"onEvent", "__CHANNEL__:1"}},
                      [&] { return !f.p.exit_now_codes.empty(); });
      if (sig == Sig::kValid) {
        EXPECT_EQ(f.p.exit_now_codes, std::vector<int>{0});
        ASSERT_EQ(f.p.spawned.size(), 1u);
        EXPECT_EQ(f.p.spawned[0].program.filename(), kind.installer);
      } else {
        EXPECT_EQ(error_of(r), expected_error);
        // A refusal must come before anything is started or written, so no program, exit code or
        // temporary file may be left behind.
        EXPECT_TRUE(f.p.spawned.empty());
        EXPECT_TRUE(f.p.exit_now_codes.empty());
        EXPECT_TRUE(f.temp_entries().empty());
        // The update stays usable.
        EXPECT_NE(f.resources().get(rid), nullptr);
      }
    }
  }
}

// Runs several failing calls on one fixture, which also shows that an error leaves the update from
// the first check in place.
TEST(UpdateService, PageErrors) {
  Fixture f;
  const std::string exe = "MZ";
  f.offer(exe, f.signer.sign(exe));
  uint32_t rid = f.check_rid();
  // One resource has been added so far, so the next id does not belong to anything yet.
  uint32_t other = rid + 1;
  EXPECT_EQ(error_of(f.call("download", {{"rid", other}, {"onEvent", "__CHANNEL__:1"}})),
            "The resource id " + std::to_string(other) + " is invalid.");
  // The id exists but names an update, not downloaded bytes, so the lookup by type refuses it.
  EXPECT_EQ(error_of(f.call("install", {{"updateRid", rid}, {"bytesRid", rid}})),
            "The resource id " + std::to_string(rid) + " is invalid.");
  // A result of 0 from rfind with position 0 means that the text starts with this prefix; the rest
  // of the message is left open.
  EXPECT_EQ(error_of(f.call("download", {{"rid", rid}, {"onEvent", 5}}))
                .rfind("invalid args `onEvent` for command `download`: invalid channel value `", 0),
            0u);
  EXPECT_EQ(error_of(f.call("check", {{"headers", "x-a: b"}})),
            "invalid args `headers` for command `check`: invalid type: string \"x-a: b\", "
            "expected a sequence");

  // A launch that fails is the page's error, and the program keeps running.
  f.p.spawn_error = "Exec format error";
  // No second condition is given, because a failed start must produce an answer and must not end
  // the process.
  auto r = f.call("download_and_install", {{"rid", rid}, {"onEvent", "__CHANNEL__:1"}});
  EXPECT_NE(error_of(r).find("failed to start the installer"), std::string::npos) << error_of(r);
  EXPECT_TRUE(f.p.exit_now_codes.empty());
  EXPECT_NE(f.resources().get(rid), nullptr);

  // Replaces the manifest with a 204, the server's way to say that there is no update.
  f.net.answer(kEndpoint, {204, {}, {}});
  auto none = f.call("check", Json::object());
  ASSERT_TRUE(none && none->kind == Answer::Kind::kJson);
  EXPECT_TRUE(none->json.is_null());
}

TEST(UpdateService, AConfigurationErrorFailsRegistration) {
  platform::MemoryPlatform p;
  auto ctx = std::make_shared<Context>(**build_context(page_assets()));
  // The http address is the fault under test; init refuses the configuration before an updater is
  // built.
  ctx->config.services["updater"] =
      Json{{"endpoints", Json::array({"http://updates.test/latest.json"})}, {"pubkey", "k"}};
  auto [b, shell] = bridge::testing::shell_builder(window::make_main_window_factory());
  // The app is built without the updater, so the build succeeds and the error below can come only
  // from registering the service.
  auto app = b.build(p, ctx);
  ASSERT_TRUE(app) << app.error();
  Status s = (*app)->register_service(make_update_service());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(),
            "failed to initialize plugin `updater`: The configured updater endpoint must use "
            "the `https` protocol.");
}

}  // namespace
}  // namespace tovemark::update
