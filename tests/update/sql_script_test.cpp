/*
 * Checks how a release's SQL script is cut into pieces and which database file those pieces may
 * touch. The first test compares the split text alone; the others write a script into a temporary
 * release folder, run it, and then reopen the databases to see which tables and rows arrived.
 * Refused or failing statements are judged by their traces on disk: a missing table, an absent
 * file, or later pieces that still took effect.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "support/temp_dir.h"
#include "update/sql_script.h"

namespace korvela {
namespace {
namespace fs = std::filesystem;
using Pieces = std::vector<std::string>;

// A comment reaches to the next ";" and not to the end of its line. In the second case "//
// comment\ninsert into t values(2)" is therefore one piece and is dropped whole, leaving only
// "select 1". Pieces that are blank after trimming vanish, and quotes do not protect a ";".
TEST(SplitSqlScriptTest, SplitsTrimsAndDropsCommentPieces) {
  struct Case {
    const char* text;
    Pieces pieces;
  } cases[] = {
      {"use a.db;\ncreate table t(x);\n// note;\ninsert into t values(1);\n",
       {"use a.db", "create table t(x)", "insert into t values(1)"}},
      {"// comment\ninsert into t values(2);select 1", {"select 1"}},  // the statement after the comment goes too
      {" ; ;\n\t;", {}},
      {"", {}},
      {"select ';'", {"select '", "'"}},  // every ";" splits
  };
  for (const Case& c : cases) EXPECT_EQ(SplitSqlScript(c.text), c.pieces) << c.text;
}

class RunSqlScriptTest : public ::testing::Test {
 protected:
  RunSqlScriptTest() { fs::create_directories(release() / "db"); }
  fs::path release() const { return tmp_ / "release"; }
  // Gives -1 for a missing table, so that it differs from an existing empty one (0). The database
  // is opened read-only, SQLiteCpp's default, so a missing file throws here instead of being
  // created by the check.
  int Rows(const fs::path& db, const std::string& table) {
    SQLite::Database d(db.string());
    if (!d.tableExists(table)) return -1;
    return d.execAndGet("select count(*) from " + table).getInt();
  }
  test::TempDir tmp_;
};

TEST_F(RunSqlScriptTest, UseBindsADatabaseBesideTheScript) {
  const fs::path script = release() / "db/setup.sql";
  test::WriteFile(script,
                  "create table early(x);\n"
                  "USE  a.db ;\n"
                  "create table t(x integer);\n"
                  "// insert into t values(99);\n"
                  "insert into t values(1);\n"
                  "insert into missing values(1);\n"  // fails; the next one still runs
                  "insert into t values(2)\n");
  RunSqlScript(release(), script);
  const fs::path db = release() / "db/a.db";
  ASSERT_TRUE(fs::exists(db));
  // The rows 1 and 2: the insert of 99 is a comment piece, and the failed insert into "missing"
  // does not stop the script.
  EXPECT_EQ(Rows(db, "t"), 2);
  // "early" was to be created before any "use", when no database was bound, so it must not turn up
  // in the one bound later.
  EXPECT_EQ(Rows(db, "early"), -1);
  // The name is resolved against the script's folder "db", not against the release folder.
  EXPECT_FALSE(fs::exists(release() / "a.db"));
}

TEST_F(RunSqlScriptTest, ThePlayDatabaseBesideTheProgramIsTheUsersOwn) {
  // XDG_DATA_HOME must be set when this test runs, because a path cannot be built from the null
  // that getenv() gives otherwise.
  const fs::path users = fs::path(getenv("XDG_DATA_HOME")) / "korvela" / "ikx.dat";
  fs::create_directories(users.parent_path());
  { SQLite::Database(users.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE).exec("create table t(x)"); }
  // Both spellings must reach the same user file. Each run adds one row, hence the 2 below; a
  // spelling taken literally would leave its row elsewhere.
  for (const char* name : {"ikx.dat", "IKX.DAT"}) {
    test::WriteFile(release() / "up.sql", std::string("use ") + name + ";insert into t values(1)");
    RunSqlScript(release(), release() / "up.sql");
  }
  EXPECT_EQ(Rows(users, "t"), 2);
  EXPECT_FALSE(fs::exists(release() / "ikx.dat"));
  // Another database of that name, deeper in the package, is the package's.
  test::WriteFile(release() / "db/more.sql", "use ikx.dat;create table u(x)");
  RunSqlScript(release(), release() / "db/more.sql");
  // 0 means that the table exists and is empty, so the script one folder deeper did create its own
  // "ikx.dat".
  EXPECT_EQ(Rows(release() / "db/ikx.dat", "u"), 0);
}

// If the three mark bytes stayed in the first piece, it would no longer begin with "use", no
// database would be bound, and the table would have nowhere to go.
TEST_F(RunSqlScriptTest, ByteOrderMarkIsNoPartOfTheFirstPiece) {
  const fs::path script = release() / "bom.sql";
  test::WriteFile(script, "\xEF\xBB\xBFuse a.db;create table t(x)");
  RunSqlScript(release(), script);
  EXPECT_EQ(Rows(release() / "a.db", "t"), 0);
}

// After a refused "use" the earlier database must not stay bound, or "u" and "v" would be created
// in a.db. One refused path climbs out with "..", the other is absolute.
TEST_F(RunSqlScriptTest, RefusedUseUnbindsTheConnection) {
  const fs::path script = release() / "setup.sql";
  fs::create_directories(tmp_ / "outside");
  test::WriteFile(script, "use a.db;create table t(x);use ../outside/b.db;create table u(x);use " +
                              (tmp_ / "outside/c.db").string() + ";create table v(x)");
  RunSqlScript(release(), script);
  EXPECT_EQ(Rows(release() / "a.db", "t"), 0);
  EXPECT_EQ(Rows(release() / "a.db", "u"), -1);
  EXPECT_EQ(Rows(release() / "a.db", "v"), -1);
  EXPECT_TRUE(fs::is_empty(tmp_ / "outside"));
}

// Statements that would reach a file other than the bound database are refused;
// the script goes on with the next piece.
TEST_F(RunSqlScriptTest, NoStatementReachesAnotherFile) {
  const fs::path outside = tmp_ / "outside";
  fs::create_directories(outside);
  struct Case {
    const char* label;
    std::string statement;
  } cases[] = {
      {"attach outside", "attach '" + (outside / "x.db").string() + "' as x"},
      {"attach beside", "ATTACH DATABASE '" + (release() / "b.db").string() + "' AS b"},
      {"attach then write", "attach '" + (outside / "y.db").string() + "' as y;create table y.t(x)"},
      {"vacuum into", "vacuum into '" + (outside / "v.db").string() + "'"},
      {"vacuum main into", "VACUUM main INTO '" + (outside / "w.db").string() + "'"},
  };
  for (const Case& c : cases) {
    const fs::path script = release() / "setup.sql";
    // Every case starts without the files of the one before. A kept a.db would already hold "t"
    // and its row, and the count of 1 below would no longer hold.
    for (const fs::path& leftover : {release() / "a.db", release() / "b.db", outside}) fs::remove_all(leftover);
    fs::create_directories(outside);
    test::WriteFile(script, "use a.db;create table t(x);" + c.statement + ";insert into t values(1)");
    RunSqlScript(release(), script);
    // One row proves that the pieces on both sides of the refused statement ran against a.db.
    EXPECT_EQ(Rows(release() / "a.db", "t"), 1) << c.label;
    EXPECT_TRUE(fs::is_empty(outside)) << c.label;
    EXPECT_FALSE(fs::exists(release() / "b.db")) << c.label;
  }
  // Compacting the bound database itself still works.
  test::WriteFile(release() / "compact.sql", "use a.db;vacuum;insert into t values(2)");
  // This builds on the a.db left by the last case, which holds one row; the insert after the
  // vacuum makes it 2.
  RunSqlScript(release(), release() / "compact.sql");
  EXPECT_EQ(Rows(release() / "a.db", "t"), 2);
}

}  // namespace
}  // namespace korvela
