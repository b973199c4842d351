// The application menu entry and the icon as `cmake --install` lays them out under a
// prefix: the entry parses, names the program in English and Chinese, starts the
// installed program, and its icon is there at every size.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gdesktopappinfo.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace korvela {
namespace {

namespace fs = std::filesystem;

struct RunResult {
  bool ok = false;
  std::string output;
};

// Runs a program to its end; whether it exited with 0, and what it printed.
RunResult RunToEnd(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = 0;
  GError* error = nullptr;
  RunResult result;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &status, &error)) {
    result.output = error->message;
    g_error_free(error);
    return result;
  }
  result.ok = g_spawn_check_wait_status(status, nullptr);
  result.output = std::string(out ? out : "") + (err ? err : "");
  g_free(out);
  g_free(err);
  return result;
}

class DesktopEntry : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new test::TempDir;
    // A prefix with the characters the entry's Exec must quote.
    prefix_ = new fs::path(root_->path() / "my \"KTV\" $HOME");
    install_ = new RunResult(RunToEnd({KORVELA_CMAKE, "--install", KORVELA_BUILD_DIR, "--prefix", prefix_->string()}));
  }
  static void TearDownTestSuite() {
    delete install_;
    delete prefix_;
    delete root_;
  }
  void SetUp() override { ASSERT_TRUE(install_->ok) << install_->output; }

  static fs::path EntryFile() { return *prefix_ / "share/applications/korvela.desktop"; }

  static inline test::TempDir* root_ = nullptr;
  static inline fs::path* prefix_ = nullptr;
  static inline RunResult* install_ = nullptr;
};

TEST_F(DesktopEntry, NamesTheProgramInEnglishAndChinese) {
  std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> file(g_key_file_new(), g_key_file_free);
  GError* error = nullptr;
  ASSERT_TRUE(g_key_file_load_from_file(file.get(), EntryFile().c_str(), G_KEY_FILE_KEEP_TRANSLATIONS, &error))
      << (error ? error->message : "");
  auto text = [&](const char* key, const char* locale) {
    gchar* value = g_key_file_get_locale_string(file.get(), G_KEY_FILE_DESKTOP_GROUP, key, locale, nullptr);
    std::string s = value ? value : "";
    g_free(value);
    return s;
  };
  EXPECT_EQ(text("Name", "C"), "Korvela");
  EXPECT_EQ(text("Name", "zh_CN"), "Korvela 卡拉OK");
  // A locale without its own text falls back to the English one, so a missing
  // translation shows as the same text.
  for (const char* key : {"GenericName", "Comment"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(text(key, "C").empty());
    EXPECT_FALSE(text(key, "zh_CN").empty());
    EXPECT_NE(text(key, "zh_CN"), text(key, "C"));
  }
}

TEST_F(DesktopEntry, StartsTheInstalledProgram) {
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(EntryFile().c_str());
  ASSERT_NE(info, nullptr);
  // The program as a launch runs it: the command line's first word, unquoted.
  gint argc = 0;
  gchar** argv = nullptr;
  ASSERT_TRUE(g_shell_parse_argv(g_app_info_get_commandline(G_APP_INFO(info)), &argc, &argv, nullptr));
  const fs::path program = argv[0];
  g_strfreev(argv);
  g_object_unref(info);
  EXPECT_EQ(program, *prefix_ / "korvela");
  EXPECT_TRUE(fs::is_regular_file(program));
  EXPECT_EQ(access(program.c_str(), X_OK), 0);
}

TEST_F(DesktopEntry, PassesTheDesktopEntryValidator) {
  const RunResult check = RunToEnd({KORVELA_DESKTOP_FILE_VALIDATE, EntryFile().string()});
  EXPECT_TRUE(check.ok) << check.output;
}

TEST_F(DesktopEntry, IconIsThereAtEverySize) {
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(EntryFile().c_str());
  ASSERT_NE(info, nullptr);
  GIcon* icon = g_app_info_get_icon(G_APP_INFO(info));
  ASSERT_TRUE(G_IS_THEMED_ICON(icon));
  const std::string name = g_themed_icon_get_names(G_THEMED_ICON(icon))[0];
  g_object_unref(info);

  struct Case {
    const char* folder;
    const char* extension;
    int size;
  };
  const fs::path apps = *prefix_ / "share/icons/hicolor";
  for (const Case& c : {Case{"scalable", ".svg", 256}, Case{"48x48", ".png", 48}, Case{"128x128", ".png", 128},
                        Case{"256x256", ".png", 256}}) {
    const fs::path file = apps / c.folder / "apps" / (name + c.extension);
    SCOPED_TRACE(file.string());
    int width = 0, height = 0;
    ASSERT_NE(gdk_pixbuf_get_file_info(file.c_str(), &width, &height), nullptr);
    EXPECT_EQ(width, c.size);
    EXPECT_EQ(height, c.size);
  }
}

}  // namespace
}  // namespace korvela
