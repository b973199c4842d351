// The real update program against a temporary installation and descriptions
// served on loopback.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <map>
#include <pugixml.hpp>

#include "support/temp_dir.h"
#include "update/short_body_server.h"
#include "update/tls_redirect_server.h"
#include "update/update_http.h"
#include "update/update_launcher.h"
#include "update/updater_fixture.h"

namespace korvela::test {
namespace {
namespace fs = std::filesystem;

std::string NormalizeForTest(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// A package that changes the page, adds a library and a tool, fills a database
// with its SQL script and keeps "data/" and "ig*".
Package StandardPackage() {
  Package p;
  p.files = {
      {"korvela", ReadFile(KORVELA_FAKE_MAIN_PATH)},
      {"ui\\Index.kx", "new page"},
      {"lib/new.so", std::string(100000, 'x')},
      {"bin/tool.sh", "#!/bin/sh\nexit 0\n"},
      {"setup.sql", "use data/a.db;\ncreate table t(x integer);\n// note;\ninsert into t values(1);\n"},
  };
  p.scripts = "setup.sql";
  p.remain = "data\\;ig";
  return p;
}

class UpdaterRunTest : public UpdaterFixture {
 protected:
  // A later package: another page, no script, the same kept files.
  static Package NewerPackage() {
    Package p;
    p.files = {{"korvela", ReadFile(KORVELA_FAKE_MAIN_PATH)}, {"ui/Index.kx", "newer page"}};
    p.remain = "data/;ig";
    p.releaseDate = "2026-06-01";
    return p;
  }
  // How often the standard package's script has run: the rows it inserted.
  int ScriptRuns() {
    SQLite::Database db((release() / "data/a.db").string());
    return db.execAndGet("select count(*) from t where x=1").getInt();
  }

  void InstallOldRelease() {
    Install("ui/Index.kx", "old page");
    Install("old.txt", "gone after the update");
    Install("sub/stale.bin", "gone too");
    Install("data/keep.db", "kept: below data/");
    Install("igconfig", "kept: begins with ig");
  }

  void ExpectInstalled() {
    EXPECT_EQ(ReadFile(release() / "ui/Index.kx"), "new page");
    EXPECT_EQ(ReadFile(release() / "lib/new.so"), std::string(100000, 'x'));
    EXPECT_TRUE(fs::exists(mainExe()));
    EXPECT_TRUE(fs::exists(release() / "updater"));
    EXPECT_FALSE(fs::exists(release() / "old.txt"));
    EXPECT_FALSE(fs::exists(release() / "sub/stale.bin"));
    EXPECT_TRUE(fs::exists(release() / "data/keep.db"));
    EXPECT_TRUE(fs::exists(release() / "igconfig"));
    EXPECT_FALSE(fs::exists(release() / "setup.sql"));  // scripts go once they have run
    EXPECT_FALSE(fs::exists(release() / "update"));
    EXPECT_FALSE(fs::exists(release() / "update.ini"));
    EXPECT_EQ(ScriptRuns(), 1) << "the script runs exactly once";
    // The description stays with its root and attributes only, for the next version check.
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((release() / "update.xml").c_str()));
    EXPECT_STREQ(doc.document_element().attribute("ReleaseDate").value(), "2026-05-01");
    EXPECT_FALSE(doc.document_element().first_child());
    EXPECT_FALSE(fs::exists(release() / "update.pending.xml"));
    EXPECT_FALSE(fs::exists(release() / "update.handover"));
  }
};

TEST_F(UpdaterRunTest, FreshUpdateWaitsForTheMainProgramThenInstallsAndCleansUp) {
  Serve(StandardPackage());
  InstallOldRelease();
  const pid_t main = StartMainProgram();
  const pid_t updater = Spawn({mainExe().string(), DescriptionUrl() + ";http://127.0.0.1:1/unused.xml"});
  ASSERT_TRUE(WaitForLogLine("Waitinging..."));
  // Downloaded and staged, nothing replaced while the main program runs.
  EXPECT_EQ(IniState(), 2);
  EXPECT_EQ(ReadFile(release() / "update/ui/Index.kx"), "new page");
  EXPECT_EQ(ReadFile(release() / "ui/Index.kx"), "old page");
  Kill(main);
  EXPECT_EQ(Wait(updater), 0);
  ExpectInstalled();
  struct stat st {};
  ASSERT_EQ(::stat((release() / "bin/tool.sh").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR) << "a new script file stays runnable";
  EXPECT_FALSE(fs::exists(marker())) << "a fresh update does not restart the main program";
  const std::vector<std::string> expected = {"Updater.exe Start Run!", "ParamStr1=" + mainExe().string(),
                                             "ParamStr2=" + DescriptionUrl() + ";http://127.0.0.1:1/unused.xml",
                                             "Update Start!"};
  const std::vector<std::string> lines = LogLines();
  ASSERT_GE(lines.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4), expected);
  std::vector<std::string> states;
  for (const std::string& l : lines)
    if (l.starts_with("State=")) states.push_back(l);
  EXPECT_EQ(states, (std::vector<std::string>{"State=ustCompared", "State=ustDownloaded", "State=ustCopied",
                                              "State=ustExcuted", "State=ustCleaned"}));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Comparing..."), 5);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "downloading..."), 4);  // korvela matched
  EXPECT_EQ(lines.end()[-2], "Update End!");
  EXPECT_EQ(lines.back(), "Updater.exe End Run!");
}

TEST_F(UpdaterRunTest, AllFilesMatchingGoesStraightToCopyScriptsAndCleanUp) {
  Package p = StandardPackage();
  p.scripts.clear();
  for (PackageFile& f : p.files) {
    Install(NormalizeForTest(f.name), f.content);
    f.md5 = Md5Of(f.content);
    for (char& c : *f.md5) c = static_cast<char>(std::toupper(c));  // either case matches
  }
  Serve(p);
  Install("old.txt", "gone");
  Run({mainExe().string(), DescriptionUrl()});
  const std::vector<std::string> lines = LogLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "downloading..."), 0);
  const auto compared = std::find(lines.begin(), lines.end(), "State=ustCompared");
  ASSERT_NE(compared, lines.end());
  EXPECT_EQ(compared[1], "State=ustDownloaded");
  EXPECT_TRUE(HasLogLine("State=ustCleaned"));
  EXPECT_FALSE(fs::exists(release() / "old.txt"));
  EXPECT_EQ(ReadFile(release() / "ui/Index.kx"), "new page");
  EXPECT_FALSE(fs::exists(release() / "update.ini"));
}

// The play database (with a journal SQLite left beside it) and the service's
// address are the user's, never a package's: an update keeps them byte for byte,
// whether its description leaves them out or carries files of the same names.
class UpdaterOwnDataTest : public UpdaterRunTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UpdaterOwnDataTest, KeepsTheProgramsOwnData) {
  Package package = StandardPackage();
  if (GetParam()) {
    package.files.push_back({"ikx.dat", "a package's empty database"});
    package.files.push_back({"linkbook.conf", "service = http://packaged.example/\n"});
  }
  Serve(package);
  InstallOldRelease();
  {
    SQLite::Database db((release() / "ikx.dat").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("create table PlayOrders(SongId text); insert into PlayOrders values('song-1')");
  }
  Install("ikx.dat-journal", std::string("hot journal\0", 12));
  Install("linkbook.conf", "service = http://127.0.0.1:8080/\n");
  std::map<std::string, std::string> before;
  for (const char* name : {"ikx.dat", "ikx.dat-journal", "linkbook.conf"}) before[name] = ReadFile(release() / name);
  Run({mainExe().string(), DescriptionUrl()});
  ExpectInstalled();
  for (const auto& [name, content] : before) {
    ASSERT_TRUE(fs::exists(release() / name)) << name;
    EXPECT_EQ(ReadFile(release() / name), content) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(PackageNamesThem, UpdaterOwnDataTest, ::testing::Bool());

// A release whose install failed does not count as installed: the next
// announcement of the same release is still newer, and installs it.
TEST_F(UpdaterRunTest, FailedReleaseIsOfferedAgainAndInstalled) {
  Package damaged = StandardPackage();
  damaged.files[1].md5 = Md5Of("another page");  // the page arrives, but not as described
  Serve(damaged);
  InstallOldRelease();
  const TUpdateResult announced{EncodeDateTime({2026, 5, 1}), "announced-package", {DescriptionUrl()}};
  ASSERT_TRUE(IsNewerPackage(announced, GetLocalUpdateInfo(mainExe())));
  Run({mainExe().string(), DescriptionUrl()});
  EXPECT_EQ(IniState(), 1);
  EXPECT_EQ(ReadFile(release() / "ui/Index.kx"), "old page");
  EXPECT_FALSE(fs::exists(release() / "lib/new.so"));
  EXPECT_TRUE(fs::exists(release() / "old.txt"));
  EXPECT_TRUE(IsNewerPackage(announced, GetLocalUpdateInfo(mainExe()))) << "the failed release counts as installed";

  Serve(StandardPackage());
  Run({mainExe().string(), DescriptionUrl()});
  ExpectInstalled();
  EXPECT_FALSE(IsNewerPackage(announced, GetLocalUpdateInfo(mainExe())));
}

// Killed with SIGKILL while each state is recorded, the update resumes from there.
class UpdaterResumeTest : public UpdaterRunTest, public ::testing::WithParamInterface<int> {};

TEST_P(UpdaterResumeTest, ResumesAfterBeingKilledAndRestartsTheMainProgram) {
  const int state = GetParam();
  Serve(StandardPackage());
  InstallOldRelease();
  const pid_t first = Spawn({mainExe().string(), DescriptionUrl()}, "State=" + std::to_string(state));
  ASSERT_TRUE(WaitForLogLine("TestHold State=" + std::to_string(state)));
  Kill(first);
  EXPECT_EQ(IniState(), state == 0 ? 0 : state);
  Run({mainExe().string(), "/w"});
  ExpectInstalled();
  EXPECT_TRUE(HasLogLine("Open MainExe."));
  EXPECT_TRUE(WaitForFile(marker())) << "the main program was not restarted";
}

INSTANTIATE_TEST_SUITE_P(EachState, UpdaterResumeTest, ::testing::Range(0, 6));

// The shipped program obeys no test stop, and takes descriptions as its build says:
// a developer build (no KORVELA_UPDATE_PUBLIC_KEY) takes an unsigned one over plain
// http from another computer, as before, and warns in the log; a build with a key
// refuses it.
TEST_F(UpdaterRunTest, ShippedProgramObeysNoTestStopAndTakesDescriptionsAsItsBuildSays) {
  UseShippedUpdater();
  extraEnv_ = {"KORVELA_UPDATER_TEST_HOLD_STATE=1", "KORVELA_TEST_UPDATER_HOLD=State=0"};
  RefService other(tmp_ / "served", NonLoopbackAddress().value_or("127.0.0.1"));
  Serve(StandardPackage());
  fs::remove(ServedDescription().string() + ".sig");
  InstallOldRelease();
  const std::string url = other.Url("/pkg/update.xml");
  Run({mainExe().string(), url});
  for (const std::string& line : LogLines()) EXPECT_FALSE(line.starts_with("TestHold")) << line;
  if (std::string_view(KORVELA_SHIPPED_UPDATE_PUBLIC_KEY).empty()) {
    ExpectInstalled();
    EXPECT_TRUE(HasLogLine("Warning.LoadInfoFromUrls: no update key is built in, " + url + " is taken unsigned"));
  } else {
    EXPECT_EQ(ReadFile(release() / "ui/Index.kx"), "old page");
    EXPECT_TRUE(HasLogLine("Error.CompareFiles: no update description could be used, nothing is installed"));
  }
}

// With a key built in, a description counts only with its signature, which is
// fetched beside it; the honest update installs and nothing is warned about.
TEST_F(UpdaterRunTest, SignedDescriptionInstalls) {
  Serve(StandardPackage());
  InstallOldRelease();
  service_->Requests();
  Run({mainExe().string(), DescriptionUrl()});
  ExpectInstalled();
  const std::vector<std::string> requests = service_->Requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(requests.begin(), requests.begin() + 2),
            (std::vector<std::string>{"GET /pkg/update.xml", "GET /pkg/update.xml.sig"}));
  for (const std::string& line : LogLines())
    EXPECT_FALSE(line.starts_with("Warning.") || line.starts_with("Error.")) << line;
}

// Whoever serves or intercepts the description can change it, or sign it with a
// key of their own, or leave the signature out: each installs nothing and fetches
// no file, and the log says why. The same package honestly signed installs next.
struct SignatureAttack {
  const char* label;
  // Spoils the served package ("update.xml", its ".sig" and files in `pkg`); `scratch`
  // is a folder of its own.
  void (*spoil)(const fs::path& pkg, const fs::path& scratch);
  const char* reason;  // after "Error.LoadInfoFromUrls: <address>: "; "{sig}" is the signature's address
};

void PrintTo(const SignatureAttack& c, std::ostream* out) { *out << c.label; }

void ReplaceInFile(const fs::path& file, const std::string& from, const std::string& to) {
  std::string text = ReadFile(file);
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  WriteFile(file, text.replace(at, from.size(), to));
}

class UpdaterSignatureTest : public UpdaterRunTest, public ::testing::WithParamInterface<SignatureAttack> {};

TEST_P(UpdaterSignatureTest, InstallsNothing) {
  const SignatureAttack& attack = GetParam();
  Serve(StandardPackage());
  InstallOldRelease();
  fs::create_directories(tmp_ / "scratch");
  attack.spoil(tmp_ / "served/pkg", tmp_ / "scratch");
  service_->Requests();
  Run({mainExe().string(), DescriptionUrl()});
  std::string reason = attack.reason;
  if (const size_t at = reason.find("{sig}"); at != std::string::npos) reason.replace(at, 5, DescriptionUrl() + ".sig");
  EXPECT_TRUE(HasLogLine("Error.LoadInfoFromUrls: " + DescriptionUrl() + ": " + reason));
  EXPECT_TRUE(HasLogLine("Error.CompareFiles: no update description could be used, nothing is installed"));
  EXPECT_EQ(service_->Requests(), (std::vector<std::string>{"GET /pkg/update.xml", "GET /pkg/update.xml.sig"}))
      << "no file of the package was fetched";
  EXPECT_EQ(IniState(), 0);
  EXPECT_EQ(ReadFile(release() / "ui/Index.kx"), "old page");
  EXPECT_FALSE(fs::exists(release() / "lib/new.so"));
  EXPECT_TRUE(fs::exists(release() / "old.txt"));
  EXPECT_FALSE(fs::exists(release() / "update"));
  EXPECT_FALSE(fs::exists(release() / "update.pending.xml")) << "the description was saved";

  Serve(StandardPackage());
  Run({mainExe().string(), DescriptionUrl()});
  ExpectInstalled();
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, UpdaterSignatureTest,
    ::testing::Values(
        // One byte of the description, here a digit of the release date.
        SignatureAttack{"OneByteChanged",
                        [](const fs::path& pkg, const fs::path&) {
                          ReplaceInFile(pkg / "update.xml", "ReleaseDate=\"2026-05-01\"", "ReleaseDate=\"2026-05-09\"");
                        },
                        "not signed with the update key"},
        // The attack itself: another page, of the same size, with its digest.
        SignatureAttack{"FileSwapped",
                        [](const fs::path& pkg, const fs::path&) {
                          WriteFile(pkg / "ui/Index.kx", "bad page");
                          ReplaceInFile(pkg / "update.xml", Md5Of("new page"), Md5Of("bad page"));
                        },
                        "not signed with the update key"},
        SignatureAttack{"OtherKey",
                        [](const fs::path& pkg, const fs::path& scratch) {
                          MakeUpdateKey(scratch / "other.key");
                          SignFile(pkg / "update.xml", scratch / "other.key");
                        },
                        "not signed with the update key"},
        SignatureAttack{"NoSignature", [](const fs::path& pkg, const fs::path&) { fs::remove(pkg / "update.xml.sig"); },
                        "no signature ({sig}: status 404)"},
        SignatureAttack{"SignatureCutShort",
                        [](const fs::path& pkg, const fs::path&) { fs::resize_file(pkg / "update.xml.sig", 63); },
                        "not signed with the update key"}),
    [](const auto& info) { return std::string(info.param.label); });

// Plain http from another computer is refused before anything is asked of it: the
// description, and the files named there, could be swapped on the way. The update
// installs from the next address, over loopback, and the other computer is never
// asked for a file either.
TEST_F(UpdaterRunTest, PlainHttpFromAnotherComputerIsRefused) {
  const std::optional<std::string> address = NonLoopbackAddress();
  if (!address) GTEST_SKIP() << "this computer has no address besides loopback";
  RefService other(tmp_ / "served", *address);
  Serve(StandardPackage());
  InstallOldRelease();
  const std::string url = other.Url("/pkg/update.xml");
  // It is served there, signed: only the address keeps it out.
  ASSERT_TRUE(HttpGetText(url, 1 << 20, {std::chrono::seconds(30), ""}));
  other.Requests();

  Run({mainExe().string(), url});
  EXPECT_TRUE(HasLogLine("Error.LoadInfoFromUrls: " + url + ": plain http beyond this computer is refused"));
  EXPECT_EQ(other.Requests(), std::vector<std::string>{});
  EXPECT_EQ(IniState(), 0);
  EXPECT_EQ(ReadFile(release() / "ui/Index.kx"), "old page");

  Run({mainExe().string(), url + ";" + DescriptionUrl()});
  ExpectInstalled();
  EXPECT_TRUE(
      HasLogLine("Error.Download: " + other.Url("/pkg/ui/Index.kx") + ": plain http beyond this computer is refused"));
  EXPECT_EQ(other.Requests(), std::vector<std::string>{});
}

// Names spelled another way than the clean-up finds them on disk ("./korvela",
// "ui//Index.kx", a "./data/" kept prefix, as a list made with `find .` has them)
// still name the installed files: nothing the update installed or keeps goes.
struct NameSpelling {
  const char* label;
  const char* prefix;     // put before every file name
  const char* separator;  // between folder and file name
  const char* remain;
};

void PrintTo(const NameSpelling& c, std::ostream* out) { *out << c.label; }

class UpdaterNameSpellingTest : public UpdaterRunTest, public ::testing::WithParamInterface<NameSpelling> {};

TEST_P(UpdaterNameSpellingTest, CleanUpKeepsWhatTheDescriptionNames) {
  const NameSpelling& spelling = GetParam();
  Package p = StandardPackage();
  p.remain = spelling.remain;
  for (PackageFile& f : p.files) {
    std::string name = NormalizeForTest(f.name);
    if (const size_t slash = name.find('/'); slash != std::string::npos) name.replace(slash, 1, spelling.separator);
    f.name = spelling.prefix + name;
  }
  p.scripts = std::string(spelling.prefix) + "setup.sql";
  Serve(p);
  InstallOldRelease();
  Run({mainExe().string(), DescriptionUrl()});
  ExpectInstalled();
}

INSTANTIATE_TEST_SUITE_P(Spellings, UpdaterNameSpellingTest,
                         ::testing::Values(NameSpelling{"Plain", "", "/", "data/;ig"},
                                           NameSpelling{"FindListing", "./", "/", "./data/;./ig"},
                                           NameSpelling{"DoubledSeparators", "", "//", "data//;ig"},
                                           NameSpelling{"WindowsDotted", ".\\", "\\.\\", ".\\data\\;.\\ig"}),
                         [](const auto& info) { return std::string(info.param.label); });

// Killed between the clean-up's steps, the update is finished by the next run,
// whether that resumes it or brings a newer package.
struct CleanUpKill {
  const char* point;
  bool fresh;  // the next run brings a newer package instead of resuming
};

void PrintTo(const CleanUpKill& c, std::ostream* out) { *out << c.point << (c.fresh ? " fresh" : " resume"); }

class UpdaterCleanUpKillTest : public UpdaterRunTest, public ::testing::WithParamInterface<CleanUpKill> {};

TEST_P(UpdaterCleanUpKillTest, NextRunFinishesTheUpdate) {
  Serve(StandardPackage());
  InstallOldRelease();
  const pid_t first = Spawn({mainExe().string(), DescriptionUrl()}, GetParam().point);
  ASSERT_TRUE(WaitForLogLine(std::string("TestHold ") + GetParam().point));
  Kill(first);
  if (!GetParam().fresh) {
    Run({mainExe().string(), "/w"});
    ExpectInstalled();
    EXPECT_TRUE(WaitForFile(marker())) << "the main program was not restarted";
    return;
  }
  Serve(NewerPackage());
  Run({mainExe().string(), DescriptionUrl()});
  EXPECT_EQ(ReadFile(release() / "ui/Index.kx"), "newer page");
  EXPECT_FALSE(fs::exists(release() / "lib/new.so")) << "the newer package no longer names it";
  EXPECT_FALSE(fs::exists(release() / "old.txt"));
  EXPECT_TRUE(fs::exists(release() / "data/keep.db"));
  EXPECT_FALSE(fs::exists(release() / "update"));
  EXPECT_FALSE(fs::exists(release() / "update.ini"));
  EXPECT_EQ(ScriptRuns(), 1);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file((release() / "update.xml").c_str()));
  EXPECT_STREQ(doc.document_element().attribute("ReleaseDate").value(), "2026-06-01");
  EXPECT_FALSE(doc.document_element().first_child());
}

INSTANTIATE_TEST_SUITE_P(Points, UpdaterCleanUpKillTest,
                         ::testing::Values(CleanUpKill{"CleanFiles.Staging", false},
                                           CleanUpKill{"CleanFiles.Unlisted", false},
                                           CleanUpKill{"CleanFiles.Scripts", false}, CleanUpKill{"State=5", false},
                                           CleanUpKill{"CleanFiles.Stripped", false},
                                           CleanUpKill{"CleanFiles.Staging", true},
                                           CleanUpKill{"CleanFiles.Scripts", true}, CleanUpKill{"State=5", true},
                                           CleanUpKill{"CleanFiles.Stripped", true}),
                         [](const auto& info) {
                           std::string name = std::string(info.param.point) + (info.param.fresh ? "Fresh" : "Resumed");
                           std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
                           return name;
                         });

// A clean-up that stripped the saved description before recording its end (as
// earlier versions did) and was killed there: the next run ends the update without
// deleting anything it can no longer tell apart, and later updates run again.
TEST_F(UpdaterRunTest, CleanUpWithoutItsDescriptionEndsWithoutDeleting) {
  Serve(StandardPackage());
  InstallOldRelease();
  const pid_t first = Spawn({mainExe().string(), DescriptionUrl()}, "CleanFiles.Staging");
  ASSERT_TRUE(WaitForLogLine("TestHold CleanFiles.Staging"));
  Kill(first);
  const fs::path saved = release() / "update.pending.xml";
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(saved.c_str()));
  doc.document_element().remove_children();
  ASSERT_TRUE(doc.save_file(saved.c_str()));
  ASSERT_EQ(IniState(), 4);

  Run({mainExe().string(), "/w"});
  EXPECT_EQ(IniState(), -1);
  EXPECT_TRUE(fs::exists(release() / "old.txt")) << "nothing is deleted without the list";
  EXPECT_EQ(ReadFile(release() / "ui/Index.kx"), "new page");
  EXPECT_TRUE(HasLogLine("Error.CleanFiles: no description in " + saved.string() + ", nothing deleted"));

  Serve(NewerPackage());
  Run({mainExe().string(), DescriptionUrl()});
  EXPECT_EQ(ReadFile(release() / "ui/Index.kx"), "newer page");
  EXPECT_FALSE(fs::exists(release() / "old.txt"));
  EXPECT_EQ(IniState(), -1);
}

// A staged file changed between its download and the install: nothing is replaced,
// the log names it, and the next update fetches the package again.
struct StagedDamage {
  const char* label;
  const char* file;  // below the staging folder
  const char* content;
  const char* logLine;
};

void PrintTo(const StagedDamage& c, std::ostream* out) { *out << c.label; }

class UpdaterStagedDamageTest : public UpdaterRunTest, public ::testing::WithParamInterface<StagedDamage> {};

TEST_P(UpdaterStagedDamageTest, NothingIsReplaced) {
  const StagedDamage& damage = GetParam();
  Serve(StandardPackage());
  InstallOldRelease();
  const pid_t first = Spawn({mainExe().string(), DescriptionUrl()}, "State=2");
  ASSERT_TRUE(WaitForLogLine("TestHold State=2"));
  Kill(first);
  ASSERT_TRUE(fs::exists(release() / "update/ui/Index.kx"));
  WriteFile(release() / "update" / damage.file, damage.content);

  Run({mainExe().string(), "/w"});
  EXPECT_TRUE(HasLogLine(damage.logLine));
  EXPECT_EQ(IniState(), 1);
  EXPECT_FALSE(HasLogLine("State=ustCopied"));
  EXPECT_EQ(ReadFile(release() / "ui/Index.kx"), "old page");
  EXPECT_FALSE(fs::exists(release() / "lib/new.so"));
  EXPECT_FALSE(fs::exists(release() / "setup.sql"));
  EXPECT_FALSE(fs::exists(release() / "evil.sh"));
  EXPECT_TRUE(fs::exists(release() / "old.txt"));
  for (const auto& entry : fs::recursive_directory_iterator(release()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << "left behind: " << entry.path();

  Run({mainExe().string(), DescriptionUrl()});
  ExpectInstalled();
}

INSTANTIATE_TEST_SUITE_P(
    Damages, UpdaterStagedDamageTest,
    ::testing::Values(
        StagedDamage{"SameSizeOtherBytes", "ui/Index.kx", "bad page",
                     "Error.CopyFiles: staged file ui/Index.kx differs from the description, nothing installed"},
        StagedDamage{"Truncated", "lib/new.so", "xxxx",
                     "Error.CopyFiles: staged file lib/new.so differs from the description, nothing installed"},
        StagedDamage{"Unlisted", "evil.sh", "#!/bin/sh\n",
                     "Error.CopyFiles: staged file evil.sh is not in the description, nothing installed"}),
    [](const auto& info) { return std::string(info.param.label); });

// A server that dribbles, or sends more than the file's size: the download ends
// with a clear error and nothing is installed.
struct DownloadLimit {
  const char* label;
  const char* fault;             // for the package's large file
  std::vector<std::string> env;  // the test build's deadlines
  const char* error;             // after "Error.Download: <address>: "
};

void PrintTo(const DownloadLimit& c, std::ostream* out) { *out << c.label; }

class UpdaterDownloadLimitTest : public UpdaterRunTest, public ::testing::WithParamInterface<DownloadLimit> {};

TEST_P(UpdaterDownloadLimitTest, EndsWithAnErrorAndInstallsNothing) {
  const DownloadLimit& limit = GetParam();
  Serve(StandardPackage());
  InstallOldRelease();
  ASSERT_TRUE(service_->Fault(std::string("path=/pkg/lib/new.so ") + limit.fault));
  extraEnv_ = limit.env;
  Run({mainExe().string(), DescriptionUrl()});
  EXPECT_TRUE(HasLogLine("Error.Download: " + service_->Url("/pkg/lib/new.so") + ": " + limit.error));
  EXPECT_EQ(IniState(), 1);
  EXPECT_FALSE(fs::exists(release() / "update/lib/new.so"));
  EXPECT_FALSE(fs::exists(release() / "lib/new.so"));
  EXPECT_EQ(ReadFile(release() / "ui/Index.kx"), "old page");
}

INSTANTIATE_TEST_SUITE_P(
    Servers, UpdaterDownloadLimitTest,
    ::testing::Values(
        // 100000 bytes at 2000 bytes a second would take 50 s; the deadline is
        // 5000 ms plus the size at 1 MB/s. The base leaves the package's small
        // files room on a busy machine: each of them has the same deadline.
        DownloadLimit{"Dribbling",
                      "action=rate bps=2000",
                      {"KORVELA_TEST_UPDATER_BASE_MS=5000", "KORVELA_TEST_UPDATER_SLOWEST_BPS=1000000"},
                      "not done within 5100 ms"},
        // Filler without end after the file, under the shipped deadlines: only the
        // size cap can end it.
        DownloadLimit{"EndlessBody", "action=oversize bps=2000000", {}, "more than the announced 100000 bytes"},
        DownloadLimit{"LongerBody", "action=oversize at=1", {}, "more than the announced 100000 bytes"}),
    [](const auto& info) { return std::string(info.param.label); });

// An update asked for over https is never taken over plain http, whichever way
// the server redirects; a redirect that stays on https is followed.
class UpdaterRedirectTest : public UpdaterRunTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UpdaterRedirectTest, HttpsIsNeverLeftForHttp) {
  const bool toHttp = GetParam();
  TlsRedirectServer tls(tmp_ / "served", tmp_ / "ca.pem");
  tls.RedirectTo(toHttp ? service_->Url("") : tls.Url("/direct"));
  extraEnv_ = {"KORVELA_TEST_UPDATER_CA_FILE=" + (tmp_ / "ca.pem").string()};
  Serve(StandardPackage());
  InstallOldRelease();
  service_->Requests();
  Run({mainExe().string(), tls.Url("/pkg/update.xml")});
  if (!toHttp) {
    ExpectInstalled();
    return;
  }
  EXPECT_EQ(service_->Requests(), std::vector<std::string>{}) << "nothing was fetched over http";
  EXPECT_EQ(IniState(), 0);
  EXPECT_EQ(ReadFile(release() / "ui/Index.kx"), "old page");
  EXPECT_FALSE(fs::exists(release() / "update.xml"));
}

INSTANTIATE_TEST_SUITE_P(Targets, UpdaterRedirectTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "ToHttp" : "ToHttps"); });

// The description is saved under a fixed name whatever its address is called, so
// no address can name an installed file, and the next version check finds it as
// "update.xml" once the release is installed.
class UpdaterInfoFileTest : public UpdaterRunTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(UpdaterInfoFileTest, SavedDescriptionHasTheFixedName) {
  const std::string addressName = GetParam();
  Package p = StandardPackage();
  p.files.erase(p.files.begin());  // the address takes the main program's name
  p.remain += ";korvela";
  Serve(p);
  fs::rename(tmp_ / "served/pkg/update.xml", tmp_ / "served/pkg" / addressName);
  fs::rename(tmp_ / "served/pkg/update.xml.sig", tmp_ / "served/pkg" / (addressName + ".sig"));
  InstallOldRelease();
  const std::string mainProgram = ReadFile(mainExe());
  const pid_t first = Spawn({mainExe().string(), service_->Url("/pkg/" + addressName)}, "State=2");
  ASSERT_TRUE(WaitForLogLine("TestHold State=2"));
  Kill(first);
  GKeyFile* keys = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_file(keys, (release() / "update.ini").c_str(), G_KEY_FILE_NONE, nullptr));
  gchar* infoFile = g_key_file_get_string(keys, "Update", "InfoFile", nullptr);
  EXPECT_STREQ(infoFile, "update.pending.xml");
  g_free(infoFile);
  g_key_file_free(keys);
  EXPECT_TRUE(fs::exists(release() / "update.pending.xml"));
  EXPECT_FALSE(fs::exists(release() / "update.xml")) << "not installed yet";

  Run({mainExe().string(), "/w"});
  ExpectInstalled();
  EXPECT_EQ(ReadFile(mainExe()), mainProgram);
  EXPECT_FALSE(fs::exists(release() / "release-7.xml"));
}

INSTANTIATE_TEST_SUITE_P(AddressNames, UpdaterInfoFileTest, ::testing::Values("release-7.xml", "korvela"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::erase(name, '.');
                           std::erase(name, '-');
                           return name;
                         });

// On a full disk neither the install nor its progress can be recorded: "update.ini"
// still holds the downloaded update, so a restarted main program would only hand it
// straight back. The main program is not restarted.
TEST_F(UpdaterRunTest, UpdateThatCannotRecordItsProgressDoesNotRestartTheMainProgram) {
  Serve(StandardPackage());
  InstallOldRelease();
  const pid_t first = Spawn({mainExe().string(), DescriptionUrl()}, "State=2");
  ASSERT_TRUE(WaitForLogLine("TestHold State=2"));
  Kill(first);
  diskFull_ = true;
  Run({mainExe().string(), "/w"});
  EXPECT_TRUE(HasLogLine("Error.WriteState: cannot write " + (release() / "update.ini").string()));
  EXPECT_EQ(IniState(), 2);
  EXPECT_EQ(ReadFile(release() / "ui/Index.kx"), "old page");
  EXPECT_TRUE(HasLogLine("Error.Start: update.ini still records the downloaded update, " + mainExe().string() +
                         " is not restarted"));
  EXPECT_FALSE(HasLogLine("Open MainExe."));
  EXPECT_FALSE(fs::exists(marker())) << "the main program was restarted";
}

// An update recorded by an earlier update program, its description saved as
// "update.xml" and named so in "update.ini", is still installed when resumed.
TEST_F(UpdaterRunTest, ResumesAnUpdateWhoseDescriptionHasTheInstalledName) {
  Serve(StandardPackage());
  InstallOldRelease();
  const pid_t first = Spawn({mainExe().string(), DescriptionUrl()}, "State=2");
  ASSERT_TRUE(WaitForLogLine("TestHold State=2"));
  Kill(first);
  fs::rename(release() / "update.pending.xml", release() / "update.xml");
  const std::string ini = ReadFile(release() / "update.ini");
  const size_t at = ini.find("InfoFile=update.pending.xml");
  ASSERT_NE(at, std::string::npos) << ini;
  WriteFile(release() / "update.ini", std::string(ini).replace(at, 27, "InfoFile=update.xml"));
  Run({mainExe().string(), "/w"});
  ExpectInstalled();
}

// A start of the main program that finds a downloaded update hands it over to the
// update program, which installs it and starts the main program again; its record
// of the hand-over goes with the update.
TEST_F(UpdaterRunTest, StartHandsTheDownloadedUpdateOver) {
  Serve(StandardPackage());
  InstallOldRelease();
  const pid_t first = Spawn({mainExe().string(), DescriptionUrl()}, "State=2");
  ASSERT_TRUE(WaitForLogLine("TestHold State=2"));
  Kill(first);
  ASSERT_TRUE(HandOverAtStart());
  EXPECT_TRUE(fs::exists(release() / "update.handover"));
  ASSERT_TRUE(WaitForFile(marker())) << "the main program was not restarted";
  ASSERT_TRUE(WaitForLogLine("Updater.exe End Run!"));
  ExpectInstalled();
  EXPECT_FALSE(HandOverAtStart());
}

TEST_F(UpdaterRunTest, OtherSwitchResumesWithoutRestartingTheMainProgram) {
  Serve(StandardPackage());
  InstallOldRelease();
  const pid_t first = Spawn({mainExe().string(), DescriptionUrl()}, "State=2");
  ASSERT_TRUE(WaitForLogLine("TestHold State=2"));
  Kill(first);
  Run({mainExe().string(), "/x"});
  ExpectInstalled();
  EXPECT_FALSE(HasLogLine("Open MainExe."));
  EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(UpdaterRunTest, SecondUpdateProgramEndsAtOnce) {
  Serve(StandardPackage());
  const pid_t first = Spawn({mainExe().string(), DescriptionUrl()}, "State=0");
  ASSERT_TRUE(WaitForLogLine("TestHold State=0"));
  Run({mainExe().string(), "/w"});
  const std::vector<std::string> lines = LogLines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
            (std::vector<std::string>{"Updater.exe Start Run!", "ParamStr1=" + mainExe().string(), "ParamStr2=/w",
                                      "HasRunExe!"}));
  EXPECT_FALSE(fs::exists(marker()));
  Kill(first);
}

TEST_F(UpdaterRunTest, MissingMainProgramOrArgumentEndsEarly) {
  Run({"missing-program", DescriptionUrl()});
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"Updater.exe Start Run!", "ParamStr1=missing-program",
                                                  "ParamStr2=" + DescriptionUrl()}));
  EXPECT_FALSE(fs::exists(release() / "update.ini"));
  Run({mainExe().string(), ""});
  EXPECT_EQ(LogLines().back(), "Not Enough Parameter!");
  EXPECT_FALSE(fs::exists(release() / "update.ini"));
}

// Descriptions that try to write outside the installation, or deliver files that
// are not the announced ones: nothing lands outside and the update stops at state 1.
struct HostileCase {
  const char* label;
  PackageFile file;            // "{outside}" in the name stands for the outside folder's path
  const char* writtenNowhere;  // relative to the test folder
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.label; }

class UpdaterHostileTest : public UpdaterFixture, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(UpdaterHostileTest, RefusesAndStaysAtCompared) {
  PackageFile file = GetParam().file;
  const std::string placeholder = "{outside}";
  if (const size_t at = file.name.find(placeholder); at != std::string::npos)
    file.name.replace(at, placeholder.size(), outside().string());
  fs::create_directory_symlink(outside(), release() / "linked");
  Install("ui/Index.kx", "old page");
  Package p;
  p.files = {{"ui/Index.kx", "new page"}, file};
  Serve(p);
  Run({mainExe().string(), DescriptionUrl()});
  EXPECT_EQ(IniState(), 1);
  EXPECT_TRUE(fs::is_empty(outside()));
  EXPECT_FALSE(fs::exists(tmp_ / GetParam().writtenNowhere));
  EXPECT_EQ(ReadFile(release() / "ui/Index.kx"), "old page");
  EXPECT_TRUE(fs::exists(release() / "linked"));
}

INSTANTIATE_TEST_SUITE_P(
    Descriptions, UpdaterHostileTest,
    ::testing::Values(HostileCase{"ParentPath", {"../x", "x"}, "x"},
                      HostileCase{"AbsolutePath", {"{outside}/x", "x"}, "outside/x"},
                      HostileCase{"LinkedFolder", {"linked/x", "x"}, "outside/x"},
                      HostileCase{"WrongDigest", {"lib/a.so", "abc", std::string(32, '0')}, "release/update/lib/a.so"},
                      HostileCase{
                          "ShorterThanAnnounced", {"lib/b.so", "abc", std::nullopt, 10}, "release/update/lib/b.so"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(UpdaterRunTest, BodyShorterThanItsAnnouncedLengthIsNoDownload) {
  // The description agrees with the three bytes that arrive; the server announced ten.
  const std::string description =
      "<U><UpdateFiles><File FileName=\"lib/c.so\" MD5=\"" + Md5Of("abc") + "\" FileSize=\"3\"/></UpdateFiles></U>";
  ShortBodyServer server(description, SignatureOf(description), "abc", 10);
  Run({mainExe().string(), server.Url("/pkg/update.xml")});
  EXPECT_EQ(IniState(), 1);
  EXPECT_FALSE(fs::exists(release() / "update/lib/c.so"));
  EXPECT_FALSE(fs::exists(release() / "lib/c.so"));
}

TEST_F(UpdaterRunTest, ScriptsAndCleanUpStayInsideTheReleaseFolder) {
  WriteFile(outside() / "sentinel", "must stay");
  fs::create_directory_symlink(outside(), release() / "linked");
  WriteFile(tmp_ / "evil.sh", "touch " + (outside() / "evil-ran").string() + "\n");
  Package p;
  p.files = {{"korvela", ReadFile(KORVELA_FAKE_MAIN_PATH)},
             {"escape.sql",
              "use ../outside/x.db;create table t(x);use " + (outside() / "y.db").string() + ";create table t(x)"}};
  p.scripts = "escape.sql;../evil.sh;" + (tmp_ / "evil.sh").string();
  p.remain = "../;" + outside().string();
  Serve(p);
  Run({mainExe().string(), DescriptionUrl()});
  EXPECT_TRUE(HasLogLine("State=ustCleaned"));
  EXPECT_EQ(ReadFile(outside() / "sentinel"), "must stay");
  EXPECT_FALSE(fs::exists(outside() / "evil-ran"));
  EXPECT_FALSE(fs::exists(outside() / "x.db"));
  EXPECT_FALSE(fs::exists(outside() / "y.db"));
  EXPECT_TRUE(fs::exists(tmp_ / "evil.sh"));
  EXPECT_FALSE(fs::exists(release() / "linked")) << "the unlisted link itself goes";
}

}  // namespace
}  // namespace korvela::test
