// Queue work the page and the player do, on a real database file:
// adding a 1,000-order batch (one transaction) beside the naive way (one
// connection and commit per statement), loading a 10,000-order queue, paging it,
// and moving an order in it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "queue/play_order_list.h"

namespace {

namespace fs = std::filesystem;
using korvela::TKxPlayOrderList;
using korvela::TPlayListMode;

std::string TempFile(const std::string& name) {
  static const fs::path dir = [] {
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
    json += std::string(i ? "," : "") + R"({"Source":"web","Song":{"SongNumber":")" + n +
            R"(","SongName":"Song )" + n + R"(","SingerName":"Singer","LanguageName":"国语","Duration":240,)" +
            R"("SongFile":{"FileUrl":"http://cdn.local/songs/)" + n + R"(.mp4","VoiceChannel":0}}})";
  }
  return json + "]";
}

// A queue file with `count` orders, made once per size.
std::string QueueFile(int count) {
  const std::string file = TempFile("queue" + std::to_string(count) + ".dat");
  if (!fs::exists(file)) {
    TKxPlayOrderList list(file, TPlayListMode::plmHome);
    list.Add(OrdersJson(count));
  }
  return file;
}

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
    auto batch = korvela::PlayOrdersFromJson(OrdersJson(1000));
    state.ResumeTiming();
    int ordNo = 0;
    for (auto& order : batch) {
      order->OrdNo = ++ordNo;
      korvela::TPlayOrderData::AddNew(list.Data(), *order);
    }
  }
}
BENCHMARK(BM_AddBatchOf1000_Naive)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Load10000(benchmark::State& state) {
  const std::string file = QueueFile(10000);
  for (auto _ : state) {
    TKxPlayOrderList list(file, TPlayListMode::plmHome);
    list.Load();
    benchmark::DoNotOptimize(list.Count());
  }
}
BENCHMARK(BM_Load10000)->Unit(benchmark::kMillisecond);

void BM_GetDataPageOf20(benchmark::State& state) {
  TKxPlayOrderList list(QueueFile(10000), TPlayListMode::plmHome);
  list.Load();
  int page = 0;
  for (auto _ : state) benchmark::DoNotOptimize(list.GetData(20, ++page % 500 + 1));
}
BENCHMARK(BM_GetDataPageOf20)->Unit(benchmark::kMicrosecond);

void BM_MoveByDirectionIn10000(benchmark::State& state) {
  const std::string file = TempFile("move-dir.dat");
  fs::copy_file(QueueFile(10000), file, fs::copy_options::overwrite_existing);
  TKxPlayOrderList list(file, TPlayListMode::plmHome);
  list.Load();
  int i = 0;
  for (auto _ : state) {
    const int32_t id = list[(i++ * 7919) % list.Count()].OrderId;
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
    list.Move(id, (i++ * 104729) % list.Count());
  }
}
BENCHMARK(BM_MoveByIndexIn10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
