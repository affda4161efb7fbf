// Number and date texts of the class library against the C library on the same
// values in one run: FloatToStr against snprintf("%.15g"), StrToFloat against
// strtod, FormatFloat("#,##0.00") against snprintf("%.2f") (which writes no
// separators, so it does less), FormatDateTime against strftime.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/classlib/datetime.h"
#include "platform/classlib/numbers.h"

using namespace parvane::classlib;

namespace {

// The values are drawn once, on the first call, and kept for the whole run. The fixed seed gives
// the same 4096 numbers in every run, so each Ours and Ref pair works on identical input.
const std::vector<double>& values() {
  static const std::vector<double> v = [] {
    std::mt19937_64 random(15);
    std::vector<double> out;
    for (int i = 0; i < 4096; ++i) {
      // Amounts and measurements of everyday sizes, a few with long fractions.
      const double whole = static_cast<double>(random() % 10000000);
      // Every fourth value is a third and usually has an endless fraction: 1000000 gives
      // 333333.333..., which uses all 15 digits. The others have at most two decimals: 1234567
      // gives 12345.67.
      out.push_back(i % 4 == 0 ? whole / 3.0 : whole / 100.0);
    }
    return out;
  }();
  return v;
}

// Both parsers read the same texts, written by FloatToStr from values(), so a change to FloatToStr
// also changes the input of the StrToFloat pair.
const std::vector<std::string>& texts() {
  static const std::vector<std::string> t = [] {
    std::vector<std::string> out;
    for (double v : values()) out.push_back(FloatToStr(v));
    return out;
  }();
  return t;
}

void BM_FloatToStr_Ours(benchmark::State& state) {
  for (auto _ : state) {
    for (double v : values()) benchmark::DoNotOptimize(FloatToStr(v));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values().size()));
}
void BM_FloatToStr_Ref(benchmark::State& state) {
  // The longest "%.15g" text of a finite double has a sign, 15 digits, a point and an exponent
  // such as e-308: 22 characters and the final zero, which fit in 32.
  char buffer[32];
  for (auto _ : state) {
    for (double v : values()) {
      std::snprintf(buffer, sizeof buffer, "%.15g", v);
      benchmark::DoNotOptimize(std::string(buffer));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values().size()));
}

void BM_StrToFloat_Ours(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& t : texts()) benchmark::DoNotOptimize(StrToFloat(t));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts().size()));
}
void BM_StrToFloat_Ref(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& t : texts()) benchmark::DoNotOptimize(std::strtod(t.c_str(), nullptr));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts().size()));
}

void BM_FormatFloat_Ours(benchmark::State& state) {
  for (auto _ : state) {
    for (double v : values()) benchmark::DoNotOptimize(FormatFloat("#,##0.00", v));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values().size()));
}
void BM_FormatFloat_Ref(benchmark::State& state) {
  char buffer[64];
  for (auto _ : state) {
    for (double v : values()) {
      std::snprintf(buffer, sizeof buffer, "%.2f", v);
      benchmark::DoNotOptimize(std::string(buffer));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values().size()));
}

void BM_FormatDateTime_Ours(benchmark::State& state) {
  // Adding 0.37 moves a TDateTime by 0.37 days, or 8:52:48, so i = 1 is 2024/02/09 08:52:48. The
  // 1024 steps span about 378 days and so vary every field of the text.
  const TDateTime base = EncodeDate(2024, 2, 9);
  for (auto _ : state) {
    for (int i = 0; i < 1024; ++i) benchmark::DoNotOptimize(FormatDateTime("yyyy/mm/dd hh:nn:ss", base + i * 0.37));
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}
void BM_FormatDateTime_Ref(benchmark::State& state) {
  const std::time_t base = 1707436800;  // 2024-02-09
  char buffer[32];
  for (auto _ : state) {
    for (int i = 0; i < 1024; ++i) {
      // The same step in seconds: 0.37 * 86400 = 31968 for i = 1. The cast drops any fraction of a
      // second.
      const std::time_t t = base + static_cast<std::time_t>(i * 0.37 * 86400);
      std::tm tm{};
      // UTC keeps the machine's time zone from shifting the dates.
      gmtime_r(&t, &tm);
      std::strftime(buffer, sizeof buffer, "%Y/%m/%d %H:%M:%S", &tm);
      benchmark::DoNotOptimize(std::string(buffer));
    }
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}

BENCHMARK(BM_FloatToStr_Ours);
BENCHMARK(BM_FloatToStr_Ref);
BENCHMARK(BM_StrToFloat_Ours);
BENCHMARK(BM_StrToFloat_Ref);
BENCHMARK(BM_FormatFloat_Ours);
BENCHMARK(BM_FormatFloat_Ref);
BENCHMARK(BM_FormatDateTime_Ours);
BENCHMARK(BM_FormatDateTime_Ref);

// Prints our time / the reference's time for each pair after the runs.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const std::string name = r.benchmark_name();
      // The last underscore parts the pair's name from its side: BM_FloatToStr_Ours becomes
      // "BM_FloatToStr" and "Ours". A new benchmark must end in _Ours or _Ref to be paired.
      const std::size_t cut = name.rfind('_');
      times_[name.substr(0, cut)][name.substr(cut + 1)] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, pair] : times_) {
      // A filter on the command line can leave out one side, and at() would throw on the missing
      // key.
      if (pair.count("Ours") != 0 && pair.count("Ref") != 0) {
        // The + 3 skips the "BM_" that each registered name starts with. Below 1 ours is faster:
        // 60 ns against 120 ns prints 0.50.
        std::printf("%-20s ours / reference = %.2f\n", name.c_str() + 3, pair.at("Ours") / pair.at("Ref"));
      }
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
