// The play database of an earlier version, beside the program, moves to the user's
// data folder once: whole, and with nothing lost when the process dies at any step.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "queue/play_database.h"
#include "queue/play_database_move.h"
#include "support/temp_dir.h"

namespace korvela {
namespace {

namespace fs = std::filesystem;

struct Stored {
  std::vector<std::string> orders, histories;
  bool operator==(const Stored&) const = default;
};

Stored Read(const fs::path& file) {
  Stored s;
  const TKxData data(file.string());
  std::vector<std::unique_ptr<TKxPlayOrder>> orders;
  std::vector<std::unique_ptr<TKxPlayHistory>> histories;
  TPlayOrderData::LoadAll(data, orders);
  TPlayHistoryData::LoadAll(data, histories);
  for (const auto& o : orders) s.orders.push_back(o->Song().SongNumber);
  for (const auto& h : histories) s.histories.push_back(h->Song().SongNumber);
  return s;
}

// Today's layout: three orders and a history in the program folder.
Stored MakeOld(const fs::path& file) {
  const TKxData data(file.string());
  int ordNo = 0;
  for (const char* number : {"100001", "100002", "100003"}) {
    TKxPlayOrder order;
    order.Song().SongNumber = number;
    order.Song().SongName = std::string("Song ") + number;
    order.OrdNo = ++ordNo;
    EXPECT_TRUE(TPlayOrderData::AddNew(data, order));
  }
  TKxPlayHistory history;
  history.Song().SongNumber = "100009";
  EXPECT_TRUE(TPlayHistoryData::AddNew(data, history));
  return Read(file);
}

class PlayDatabaseMove : public testing::Test {
 protected:
  fs::path from() const { return dir_ / "program" / "ikx.dat"; }
  fs::path to() const { return dir_ / "data" / "korvela" / "ikx.dat"; }
  void SetUp() override { fs::create_directories(dir_ / "program"); }
  test::TempDir dir_;
};

TEST_F(PlayDatabaseMove, EveryRowMovesAndTheOldFileGoes) {
  const Stored old = MakeOld(from());
  ASSERT_EQ(old.orders.size(), 3u);
  ASSERT_EQ(old.histories.size(), 1u);
  EXPECT_TRUE(MovePlayDatabase(from(), to()));
  EXPECT_EQ(Read(to()), old);
  EXPECT_FALSE(fs::exists(from()));
  EXPECT_FALSE(fs::exists(to().string() + ".from"));
  EXPECT_FALSE(fs::exists(to().string() + ".moving"));
  // Once: a later start has nothing to move.
  EXPECT_TRUE(MovePlayDatabase(from(), to()));
  EXPECT_EQ(Read(to()), old);
}

TEST_F(PlayDatabaseMove, AProcessKilledAtAnyStepLosesNothingAndTheNextStartFinishes) {
  for (const TDatabaseMoveStep step : {TDatabaseMoveStep::Recorded, TDatabaseMoveStep::Copied,
                                       TDatabaseMoveStep::Renamed, TDatabaseMoveStep::OldRemoved}) {
    SCOPED_TRACE(static_cast<int>(step));
    fs::remove_all(dir_ / "data");
    const Stored old = MakeOld(from());
    const pid_t child = ::fork();
    if (child == 0) {
      MovePlayDatabase(from(), to(), [step](TDatabaseMoveStep s) {
        if (s == step) ::_exit(9);  // as a kill there: nothing after it runs
      });
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 9);
    // Until the copy has its new name the old file is whole and in its place.
    if (step != TDatabaseMoveStep::OldRemoved) EXPECT_EQ(Read(from()), old);
    EXPECT_TRUE(MovePlayDatabase(from(), to()));
    EXPECT_EQ(Read(to()), old);
    EXPECT_FALSE(fs::exists(from()));
    EXPECT_FALSE(fs::exists(to().string() + ".from"));
  }
}

TEST_F(PlayDatabaseMove, AUserWhoHasADatabaseKeepsItAndTheOtherFileStays) {
  const Stored old = MakeOld(from());
  TKxPlayOrder mine;
  mine.Song().SongNumber = "200001";
  fs::create_directories(to().parent_path());
  ASSERT_TRUE(TPlayOrderData::AddNew(TKxData(to().string()), mine));
  EXPECT_FALSE(MovePlayDatabase(from(), to()));
  EXPECT_EQ(Read(to()).orders, std::vector<std::string>{"200001"});
  EXPECT_EQ(Read(from()), old);
}

}  // namespace
}  // namespace korvela
