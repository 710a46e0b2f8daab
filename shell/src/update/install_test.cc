/*
 * Checks the way from package bytes to a started installer, first in parts and then as a whole.
 * The tables cover command lines, quoting, recognition and unpacking without starting anything.
 * `FakeSystem` then stands in for the system, recording the order of the calls and keeping `exit`
 * from ending the test. The last test starts real processes: shell scripts that write down the
 * arguments they receive.
 */
#include "update/install.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/files.h"
#include "platform/posix.h"
#include "update/testing/signer.h"
#include "update/testing/zip_maker.h"

namespace tovemark::update {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::make_zip;
using testing::ScratchDir;
using testing::ZipEntry;

// The program's arguments come first here, although InstallOptions holds them last; most cases
// vary only those. The result is filled by position, so a change in the struct's field order must
// be followed here.
InstallOptions options(
    std::vector<std::string> args = {"C:\\Program Files\\Tovemark\\tovemark.exe"},
    InstallMode mode = InstallMode::Passive, std::vector<std::string> installer_args = {}) {
  return {"Tovemark", "0.2.0", mode, std::move(installer_args), std::move(args)};
}

// Compares the joined parameter text, so the order of the items counts as well as the items.
// Installer arguments come last for an executable, but before the two properties for msiexec.
TEST(InstallerCommand, SwitchesArgumentsAndProgramPerKindAndMode) {
  const std::string prog = "C:\\Program Files\\Tovemark\\tovemark.exe";
  const fs::path exe = "C:\\Temp\\Tovemark-0.2.0-updater-abcDEF\\Tovemark-0.2.0-installer.exe";
  const fs::path msi = "C:\\Temp\\Tovemark-0.2.0-updater-abcDEF\\Tovemark-0.2.0-installer.msi";
  // The MSI path is expected in quotes in every case, whether or not it contains a blank.
  const std::string quoted_msi = "\"" + msi.string() + "\"";
  struct Case {
    const char* name;
    InstallerKind kind;
    InstallOptions opts;
    std::optional<std::string> systemroot;
    std::string program;
    std::string parameters;
  } cases[] = {
      {"exe, passive, no arguments", InstallerKind::Executable, options(), std::nullopt,
       exe.string(), "/P /R /UPDATE /ARGS"},
      {"exe, the program's arguments quoted, the sign-in link left out", InstallerKind::Executable,
       options({prog, "A", "B C", "tovemark://auth?code=secret", "TOVEMARK://x"}), std::nullopt,
       exe.string(), "/P /R /UPDATE /ARGS A \"B C\""},
      {"exe, quiet, installer arguments last", InstallerKind::Executable,
       options({prog, "A"}, InstallMode::Quiet, {"/D=C:\\x"}), std::nullopt, exe.string(),
       "/S /R /UPDATE /ARGS A /D=C:\\x"},
      {"exe, basic UI", InstallerKind::Executable, options({prog}, InstallMode::BasicUi),
       std::nullopt, exe.string(), "/UPDATE /ARGS"},
      {"msi, passive, SYSTEMROOT unset", InstallerKind::MsiPackage, options(), std::nullopt,
       "msiexec.exe",
       "/i " + quoted_msi + " /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\""},
      {"msi, SYSTEMROOT set, arguments", InstallerKind::MsiPackage,
       options({prog, "A", "B C", "tovemark://auth?code=secret"}), "C:\\Windows",
       "C:\\Windows\\System32\\msiexec.exe",
       "/i " + quoted_msi +
           " /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"A \"\"B C\"\"\""},
      {"msi, quiet, installer arguments before the properties", InstallerKind::MsiPackage,
       options({prog}, InstallMode::Quiet, {"TARGETDIR=x"}), std::nullopt, "msiexec.exe",
       "/i " + quoted_msi +
           " /quiet /promptrestart TARGETDIR=x AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\""},
      {"msi, basic UI", InstallerKind::MsiPackage, options({prog}, InstallMode::BasicUi),
       std::nullopt, "msiexec.exe",
       "/i " + quoted_msi + " /qb+ /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cmd = installer_command(c.kind, c.kind == InstallerKind::Executable ? exe : msi, c.opts,
                                 c.systemroot);
    EXPECT_EQ(cmd.program, c.program);
    EXPECT_EQ(cmd.parameters(), c.parameters);
  }
}

// Runs each argument through both functions, since their rules differ. `say "hi"` needs
// backslashes in the first form; in the second each inner quote becomes four, so with the two
// enclosing ones the text ends in six.
TEST(InstallerCommand, ArgumentQuotingForBothCommandLines) {
  struct Case {
    std::string arg, windows, launch_app;
  } cases[] = {
      {"A", "A", "A"},
      {"", "\"\"", "\"\"\"\""},
      {"B C", "\"B C\"", "\"\"B C\"\""},
      {"a\tb", "\"a\tb\"", "\"\"a\tb\"\""},
      {"--flag=x y", "\"--flag=x y\"", "--flag=\"\"x y\"\""},
      {"-x y", "\"-x y\"", "\"\"-x y\"\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\"", "\"\"say \"\"\"\"hi\"\"\"\"\"\""},
      {"C:\\dir x\\", "\"C:\\dir x\\\\\"", "\"\"C:\\dir x\\\\\"\""},
      {"C:\\plain\\", "C:\\plain\\", "C:\\plain\\"},
      {"a\\\"b", "\"a\\\\\\\"b\"", "\"\"a\\\\\"\"\"\"b\"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    EXPECT_EQ(quote_windows_arg(c.arg), c.windows);
    EXPECT_EQ(escape_launch_app_arg(c.arg), c.launch_app);
  }
}

// Beside one package per signature, the table holds inputs shorter than a signature, down to the
// empty one. These must be refused without reading past their end.
TEST(InstallPackage, RecognisesPackagesByTheirFirstBytes) {
  struct Case {
    std::string bytes;
    std::optional<PackageKind> kind;
  } cases[] = {
      {std::string("PK\x03\x04rest", 8), PackageKind::Zip},
      {std::string("PK\x05\x06", 4), PackageKind::Zip},
      {std::string("PK\x07\x08", 4), PackageKind::Zip},
      {std::string("PK00PK\x03\x04", 8), PackageKind::Zip},
      {"MZ\x90", PackageKind::Executable},
      {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1...", PackageKind::MsiPackage},
      {"PK", std::nullopt},
      {std::string("PK\x01\x02", 4), std::nullopt},
      {"\xD0\xCF\x11\xE0", std::nullopt},
      {"M", std::nullopt},
      {"#!/bin/sh", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto kind = recognise_package(bytes_of(c.bytes));
    if (c.kind) {
      ASSERT_TRUE(kind) << c.bytes;
      EXPECT_EQ(*kind, *c.kind) << c.bytes;
    } else {
      ASSERT_FALSE(kind) << c.bytes;
      EXPECT_EQ(kind.error(), "invalid updater binary format");
    }
  }
}

TEST(InstallPackage, UnpacksArchivesAndPicksTheTopLevelInstaller) {
  struct Case {
    const char* name;
    std::vector<ZipEntry> entries;
    // When set, this is the expected installer, and every file of the archive is compared with
    // what was unpacked.
    std::string chosen;  // empty: the error below
    std::string error;
  } cases[] = {
      {"text file and executable",
       {{"README.txt", "read me"}, {"setup.exe", "MZ setup"}},
       "setup.exe",
       ""},
      {"only an upper-case extension",
       {{"SETUP.EXE", "MZ"}},
       "",
       "binary for the current target not found in the archive"},
      {"an installer only in a subfolder",
       {{"sub/", ""}, {"sub/setup.msi", "msi"}, {"notes.txt", "x"}},
       "",
       "binary for the current target not found in the archive"},
      {"stored, not compressed", {{"setup.msi", "an msi", 0100644, true}}, "setup.msi", ""},
      {"a parent step", {{"../evil.exe", "MZ"}}, "", "the archive entry `../evil.exe` would lie"},
      {"a parent step inside",
       {{"a/../../evil.exe", "MZ"}},
       "",
       "the archive entry `a/../../evil.exe`"},
      {"backslash steps", {{"..\\evil.exe", "MZ"}}, "", "the archive entry `..\\evil.exe`"},
      {"an absolute name", {{"/tmp/evil.exe", "MZ"}}, "", "the archive entry `/tmp/evil.exe`"},
      {"a drive", {{"C:evil.exe", "MZ"}}, "", "the archive entry `C:evil.exe`"},
      {"a link",
       {{"setup.exe", "/etc/passwd", 0120777}},
       "",
       "the archive entry `setup.exe` is a link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    fs::path folder = dir.path() / "Tovemark-0.2.0-updater-abcdef";
    // The folder lies one level below the scratch directory, so an entry that climbed out with
    // "../" would show up beside it, where the check at the end of the loop looks.
    fs::create_directory(folder);
    std::string zip = make_zip(c.entries);
    auto got = unpack_zip(bytes_of(zip), folder);
    if (!c.chosen.empty()) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(got->path, folder / c.chosen);
      EXPECT_EQ(got->kind,
                c.chosen.ends_with(".exe") ? InstallerKind::Executable : InstallerKind::MsiPackage);
      for (const auto& e : c.entries) {
        // A name ending in a slash is a folder and has no content to compare.
        if (e.name.back() != '/') {
          EXPECT_EQ(testing::read_file(folder / e.name), e.data);
        }
      }
    } else {
      ASSERT_FALSE(got);
      // Only the beginning is compared, so a case may stop after the entry's name.
      EXPECT_EQ(got.error().rfind(c.error, 0), 0u) << got.error();
    }
    // Nothing ever lands beside the folder.
    std::vector<std::string> beside;
    for (const auto& e : fs::directory_iterator(dir.path())) beside.push_back(e.path().filename());
    EXPECT_THAT(beside, ::testing::ElementsAre("Tovemark-0.2.0-updater-abcdef"));
  }
}

// The archive lists the MSI first, but that order must not matter: the expected name is taken from
// the same directory listing that `unpack_zip` uses.
TEST(InstallPackage, BothKindsInAnArchiveTheListingDecides) {
  ScratchDir dir;
  std::string zip = make_zip({{"b.msi", "msi"}, {"a.exe", "MZ"}});
  auto got = unpack_zip(bytes_of(zip), dir.path());
  ASSERT_TRUE(got) << got.error();
  auto names = platform::list_directory(dir.path());
  std::string first = (*names)[0];
  EXPECT_EQ(got->path.filename(), first);

  // A ZIP archive keeps its directory at the end, so half of the file cannot be opened. The
  // wording comes from the library, and only its presence is checked.
  std::string damaged = zip.substr(0, zip.size() / 2);
  ScratchDir other;
  auto broken = unpack_zip(bytes_of(damaged), other.path());
  ASSERT_FALSE(broken);
  EXPECT_FALSE(broken.error().empty());
}

// Records what `install` asks of the system. The functions from `system()` hold a pointer to this
// object, so it must outlive each InstallSystem it has handed out and must not be moved meanwhile.
struct FakeSystem {
  ScratchDir temp;
  std::vector<std::string> log;
  std::vector<InstallerCommand> started;
  std::optional<std::string> start_error;
  std::vector<std::string> suffixes;  // drawn in order, then random
  InstallSystem system() {
    InstallSystem s;
    s.temp_folder = temp.path();
    // Given suffixes are used up one by one, which lets a test force a name that is already taken.
    // After that the real random source takes over, so the next draw is almost certainly free.
    s.random_suffix = [this] {
      if (suffixes.empty()) return random_suffix();
      std::string next = suffixes.front();
      suffixes.erase(suffixes.begin());
      return next;
    };
    s.start = [this](const InstallerCommand& c) {
      // Logged before the outcome is decided: a refused start appears in `log` but not in
      // `started`.
      log.push_back("start");
      if (start_error) return Status::fail(*start_error);
      started.push_back(c);
      return Status::ok();
    };
    s.pre_exit = [this] { log.push_back("pre-exit"); };
    s.exit = [this] { log.push_back("exit"); };
    return s;
  }
  // Lists whatever lies directly in the temporary folder; an empty result shows that a failed run
  // left nothing behind.
  std::vector<fs::path> folders() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(temp.path())) out.push_back(e.path());
    return out;
  }
};

// Follows a whole successful run for an executable, then a short one for an MSI package. The order
// start, pre-exit, exit matters, because the page's resources may go only once the installer is
// running.
TEST(Install, WritesTheInstallerIntoANewFolderStartsItAndEnds) {
  FakeSystem sys;
  // Takes the name that the first draw will produce, so `make_update_folder` has to try again.
  fs::create_directory(sys.temp.path() / "Tovemark-0.2.0-updater-AAAAAA");
  sys.suffixes = {"AAAAAA"};  // taken: another draw follows
  std::string exe = "MZ\x90\x00 installer";
  ASSERT_TRUE(install(bytes_of(exe), options(), sys.system()));
  EXPECT_THAT(sys.log, ::testing::ElementsAre("start", "pre-exit", "exit"));
  ASSERT_EQ(sys.started.size(), 1u);
  fs::path installer = sys.started[0].program;
  EXPECT_EQ(installer.filename(), "Tovemark-0.2.0-installer.exe");
  std::string folder = installer.parent_path().filename();
  // The second suffix is random, so only its form can be checked: six letters or digits.
  EXPECT_TRUE(std::regex_match(folder, std::regex("Tovemark-0\\.2\\.0-updater-[A-Za-z0-9]{6}")))
      << folder;
  EXPECT_NE(folder, "Tovemark-0.2.0-updater-AAAAAA");
  EXPECT_EQ(testing::read_file(installer), exe);
  EXPECT_EQ(sys.started[0].parameters(), "/P /R /UPDATE /ARGS");

  FakeSystem msi;
  ASSERT_TRUE(install(bytes_of("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 msi"), options(), msi.system()));
  ASSERT_EQ(msi.started.size(), 1u);
  // `args[0]` is "/i" and `args[1]` the path in its quotes, hence the quote at the end of the
  // expected text.
  EXPECT_TRUE(msi.started[0].args[1].ends_with("/Tovemark-0.2.0-installer.msi\""))
      << msi.started[0].args[1];
}

// Three failures at different depths: before the folder exists, at the start of the installer, and
// after unpacking. None may reach pre-exit or exit, and none may leave a folder.
TEST(Install, FailuresLeaveTheProgramRunning) {
  FakeSystem random;
  auto bad = install(bytes_of("random bytes, not a package"), options(), random.system());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid updater binary format");
  EXPECT_TRUE(random.folders().empty());  // nothing created
  EXPECT_TRUE(random.log.empty());

  FakeSystem refused;
  // By now the folder and the installer file have been written, so the empty listing below shows
  // that they were removed again.
  refused.start_error = "Exec format error";
  auto failed = install(bytes_of("MZ"), options(), refused.system());
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("failed to start the installer"), std::string::npos);
  EXPECT_NE(failed.error().find("Exec format error"), std::string::npos);
  EXPECT_THAT(refused.log, ::testing::ElementsAre("start"));  // no pre-exit, no exit
  EXPECT_TRUE(refused.folders().empty()) << "the update folder goes again";

  // A valid archive without an installer fails only after its files have been unpacked. The folder
  // with notes.txt in it must go too.
  FakeSystem empty_zip;
  auto none = install(bytes_of(make_zip({{"notes.txt", "x"}})), options(), empty_zip.system());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "binary for the current target not found in the archive");
  EXPECT_TRUE(empty_zip.log.empty());
  EXPECT_TRUE(empty_zip.folders().empty());
}

// A script that writes its arguments, one a line, to `record` once it runs.
std::string recording_script(const fs::path& record) {
  // The lines go to a ".part" file that is then renamed, so the record appears only when it is
  // complete. Anyone waiting for its name can read it at once.
  return "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() + ".part' && mv '" +
         record.string() + ".part' '" + record.string() + "'\n";
}

// The installer runs detached and cannot be waited for as a child, so its record file is the
// signal. Polling ends when the file exists or after 20 seconds.
std::vector<std::string> wait_for_lines(const fs::path& file) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(file) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // polls for the file
  std::vector<std::string> lines;
  std::istringstream in(testing::read_file(file));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Here the command really runs, once as an executable from an archive and once through msiexec.
// The scripts show how the items arrive when passed as an argument vector.
TEST(Install, StartsTheInstallerThroughThePlatformWithAnArgumentVector) {
  ScratchDir scratch;
  InstallOptions opts = options({"/opt/tovemark/tovemark", "A", "B C", "tovemark://auth?code=1"});
  // Replaces the fake's own `start`, which is why "start" is missing from the log checked below.
  auto start = [](const InstallerCommand& c) {
    return platform::posix_spawn_detached(c.program, c.args, {});
  };

  // An executable from an archive: the installer itself is started.
  FakeSystem zipped;
  InstallSystem sys = zipped.system();
  sys.start = start;
  fs::path exe_record = scratch.path() / "exe-args";
  // The script has to come inside an archive, where the name "setup.exe" is enough to choose it.
  // Handed over directly it would be refused, since it begins with "#!" and not with a known
  // signature.
  std::string zip = make_zip({{"setup.exe", recording_script(exe_record)}});
  ASSERT_TRUE(install(bytes_of(zip), opts, sys));
  // No shell or Windows parser comes between, so the quotes around "B C" reach the script as part
  // of the argument. The program path and the sign-in link are gone.
  EXPECT_THAT(wait_for_lines(exe_record),
              ::testing::ElementsAre("/P", "/R", "/UPDATE", "/ARGS", "A", "\"B C\""));
  EXPECT_THAT(zipped.log, ::testing::ElementsAre("pre-exit", "exit"));

  // A Windows Installer package: msiexec.exe, found by the system's search.
  fs::path bin = scratch.path() / "bin";
  fs::create_directory(bin);
  fs::path msi_record = scratch.path() / "msi-args";
  ASSERT_TRUE(
      platform::write_new_file(bin / "msiexec.exe", bytes_of(recording_script(msi_record)), true));
  // The fake sets no system root, so the command names only "msiexec.exe". Putting `bin` first in
  // PATH makes the search find the script; the old value is kept to be restored after the install.
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  FakeSystem msi;
  InstallSystem msys = msi.system();
  msys.start = start;
  ASSERT_TRUE(install(bytes_of("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 msi"), opts, msys));
  ::setenv("PATH", old_path.c_str(), 1);
  auto lines = wait_for_lines(msi_record);
  // Six items: /i, the path, /passive, /promptrestart and the two properties. The count is
  // asserted first because the lines are indexed next, and a record that never came would give too
  // few.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "/i");
  EXPECT_TRUE(lines[1].ends_with("/Tovemark-0.2.0-installer.msi\"")) << lines[1];
  // "B C" contains a blank and yet stays within one item, as all forwarded arguments travel inside
  // the single LAUNCHAPPARGS property.
  EXPECT_THAT(std::vector<std::string>(lines.begin() + 2, lines.end()),
              ::testing::ElementsAre("/passive", "/promptrestart", "AUTOLAUNCHAPP=True",
                                     "LAUNCHAPPARGS=\"A \"\"B C\"\"\""));
}

}  // namespace
}  // namespace tovemark::update
