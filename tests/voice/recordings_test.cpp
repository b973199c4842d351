// The recordings' list read from real Ogg Opus files (encoded by ffmpeg with the
// recorder's tags), the names a page may use, deletion, the folder's watch and
// the file manager reached over a D-Bus session of the test's own.
#include "voice/recordings.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/main_thread.h"
#include "recording_fixtures.h"
#include "support/temp_dir.h"

namespace korvela {
namespace {

namespace fs = std::filesystem;
using test::FakeFileManager;
using test::MakeRecording;
using test::RecordingTags;
using test::TempDir;

const std::string kOlder = "2027-01-04 19.00.00 \u2013 Older \u2013 Anna.ogg";
const std::string kNewer = "2027-01-05 20.14.03 \u2013 月亮代表我的心 \u2013 小明.ogg";
const std::string kUntagged = "2027-01-03 08.30.15 \u2013 No Tags \u2013 Lee.ogg";

// December 2026: older than every named fixture.
constexpr std::time_t kOwnTime = 1798000000;

const TRecording* Find(const std::vector<TRecording>& list, const std::string& file) {
  for (const TRecording& r : list)
    if (r.fileName == file) return &r;
  return nullptr;
}

class RecordingsTest : public ::testing::Test {
 protected:
  fs::path Folder() const { return dir_.path() / "Korvela"; }
  void SetUp() override { fs::create_directories(Folder()); }
  TempDir dir_;
};

TEST_F(RecordingsTest, ListsTagsLengthsAndNamesNewestFirst) {
  ASSERT_TRUE(MakeRecording(Folder() / kOlder, 1.5, 440, {"Older Song", "Band", "Anna", "2027-01-04T19:00:00"}));
  ASSERT_TRUE(MakeRecording(Folder() / kNewer, 3.0, 660, {"月亮代表我的心", "邓丽君", "小明", "2027-01-05T20:14:03"}));
  ASSERT_TRUE(MakeRecording(Folder() / kUntagged, 2.0, 550, {}));
  ASSERT_TRUE(MakeRecording(Folder() / "my take.ogg", 1.0, 330, {}));
  const timeval times[2] = {{kOwnTime, 0}, {kOwnTime, 0}};
  ASSERT_EQ(utimes((Folder() / "my take.ogg").c_str(), times), 0);
  // Not recordings: another kind of file, a folder, a link.
  test::WriteFile(Folder() / "notes.txt", "not a recording");
  fs::create_directories(Folder() / "folder.ogg");
  fs::create_symlink(Folder() / kOlder, Folder() / "link.ogg");

  TRecordings recordings(Folder());
  const std::vector<TRecording>& list = recordings.List();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].fileName, kNewer);
  EXPECT_EQ(list[1].fileName, kOlder);
  EXPECT_EQ(list[2].fileName, kUntagged);

  const TRecording& newer = list[0];
  EXPECT_EQ(newer.title, "月亮代表我的心");
  EXPECT_EQ(newer.singer, "邓丽君");
  EXPECT_EQ(newer.performer, "小明");
  EXPECT_EQ(newer.date, "2027-01-05T20:14:03");
  EXPECT_NEAR(newer.lengthMs, 3000, 100);
  EXPECT_NEAR(list[1].lengthMs, 1500, 100);
  EXPECT_EQ(list[1].title, "Older Song");

  // Without tags the name tells the song, the performer and the time.
  const TRecording& untagged = list[2];
  EXPECT_EQ(untagged.title, "No Tags");
  EXPECT_EQ(untagged.performer, "Lee");
  EXPECT_EQ(untagged.singer, "");
  EXPECT_EQ(untagged.date, "2027-01-03T08:30:15");
  EXPECT_NEAR(untagged.lengthMs, 2000, 100);

  // A name of no form: its own stem, and the file's time.
  const TRecording& own = list[3];
  EXPECT_EQ(own.fileName, "my take.ogg");
  EXPECT_EQ(own.title, "my take");
  EXPECT_EQ(own.date, RecordingDate(kOwnTime));
  EXPECT_NEAR(own.lengthMs, 1000, 100);

  const nlohmann::json json = nlohmann::json::parse(recordings.ListJson());
  ASSERT_EQ(json.size(), 4u);
  EXPECT_EQ(json[0]["file"], kNewer);
  EXPECT_EQ(json[0]["title"], "月亮代表我的心");
  EXPECT_EQ(json[0]["singer"], "邓丽君");
  EXPECT_EQ(json[0]["performer"], "小明");
  EXPECT_EQ(json[0]["date"], "2027-01-05T20:14:03");
  EXPECT_NEAR(json[0]["length"].get<int64_t>(), 3000, 100);
}

TEST_F(RecordingsTest, CutAndEmptyFilesAreListedAsFarAsTheyCanBeRead) {
  const fs::path whole = dir_.path() / "whole.ogg";
  ASSERT_TRUE(MakeRecording(whole, 4.0, 440, {"Cut Short", "Someone", "Kim", "2027-01-02T10:00:00"}));
  // A crash leaves the file without its last pages: the first third of it.
  const std::string bytes = test::ReadFile(whole);
  const std::string cutName = "2027-01-02 10.00.00 \u2013 Cut Short \u2013 Kim.ogg";
  test::WriteFile(Folder() / cutName, bytes.substr(0, bytes.size() / 3));
  test::WriteFile(Folder() / "2027-01-01 09.00.00 \u2013 Empty.ogg", "");
  test::WriteFile(Folder() / "garbage.ogg", std::string(5000, 'x'));

  TRecordings recordings(Folder());
  const std::vector<TRecording>& list = recordings.List();
  ASSERT_EQ(list.size(), 3u);
  const TRecording* cut = Find(list, cutName);
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->title, "Cut Short");
  EXPECT_EQ(cut->performer, "Kim");
  EXPECT_EQ(cut->date, "2027-01-02T10:00:00");
  EXPECT_LT(cut->lengthMs, 4000);
  const TRecording* empty = Find(list, "2027-01-01 09.00.00 \u2013 Empty.ogg");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->title, "Empty");
  EXPECT_EQ(empty->lengthMs, 0);
  const TRecording* garbage = Find(list, "garbage.ogg");
  ASSERT_NE(garbage, nullptr);
  EXPECT_EQ(garbage->title, "garbage");
  EXPECT_EQ(garbage->lengthMs, 0);
}

TEST_F(RecordingsTest, AFileStillBeingRecordedIsListedWhileItGrows) {
  const std::string name = "2027-01-05 21.00.00 \u2013 Live \u2013 Mia.ogg";
  const std::string location = (Folder() / name).string();
  const pid_t recorder = fork();
  ASSERT_GE(recorder, 0);
  if (recorder == 0) {
    execlp("gst-launch-1.0", "gst-launch-1.0", "-q", "audiotestsrc", "is-live=true", "!", "audioconvert", "!",
           "opusenc", "!", "oggmux", "!", "filesink", ("location=" + location).c_str(), nullptr);
    _exit(127);
  }
  TRecordings recordings(Folder());
  bool changed = false;
  recordings.OnChanged = [&] { changed = true; };
  // It appears by itself, and is read again as it grows, without waiting for its end.
  const bool listed = PumpUntil([&] { return changed && Find(recordings.List(), name) != nullptr; }, 10000);
  PumpFor(1500);
  const TRecording* live = Find(recordings.List(), name);
  kill(recorder, SIGKILL);
  waitpid(recorder, nullptr, 0);
  ASSERT_TRUE(listed);
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(live->title, "Live");
  EXPECT_EQ(live->performer, "Mia");
  // The killed recorder left the file without an end: it is still listed.
  recordings.Refresh();
  EXPECT_NE(Find(recordings.List(), name), nullptr);
}

TEST_F(RecordingsTest, ANewRecordingAppearsAndADeletedOneGoesByThemselves) {
  TRecordings recordings(Folder());
  EXPECT_TRUE(recordings.List().empty());
  int changes = 0;
  recordings.OnChanged = [&] { ++changes; };
  // Written elsewhere and moved in whole, as a finished file may arrive.
  ASSERT_TRUE(MakeRecording(dir_.path() / "new.ogg", 1.0, 440, {"New One", "", "Bo", "2027-01-05T22:00:00"}));
  fs::rename(dir_.path() / "new.ogg", Folder() / "new.ogg");
  ASSERT_TRUE(PumpUntil([&] { return recordings.List().size() == 1; }, 5000));
  EXPECT_GE(changes, 1);
  EXPECT_EQ(recordings.List()[0].title, "New One");
  fs::remove(Folder() / "new.ogg");
  ASSERT_TRUE(PumpUntil([&] { return recordings.List().empty(); }, 5000));
}

TEST_F(RecordingsTest, AFolderMadeLaterIsWatched) {
  fs::remove_all(Folder());
  TRecordings recordings(Folder());
  EXPECT_TRUE(recordings.List().empty());
  fs::create_directories(Folder());
  ASSERT_TRUE(MakeRecording(Folder() / kOlder, 1.0, 440, {"Older Song", "", "Anna", ""}));
  // GIO looks for a missing folder every few seconds.
  EXPECT_TRUE(PumpUntil([&] { return recordings.List().size() == 1; }, 15000));
}

// Names a page might send that must reach no file: each is refused by every operation,
// and whatever it names is still there afterwards.
TEST_F(RecordingsTest, NamesOutsideTheFolderAreRefused) {
  ASSERT_TRUE(MakeRecording(Folder() / kOlder, 1.0, 440, {"Older Song", "", "Anna", ""}));
  const fs::path outside = dir_.path() / "outside.ogg";
  ASSERT_TRUE(MakeRecording(outside, 1.0, 440, {}));
  fs::create_directories(Folder() / "a");
  ASSERT_TRUE(MakeRecording(Folder() / "a" / "b.ogg", 1.0, 440, {}));
  fs::create_symlink(outside, Folder() / "link.ogg");
  fs::create_symlink("../outside.ogg", Folder() / "relative-link.ogg");
  fs::create_symlink("/etc/passwd", Folder() / "passwd.ogg");
  test::WriteFile(Folder() / "notes.txt", "mine");
  fs::create_directories(Folder() / "folder.ogg");

  struct Attack {
    std::string name;
    fs::path reaches;  // what it would touch; must survive
  };
  const std::vector<Attack> attacks{
      {"", Folder()},
      {".", Folder()},
      {"..", dir_.path()},
      {"../outside.ogg", outside},
      {"../Korvela/../outside.ogg", outside},
      {outside.string(), outside},
      {"/etc/passwd", "/etc/passwd"},
      {"a/b.ogg", Folder() / "a" / "b.ogg"},
      {"a/../" + kOlder, Folder() / kOlder},
      {"link.ogg", outside},
      {"relative-link.ogg", outside},
      {"passwd.ogg", "/etc/passwd"},
      {"notes.txt", Folder() / "notes.txt"},
      {"folder.ogg", Folder() / "folder.ogg"},
      {"missing.ogg", Folder() / "missing.ogg"},
      {kOlder + std::string(1, '\0') + "x", Folder() / kOlder},
      {kOlder + "/", Folder() / kOlder},
  };
  TRecordings recordings(Folder());
  for (const Attack& attack : attacks) {
    SCOPED_TRACE("name: " + attack.name);
    const bool existed = fs::exists(fs::symlink_status(attack.reaches));
    EXPECT_FALSE(recordings.PathOf(attack.name).has_value());
    EXPECT_FALSE(recordings.Delete(attack.name));
    EXPECT_FALSE(recordings.Reveal(attack.name));
    EXPECT_EQ(fs::exists(fs::symlink_status(attack.reaches)), existed);
  }
  // The links themselves are not touched either.
  EXPECT_TRUE(fs::is_symlink(Folder() / "link.ogg"));
  EXPECT_TRUE(fs::exists(outside));
  // While the recording itself is named as it should be.
  ASSERT_TRUE(recordings.PathOf(kOlder).has_value());
  EXPECT_EQ(*recordings.PathOf(kOlder), Folder() / kOlder);
}

TEST_F(RecordingsTest, DeleteRemovesTheRecordingAndTellsAtOnce) {
  ASSERT_TRUE(MakeRecording(Folder() / kOlder, 1.0, 440, {"Older Song", "", "Anna", "2027-01-04T19:00:00"}));
  ASSERT_TRUE(MakeRecording(Folder() / kNewer, 1.0, 660, {"月亮代表我的心", "", "小明", "2027-01-05T20:14:03"}));
  TRecordings recordings(Folder());
  ASSERT_EQ(recordings.List().size(), 2u);
  int changes = 0;
  recordings.OnChanged = [&] { ++changes; };
  EXPECT_TRUE(recordings.Delete(kNewer));
  EXPECT_FALSE(fs::exists(Folder() / kNewer));
  EXPECT_EQ(changes, 1);
  ASSERT_EQ(recordings.List().size(), 1u);
  EXPECT_EQ(recordings.List()[0].fileName, kOlder);
  // Gone, it is refused like any name of nothing.
  EXPECT_FALSE(recordings.Delete(kNewer));
  EXPECT_TRUE(fs::exists(Folder() / kOlder));
}

TEST_F(RecordingsTest, RevealAsksTheFileManagerToShowTheFile) {
  ASSERT_TRUE(MakeRecording(Folder() / kNewer, 1.0, 660, {"月亮代表我的心", "", "小明", ""}));
  GTestDBus* session = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(session);
  {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus, nullptr);
    FakeFileManager manager(bus);
    ASSERT_TRUE(PumpUntil([&] { return manager.owned; }, 5000));
    TRecordings recordings(Folder());
    EXPECT_TRUE(recordings.Reveal(kNewer));
    ASSERT_TRUE(PumpUntil([&] { return !manager.shown.empty(); }, 5000));
    gchar* expected = g_filename_to_uri((Folder() / kNewer).c_str(), nullptr, nullptr);
    EXPECT_EQ(manager.shown, std::vector<std::string>{expected});
    g_free(expected);
    // A refused name reaches the file manager with nothing.
    EXPECT_FALSE(recordings.Reveal("../" + kNewer));
    PumpFor(300);
    EXPECT_EQ(manager.shown.size(), 1u);
    g_object_unref(bus);
  }
  g_test_dbus_down(session);
  g_object_unref(session);
}

TEST_F(RecordingsTest, WithoutAFileManagerTheFolderOpensWithItsDefaultProgram) {
  ASSERT_TRUE(MakeRecording(Folder() / kNewer, 1.0, 660, {"月亮代表我的心", "", "小明", ""}));
  // The desktop's default program for folders: a stand-in that writes what it was given.
  const fs::path data = fs::path(g_get_user_data_dir()) / "applications";
  const fs::path program = dir_.path() / "folder-opener";
  fs::create_directories(data);
  test::WriteArgumentRecorder(program, "opened");
  test::WriteFile(data / "korvela-test-folders.desktop", "[Desktop Entry]\nType=Application\nName=Folders\nExec=" +
                                                             program.string() + " %u\nMimeType=inode/directory;\n");
  fs::create_directories(g_get_user_config_dir());
  test::WriteFile(fs::path(g_get_user_config_dir()) / "mimeapps.list",
                  "[Default Applications]\ninode/directory=korvela-test-folders.desktop\n");
  // A session bus with nobody on it for the file manager.
  GTestDBus* session = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(session);
  {
    TRecordings recordings(Folder());
    EXPECT_TRUE(recordings.Reveal(kNewer));
    const fs::path opened = dir_.path() / "opened";
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(opened); }, 10000));
    gchar* folderUri = g_filename_to_uri(Folder().c_str(), nullptr, nullptr);
    const std::string args = test::ReadFile(opened);
    EXPECT_TRUE(args.find(folderUri) != std::string::npos || args.find(Folder().string()) != std::string::npos) << args;
    g_free(folderUri);
  }
  g_test_dbus_down(session);
  g_object_unref(session);
}

}  // namespace
}  // namespace korvela
