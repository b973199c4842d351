#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace korvela::bench {

// Console output as usual, then one line per benchmark that has a "<name>_Naive"
// counterpart: both times per iteration and how many times faster the real one is.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      // "BM_X/iterations:5" and "BM_X_Naive/iterations:2" pair by their base names.
      const std::string name = run.benchmark_name();
      msPerIteration_[name.substr(0, name.find('/'))] =
          run.real_accumulated_time * 1000.0 / static_cast<double>(run.iterations);
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, ms] : msPerIteration_) {
      const auto naive = msPerIteration_.find(name + "_Naive");
      if (naive == msPerIteration_.end() || ms <= 0) continue;
      std::printf("%-28s %10.3f ms vs naive %10.3f ms  ratio %.1fx\n", name.c_str(), ms, naive->second,
                  naive->second / ms);
    }
  }

 private:
  std::map<std::string, double> msPerIteration_;
};

}  // namespace korvela::bench
