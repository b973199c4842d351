/*
 * Exercises the settings store through its own calls and, where the stored form matters, through a
 * separate SQLite connection to the same file. The fixture's tests share one path, whose file is
 * removed after each of them, so every test makes the data it reads. They cover file creation,
 * storage as text, conversion on reading, failed writes and bulk transfer as JSON. The last test
 * needs no store and checks the JSON conversion directly.
 */
#include "state/app_setting.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "state/settings_json.h"
#include "support/temp_dir.h"

namespace korvela {
namespace {

class SettingsStore : public testing::Test {
 protected:
  // Objects local to the test body are already destroyed here, so their connections are closed
  // before the file goes. Removing a file that does not exist is no error.
  void TearDown() override { std::filesystem::remove(TLumAppSetting::SettingsFile()); }

  // Puts a raw text into the table, as another program version might have.
  static void StoreRaw(const std::string& key, const std::string& value) {
    // Without the create flag this throws if the file is missing, so a TLumAppSetting must have
    // been constructed earlier in the test.
    SQLite::Database db(TLumAppSetting::SettingsFile().string(), SQLite::OPEN_READWRITE);
    // No column names are given, so this relies on the table having exactly two columns, the key
    // first. An existing row is overwritten only because the key is unique.
    SQLite::Statement q(db, "replace into settings values (?, ?)");
    q.bind(1, key);
    q.bind(2, value);
    q.exec();
  }
};

TEST_F(SettingsStore, FirstObjectCreatesAPrivateFileLaterOnesDoNot) {
  const auto file = TLumAppSetting::SettingsFile();
  EXPECT_EQ(file, test::TestRoot() / "data/korvela/state_tests.dat");
  ASSERT_FALSE(std::filesystem::exists(file));
  {
    TLumAppSetting first;
    EXPECT_TRUE(first.IsEmpty());
  }
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits, leaving read and write for the owner and nothing for
  // others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  TLumAppSetting second;
  // Nothing was stored in between, so IsEmpty tells whether this object found a new store, not
  // whether the table has rows.
  EXPECT_FALSE(second.IsEmpty());
}

TEST_F(SettingsStore, ZeroLengthFileLeftByACrashGetsItsTable) {
  std::filesystem::create_directories(TLumAppSetting::SettingsFile().parent_path());
  test::WriteFile(TLumAppSetting::SettingsFile(), "");
  TLumAppSetting store;
  EXPECT_TRUE(store.IsEmpty());
  EXPECT_TRUE(store.SetAsInteger("Scene", 2));
  EXPECT_EQ(store.GetAsInteger("Scene", 1), 2);
}

TEST_F(SettingsStore, TypedValuesAreStoredAsTheirTexts) {
  TLumAppSetting store;
  EXPECT_TRUE(store.SetAsInteger("I", -42));
  EXPECT_TRUE(store.SetAsBoolean("B", true));
  EXPECT_TRUE(store.SetAsSingle("F", 0.5f));
  EXPECT_TRUE(store.SetAsString("S", "歌 \"x\""));
  // Opened read-only, SQLiteCpp's default, while the store is still alive: the values must already
  // be committed to be seen.
  SQLite::Database db(store.FilePath().string());
  auto text = [&](const char* key) {
    SQLite::Statement q(db, "select KeyValue from settings where KeyName=?");
    q.bind(1, key);
    q.executeStep();
    return q.getColumn(0).getString();
  };
  EXPECT_EQ(text("I"), "-42");
  EXPECT_EQ(text("B"), "True");
  EXPECT_EQ(text("F"), "0.5");
  EXPECT_EQ(text("S"), "歌 \"x\"");
  EXPECT_EQ(store.GetAsInteger("I", 0), -42);
  EXPECT_FLOAT_EQ(store.GetAsSingle("F", 0), 0.5f);
  EXPECT_EQ(store.GetAsString("S", ""), "歌 \"x\"");
}

TEST_F(SettingsStore, StoredTextsReadByTheDefaultsType) {
  { TLumAppSetting create; }
  // Each text is read both ways. "12" is a good integer but a false boolean, while "yes" is true
  // but leaves the integer at its default. "2147483648" is one above the int32_t maximum, so the
  // default 7 comes back.
  struct Case {
    const char* stored;
    int32_t asInt;  // default 7
    bool asBool;    // default true unless the text decides
  } cases[] = {
      {"abc", 7, false}, {"yes", 7, true},  {"Yes", 7, true},  {"no", 7, false},  {"False", 7, false},
      {"", 7, false},    {"12", 12, false}, {"-3", -3, false}, {"true", 7, true}, {"2147483648", 7, false},
  };
  TLumAppSetting store;
  for (const auto& c : cases) {
    // The same key is rewritten behind the open store on every round, so the reads must go to the
    // file and not to a remembered value.
    StoreRaw("K", c.stored);
    EXPECT_EQ(store.GetAsInteger("K", 7), c.asInt) << c.stored;
    EXPECT_EQ(store.GetAsBoolean("K", true), c.asBool) << c.stored;
  }
  EXPECT_EQ(store.GetAsInteger("missing", 9), 9);
  EXPECT_EQ(store.GetAsString("missing", "d"), "d");
}

TEST_F(SettingsStore, MissingTableMakesReadsDefaultAndWritesFailWithALogLine) {
  { TLumAppSetting create; }
  {
    SQLite::Database db(TLumAppSetting::SettingsFile().string(), SQLite::OPEN_READWRITE);
    db.exec("drop table settings");
  }
  TLumAppSetting store;
  // The file already has content, so the lost table is neither made again nor reported as a new
  // store.
  EXPECT_FALSE(store.IsEmpty());
  EXPECT_EQ(store.GetAsInteger("Scene", 3), 3);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(store.SetAsInteger("Scene", 4));
  const std::string log = testing::internal::GetCapturedStderr();
  // rfind with position 0 can match only at the start, so this checks the prefix of the log line.
  EXPECT_EQ(log.rfind("TLumAppSetting.SetSetting:", 0), 0u) << log;
  EXPECT_NE(log.find("no such table"), std::string::npos) << log;
}

TEST_F(SettingsStore, JsonBulkReadOnAnEmptyTableAnswersTheDefaults) {
  TLumAppSetting store;
  EXPECT_EQ(store.GetSettingsAsJson(R"({"A":1,"B":"x"})"), R"({"A":1,"B":"x"})");
  EXPECT_EQ(store.GetSettingsAsJson(""), "{}");
  EXPECT_TRUE(store.SetSettingsAsJson(""));
}

TEST_F(SettingsStore, JsonBulkWriteThenReadKeepsTypesAndOrder) {
  TLumAppSetting store;
  EXPECT_TRUE(store.SetSettingsAsJson(R"({"A":true,"N":0.5,"Z":3,"S":"v"})"));
  EXPECT_EQ(store.GetAsString("A", ""), "True");
  // The template decides order and type: members come back as Z, A, N, S although written as A, N,
  // Z, S, and the stored text "True" returns as the boolean true.
  EXPECT_EQ(store.GetSettingsAsJson(R"({"Z":0,"A":false,"N":0.25,"S":""})"), R"({"Z":3,"A":true,"N":0.5,"S":"v"})");
  // "0.5" is no integer text: an integer template keeps its default.
  EXPECT_EQ(store.GetSettingsAsJson(R"({"N":7})"), R"({"N":7})");
}

TEST_F(SettingsStore, NonObjectJsonIsRaisedToTheCaller) {
  TLumAppSetting store;
  // "{" is broken JSON, while the others parse but are not objects; both kinds must raise the same
  // exception type.
  for (const char* bad : {"[1,2]", "3", "{", "null"}) {
    EXPECT_THROW(store.SetSettingsAsJson(bad), SettingsJsonError) << bad;
    EXPECT_THROW(store.GetSettingsAsJson(bad), SettingsJsonError) << bad;
  }
}

TEST(SettingsJson, ValuesConvertByKind) {
  const TLumSettings s =
      JsonToSettings(R"({"i":-5,"big":3000000000,"f":1.5,"s":"t","b":false,"n":null,"o":{},"a":[]})");
  ASSERT_EQ(s.size(), 8u);
  EXPECT_EQ(std::get<int32_t>(s[0].KeyValue), -5);
  // 3000000000 does not fit int32_t, so the number falls over to float.
  EXPECT_TRUE(std::holds_alternative<float>(s[1].KeyValue));
  EXPECT_FLOAT_EQ(std::get<float>(s[2].KeyValue), 1.5f);
  EXPECT_EQ(std::get<std::string>(s[3].KeyValue), "t");
  EXPECT_EQ(std::get<bool>(s[4].KeyValue), false);
  // Null, object and array have no stored form, yet they keep their places in the list under their
  // names.
  for (int i = 5; i < 8; ++i) EXPECT_TRUE(std::holds_alternative<std::monostate>(s[i].KeyValue)) << s[i].KeyName;
  // The float is written in its short form: widened to double, 0.1f would print as 0.10000000149
  // or so.
  EXPECT_EQ(SettingsToJson({{"f", 0.1f}, {"e", std::monostate{}}, {"b", true}}), R"({"f":0.1,"e":"","b":true})");
}

}  // namespace
}  // namespace korvela
