// Queue work the page and the player do, on a real database file: adding a
// 1,000-order batch, loading a 10,000-order queue, paging it and moving an order
// in it. Each has a naive counterpart (one statement per row, no transaction) and
// the run ends with the ratio of each pair.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "queue/play_order_list.h"
#include "ratio_reporter.h"

namespace {

namespace fs = std::filesystem;
using korvela::TKxPlayOrderList;
using korvela::TPlayListMode;

// Times the queue class against a SQLite file and sets it beside hand-written statements that
// reach the same result row by row. Generated JSON goes through Add into a queue file that is
// built once per size and shared. Benchmarks that only read open that file directly, while those
// that move orders work on their own copy, so the shared one keeps its first order. A benchmark is
// paired with its slow form by function name plus "_Naive", so renaming one without the other
// drops its ratio line.
std::string TempFile(const std::string& name) {
  static const fs::path dir = [] {
    // mkdtemp writes the final name over the X's, so it needs a writable string. Being the
    // initialiser of a static, this runs once, and later calls share the one folder.
    std::string pattern = (fs::temp_directory_path() / "korvela-queue-bench-XXXXXX").string();
    ::mkdtemp(pattern.data());
    return fs::path(pattern);
  }();
  return (dir / name).string();
}

std::string OrdersJson(int count, int offset = 0) {
  std::string json = "[";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(offset + i);
    json += std::string(i ? "," : "") + R"({"Source":"web","Song":{"SongNumber":")" + n + R"(","SongName":"Song )" + n +
            R"(","SingerName":"Singer","LanguageName":"国语","Duration":240,)" +
            R"("SongFile":{"FileUrl":"http://cdn.local/songs/)" + n + R"(.mp4","VoiceChannel":0}}})";
  }
  return json + "]";
}

// A queue file with `count` orders, made once per size.
std::string QueueFile(int count) {
  const std::string file = TempFile("queue" + std::to_string(count) + ".dat");
  // Existence is the only check, so the first benchmark to ask for a size pays for filling it,
  // outside its timed loop. The list is closed at the end of this block, before the path is handed
  // out.
  if (!fs::exists(file)) {
    TKxPlayOrderList list(file, TPlayListMode::plmHome);
    list.Add(OrdersJson(count));
  }
  return file;
}

// Each pass starts from an empty queue: the list belongs to the loop body, so the previous one is
// gone before its file is removed. Removing and opening happen with the timer stopped.
void BM_AddBatchOf1000(benchmark::State& state) {
  const std::string json = OrdersJson(1000);
  const std::string file = TempFile("add-batch.dat");
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(file);
    TKxPlayOrderList list(file, TPlayListMode::plmHome);
    state.ResumeTiming();
    list.Add(json);
  }
}
BENCHMARK(BM_AddBatchOf1000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_AddBatchOf1000_Naive(benchmark::State& state) {
  const std::string file = TempFile("add-naive.dat");
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(file);
    TKxPlayOrderList list(file, TPlayListMode::plmHome);
    // Parsed with the timer stopped, so only the inserts are measured here, whereas the batch
    // benchmark hands Add the JSON text inside the timed part.
    auto batch = korvela::PlayOrdersFromJson(OrdersJson(1000));
    state.ResumeTiming();
    int ordNo = 0;
    for (auto& order : batch) {
      // AddNew is called without going through the list's Add, so the places 1 to 1000 are
      // numbered here.
      order->OrdNo = ++ordNo;
      korvela::TPlayOrderData::AddNew(list.Data(), *order);
    }
  }
}
// The differing iteration counts, 2 here and 5 above, do not skew the ratio, because the reporter
// compares time per iteration.
BENCHMARK(BM_AddBatchOf1000_Naive)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Load10000(benchmark::State& state) {
  const std::string file = QueueFile(10000);
  for (auto _ : state) {
    // A new list each pass makes opening the file part of the measured time, as it is in the naive
    // form.
    TKxPlayOrderList list(file, TPlayListMode::plmHome);
    list.Load();
    benchmark::DoNotOptimize(list.Count());
  }
}
BENCHMARK(BM_Load10000)->Unit(benchmark::kMillisecond);

// One row's order and song by their own statement.
nlohmann::ordered_json ReadOrderRow(SQLite::Database& db, int64_t orderId) {
  // Prepared anew on every call, which is part of the cost being shown. The left join keeps an
  // order whose song has no row in MySongs.
  SQLite::Statement q(db,
                      "select p.OrderId,p.OrdNo,p.Source,s.SongNumber,s.SongName,s.SingerName,s.LanguageName,"
                      "s.Duration,s.FileUrl from PlayOrders p left join MySongs s on s.SongNumber=p.SongNumber "
                      "where p.OrderId=:OrderId");
  q.bind(":OrderId", orderId);
  // Stays null when no row has this id; otherwise the first key turns it into an object that keeps
  // the column order.
  nlohmann::ordered_json row;
  if (q.executeStep())
    for (int c = 0; c < q.getColumnCount(); ++c) row[q.getColumnName(c)] = q.getColumn(c).getString();
  return row;
}

// The index in the result is the order's place in the queue, counted from 0; the naive paging and
// moving rely on that.
std::vector<int64_t> OrderIdsInOrder(SQLite::Database& db) {
  std::vector<int64_t> ids;
  SQLite::Statement q(db, "select OrderId from PlayOrders order by OrdNo");
  while (q.executeStep()) ids.push_back(q.getColumn(0).getInt64());
  return ids;
}

// One pass runs 10,001 statements: one for the ids and one for each order.
void BM_Load10000_Naive(benchmark::State& state) {
  const std::string file = QueueFile(10000);
  for (auto _ : state) {
    SQLite::Database db(file);
    std::vector<nlohmann::ordered_json> rows;
    for (int64_t id : OrderIdsInOrder(db)) rows.push_back(ReadOrderRow(db, id));
    benchmark::DoNotOptimize(rows.size());
  }
}
BENCHMARK(BM_Load10000_Naive)->Unit(benchmark::kMillisecond);

void BM_GetDataPageOf20(benchmark::State& state) {
  TKxPlayOrderList list(QueueFile(10000), TPlayListMode::plmHome);
  list.Load();
  int page = 0;
  // 10,000 orders make 500 pages of 20. The argument runs 2, 3 and so on to 500, then wraps to 1.
  for (auto _ : state) benchmark::DoNotOptimize(list.GetData(20, ++page % 500 + 1));
}
BENCHMARK(BM_GetDataPageOf20)->Unit(benchmark::kMicrosecond);

// The page read from the database each time, a statement per row.
void BM_GetDataPageOf20_Naive(benchmark::State& state) {
  SQLite::Database db(QueueFile(10000));
  const std::vector<int64_t> ids = OrderIdsInOrder(db);
  int page = 0;
  for (auto _ : state) {
    // Follows the same page sequence counted from 0: the first pass starts at row 20, the 499th at
    // row 9980 and the 500th at row 0.
    const size_t first = static_cast<size_t>(++page % 500) * 20;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (size_t i = first; i < first + 20 && i < ids.size(); ++i) list.push_back(ReadOrderRow(db, ids[i]));
    benchmark::DoNotOptimize(list.dump());
  }
}
BENCHMARK(BM_GetDataPageOf20_Naive)->Unit(benchmark::kMicrosecond);

void BM_MoveByDirectionIn10000(benchmark::State& state) {
  const std::string file = TempFile("move-dir.dat");
  fs::copy_file(QueueFile(10000), file, fs::copy_options::overwrite_existing);
  TKxPlayOrderList list(file, TPlayListMode::plmHome);
  list.Load();
  int i = 0;
  for (auto _ : state) {
    // 7919 shares no factor with 10,000, so the places are scattered and none repeats early: 0,
    // 7919, 5838, 3757.
    const int32_t id = list[(i++ * 7919) % list.Count()].OrderId;
    // i has already been incremented, so the first pass moves to the front, the second to the end,
    // and so on in turn.
    list.Move(id, i % 2 ? korvela::TMoveDirection::mdFirst : korvela::TMoveDirection::mdLast);
  }
}
BENCHMARK(BM_MoveByDirectionIn10000)->Unit(benchmark::kMillisecond);

void BM_MoveByIndexIn10000(benchmark::State& state) {
  const std::string file = TempFile("move-index.dat");
  fs::copy_file(QueueFile(10000), file, fs::copy_options::overwrite_existing);
  TKxPlayOrderList list(file, TPlayListMode::plmHome);
  list.Load();
  int i = 0;
  for (auto _ : state) {
    const int32_t id = list[(i * 7919) % list.Count()].OrderId;
    // The increment waits until here so that both places come from the same i: for i = 1, the
    // order at 7919 goes to 4729.
    list.Move(id, (i++ * 104729) % list.Count());
  }
}
BENCHMARK(BM_MoveByIndexIn10000)->Unit(benchmark::kMillisecond);

// Moves of 50 places, so the naive way (each shifted row updated and committed on
// its own) stays within a run's time.
constexpr int kMoveDistance = 50;

void BM_Move50PlacesIn10000(benchmark::State& state) {
  const std::string file = TempFile("move-50.dat");
  fs::copy_file(QueueFile(10000), file, fs::copy_options::overwrite_existing);
  TKxPlayOrderList list(file, TPlayListMode::plmHome);
  list.Load();
  int i = 0;
  for (auto _ : state) {
    // Taking the remainder by 9,950 keeps the target within the queue: the highest start, 9949,
    // goes to 9999.
    const int32_t from = (i++ * 7919) % (list.Count() - kMoveDistance);
    list.Move(list[from].OrderId, from + kMoveDistance);
  }
}
BENCHMARK(BM_Move50PlacesIn10000)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_Move50PlacesIn10000_Naive(benchmark::State& state) {
  const std::string file = TempFile("move-50-naive.dat");
  fs::copy_file(QueueFile(10000), file, fs::copy_options::overwrite_existing);
  // SQLiteCpp opens a database read-only by default, and the updates below need to write.
  SQLite::Database db(file, SQLite::OPEN_READWRITE);
  std::vector<int64_t> ids = OrderIdsInOrder(db);
  int i = 0;
  for (auto _ : state) {
    // Same starting places as the benchmark above, so both make the same moves.
    const size_t from = static_cast<size_t>((i++ * 7919) % (static_cast<int>(ids.size()) - kMoveDistance));
    const size_t to = from + kMoveDistance;
    // Rows between shift up one place each, then the moved row takes the target place.
    for (size_t k = from + 1; k <= to; ++k) {
      SQLite::Statement q(db, "update PlayOrders set OrdNo=:OrdNo where OrderId=:OrderId");
      // With from = 0 and to = 50, indexes 1 to 50 are given OrdNo 1 to 50, and the moved order
      // then gets 51.
      q.bind(":OrdNo", static_cast<int64_t>(k));
      q.bind(":OrderId", ids[k]);
      q.exec();
    }
    SQLite::Statement q(db, "update PlayOrders set OrdNo=:OrdNo where OrderId=:OrderId");
    q.bind(":OrdNo", static_cast<int64_t>(to + 1));
    q.bind(":OrderId", ids[from]);
    q.exec();
    // Repeats the move in memory by turning the range left one place, so ids[from] lands at to.
    // Without it the next pass would number rows from an outdated order.
    std::rotate(ids.begin() + static_cast<long>(from), ids.begin() + static_cast<long>(from) + 1,
                ids.begin() + static_cast<long>(to) + 1);
  }
}
BENCHMARK(BM_Move50PlacesIn10000_Naive)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Ratios are printed once all runs are over, so a filter that leaves out half of a pair prints
  // none for it. The moves by direction and by index have no naive form and show only their times.
  korvela::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
