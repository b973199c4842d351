/*
 * Gives each test its own database path in a temporary directory and builds the JSON orders to
 * feed in. The test framework makes a new fixture object per test, so tests share no data, while
 * lists made within one test meet in the same file.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "queue/play_database.h"
#include "support/temp_dir.h"

namespace korvela::test {

// A fresh play database file per test.
class PlayDatabaseTest : public testing::Test {
 protected:
  std::string DataFile() const { return (dir_ / "ikx.dat").string(); }

  // "{...order json...}" for a song number.
  static std::string OrderJson(const std::string& songNumber, const std::string& name = "Song",
                               const std::string& singer = "Singer") {
    // The texts go in unescaped, so they must not contain quotes or backslashes.
    return R"({"Source":"web","Song":{"SongNumber":")" + songNumber + R"(","SongName":")" + name +
           R"(","SingerName":")" + singer + R"(","SongFile":{"FileUrl":"http://h/)" + songNumber + R"(.mp4"}}})";
  }
  static std::string OrdersJson(const std::vector<std::string>& songNumbers) {
    std::string out = "[";
    for (size_t i = 0; i < songNumbers.size(); ++i) out += (i ? "," : "") + OrderJson(songNumbers[i]);
    return out + "]";
  }

  TempDir dir_;
};

}  // namespace korvela::test
