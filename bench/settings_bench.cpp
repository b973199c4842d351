// Cost of the settings calls the page makes: every call opens its own store.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "state/main_data.h"

namespace {

void UseTempData() {
  static const std::string dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvela-bench-XXXXXX").string();
    ::mkdtemp(pattern.data());
    return pattern;
  }();
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
}

void BM_GetAllSettings(benchmark::State& state) {
  UseTempData();
  korvela::TMainDataDM dm;
  for (auto _ : state) benchmark::DoNotOptimize(dm.GetAppSettings(""));
}
BENCHMARK(BM_GetAllSettings);

// What a page typically asks: a few keys.
void BM_GetFiveSettings(benchmark::State& state) {
  UseTempData();
  korvela::TMainDataDM dm;
  const std::string keys = R"({"VolumeMax":0,"Scene":0,"StartOnRun":true,"ShortcutPlay":0,"歌手":""})";
  for (auto _ : state) benchmark::DoNotOptimize(dm.GetAppSettings(keys));
}
BENCHMARK(BM_GetFiveSettings);

void BM_SetOneSetting(benchmark::State& state) {
  UseTempData();
  korvela::TMainDataDM dm;
  int i = 0;
  for (auto _ : state) dm.SetAppSettings("{\"VolumeStep\":" + std::to_string(++i % 10) + "}");
}
BENCHMARK(BM_SetOneSetting);

}  // namespace
