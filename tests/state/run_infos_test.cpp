/*
 * Checks the JSON texts that describe a run: file versions, screen and system, and the cache
 * folder. The fixtures are files in a temporary folder, fixed monitor lists and plain strings, so
 * most expected values can be written out in full. Some results are compared as exact text, which
 * pins member order and escaping; others go through ordered_json, which keeps the written order,
 * so stepping the iterator checks the order as well.
 */
#include "state/run_infos.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/folders.h"
#include "support/temp_dir.h"

namespace korvela {
namespace {

TEST(RunInfos, ExeInfosNameEveryCompanionInOrder) {
  test::TempDir dir;
  std::filesystem::copy_file(ProgramFile(), dir / "korvela");
  // This file exists but holds no version, and liblinkbook.so is not created at all: both must
  // still appear, with an empty version.
  test::WriteFile(dir / "clipwell", "no version here");
  // Has to come before the call below, which is expected to give this name and version as its last
  // member.
  SetBrowserEngineInfo({"libwebkit2gtk-4.1.so.0", "2.50.6"});
  const std::string text = ExeInfosToJson(dir.path(), "korvela");
  EXPECT_EQ(text, std::string(R"({"korvela":")") + KORVELA_TEST_FILE_VERSION +
                      R"(","clipwell":"","liblinkbook.so":"","libwebkit2gtk-4.1.so.0":"2.50.6"})");
  // The running program names itself.
  const auto own = nlohmann::ordered_json::parse(ExeInfosToJson());
  EXPECT_EQ(own.begin().key(), "state_tests");
  EXPECT_EQ(own.begin().value(), KORVELA_TEST_FILE_VERSION);
}

TEST(RunInfos, EnvInfosResolutionHasNoTrailingSeparator) {
  struct Case {
    std::vector<MonitorRect> monitors;
    const char* count;
    const char* resolution;
  } cases[] = {
      {{{0, 0, 1366, 768, true}}, "1", "1366*768"},
      {{{0, 0, 1920, 1080, true}, {1920, 0, 1280, 720, false}}, "2", "1920*1080;1280*720"},
      {{}, "0", ""},
  };
  for (const auto& c : cases) {
    FixedScreenInfo screen(c.monitors);
    const auto doc = nlohmann::ordered_json::parse(EnvInfosToJson(screen));
    ASSERT_EQ(doc.size(), 3u);
    auto it = doc.begin();
    EXPECT_EQ(it.key(), "Os");
    // The system's name differs between machines, so only a fixed part of the text is looked for.
    EXPECT_NE(it.value().get<std::string>().find("Edition)"), std::string::npos);
    ++it;
    EXPECT_EQ(it.key(), "MonitorCount");
    EXPECT_EQ(it.value(), c.count);
    ++it;
    EXPECT_EQ(it.key(), "Resolution");
    EXPECT_EQ(it.value(), c.resolution);
  }
}

TEST(RunInfos, OsDescriptionPattern) {
  const std::string osRelease =
      "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n";
  // The kernel release 6.1.0-18-amd64 splits into version 6.1 and build 0; what follows the third
  // number is dropped.
  EXPECT_EQ(OsDescription(osRelease, "6.1.0-18-amd64", "x86_64"),
            "Debian GNU/Linux 12 (bookworm) (Version 6.1, Build 0, 64-bit Edition)");
  EXPECT_EQ(OsDescription("NAME=Alpine\n", "5.15.7", "armv7l"), "Alpine (Version 5.15, Build 7, 32-bit Edition)");
  // Without any release data the name falls back to Linux and the numbers to 0, while the machine
  // name still decides the bits.
  EXPECT_EQ(OsDescription("", "", "aarch64"), "Linux (Version 0.0, Build 0, 64-bit Edition)");
}

TEST(RunInfos, PlainWriterLeavesTextAsItIsButStaysValidJson) {
  const std::string text = PlayerInfosToJson("/home/李/歌 \"x\"/a\\b");
  EXPECT_EQ(text, R"({"CacheDir":"/home/李/歌 \"x\"/a\\b"})");
  EXPECT_EQ(nlohmann::json::parse(text)["CacheDir"], "/home/李/歌 \"x\"/a\\b");
}

}  // namespace
}  // namespace korvela
