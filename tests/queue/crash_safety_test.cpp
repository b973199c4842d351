// A queue killed at any moment must leave a sound database holding every order
// whose add had returned.
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <set>

#include "queue/play_order_list.h"
#include "queue_fixture.h"

namespace korvela {
namespace {

// The fixture supplies DataFile(). Parent and child both open that path, each with its own
// connections.
class CrashSafety : public test::PlayDatabaseTest {};

// The child: random adds, moves and deletes for ever. It reports +id once an add
// has returned and -id before it asks for a delete.
[[noreturn]] void Churn(const std::string& dataFile, int reportFd, unsigned seed) {
  std::mt19937 rng(seed);
  TKxPlayOrderList list(dataFile, TPlayListMode::plmHome);
  list.Load();
  for (int step = 0; step < 1000000; ++step) {
    const int op = static_cast<int>(rng() % 10);
    // Below three orders the step is forced to be an add, so the modulo by Count() in the other
    // branches cannot divide by zero.
    if (op < 5 || list.Count() < 3) {
      const int n = 1 + static_cast<int>(rng() % 5);
      std::string json = "[";
      for (int i = 0; i < n; ++i)
        json += std::string(i ? "," : "") + R"({"Song":{"SongNumber":")" + std::to_string(rng() % 50) + R"("}})";
      const int before = list.Count();
      list.Add(json + "]");
      // The new ids are read from the tail of the list, from the old count onwards, so this relies
      // on Add appending.
      for (int i = before; i < list.Count(); ++i) {
        const int32_t id = list[i].OrderId;
        (void)!write(reportFd, &id, sizeof id);
      }
    } else if (op < 8) {
      const int32_t id = list[static_cast<int>(rng() % static_cast<unsigned>(list.Count()))].OrderId;
      if (op == 5) list.Move(id, static_cast<TMoveDirection>(rng() % 4));
      else list.Move(id, static_cast<int>(rng() % static_cast<unsigned>(list.Count())));
      (void)op;
    } else {
      const int32_t id = list[static_cast<int>(rng() % static_cast<unsigned>(list.Count()))].OrderId;
      // Written before Delete runs, because a kill between the two leaves either outcome possible.
      // The parent must then accept the order as present or absent.
      const int32_t gone = -id;
      (void)!write(reportFd, &gone, sizeof gone);
      list.Delete(std::to_string(id));
    }
  }
  // _exit skips the exit handlers and static destructors that the forked child shares with the
  // test runner.
  _exit(0);
}

TEST_F(CrashSafety, KilledAtRandomMomentsTheFileStaysSoundAndComplete) {
  std::mt19937 rng(20261212);
  // Both sets outlive the rounds, as does the database file, so an order added in round 0 is still
  // looked for in round 5.
  std::set<int32_t> added, mayBeGone;
  for (int round = 0; round < 6; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      Churn(DataFile(), fds[1], rng());
    }
    // The parent must drop its own write end, or the read loop below would wait for ever instead
    // of seeing end of file after the child dies.
    close(fds[1]);
    // Sleeps between 50 and 300 ms, so the kill lands at a different point of the churn from round
    // to round.
    usleep(static_cast<useconds_t>(50000 + rng() % 250000));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that finished its steps and left through _exit(0) fails here, since no kill would
    // have been tested.
    ASSERT_TRUE(WIFSIGNALED(status));
    int32_t id = 0;
    // The pipe keeps what was written before the kill, and writes this small are atomic, so no
    // half id can arrive.
    while (read(fds[0], &id, sizeof id) == sizeof id) {
      if (id > 0) added.insert(id);
      else mayBeGone.insert(-id);
    }
    close(fds[0]);

    {
      SQLite::Database db(DataFile(), SQLite::OPEN_READWRITE);  // a hot journal is rolled back here
      EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok") << "round " << round;
    }
    TKxPlayOrderList list(DataFile(), TPlayListMode::plmHome);
    list.Load();
    std::set<int32_t> present;
    for (int i = 0; i < list.Count(); ++i) present.insert(list[i].OrderId);
    for (int32_t a : added) {
      if (!mayBeGone.count(a)) {
        EXPECT_TRUE(present.count(a)) << "order " << a << " lost in round " << round;
      }
    }
  }
  EXPECT_GT(added.size(), 10u);  // the child really worked
}

}  // namespace
}  // namespace korvela
