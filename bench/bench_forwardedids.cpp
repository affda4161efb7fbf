// The remembered check of the forwarding pass with 20,000 rows in the
// forwarded-document list: ours searches the unique index once per document;
// the reference is the filter scan ("ID = 'n'", FindFirst) that walks the rows
// for every document. Half the IDs searched are there, half are not. Also the
// end-of-run purge of rows older than the cut-off date, one walk over the
// table against finding and deleting the first match over and over.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "forwarder/forwardedids.h"
#include "memtable/datafiles.h"

namespace {

using parvane::classlib::Variant;
using parvane::memtable::TjexMemTable;

constexpr int kRows = 20000;

void Fill(TjexMemTable& table) {
  parvane::memtable::SetupRcvdIdTable(table);
  for (int i = 0; i < kRows; ++i) {
    table.AppendRecord({Variant(std::to_string(4 * i + 2306)), Variant(i % 10 < 5 ? "20240501" : "20240510")});
  }
}

std::string Probe(int n) { return std::to_string(2 * (n % (4 * kRows)) + 2306); }

void BM_RememberedCheck_Index(benchmark::State& state) {
  TjexMemTable table;
  Fill(table);
  parvane::forwarder::ForwardedIds ids(table, "/nonexistent");
  int n = 0, found = 0;
  for (auto _ : state) found += ids.Contains(Probe(n++));
  benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_RememberedCheck_Index);

void BM_RememberedCheck_FilterScanReference(benchmark::State& state) {
  TjexMemTable table;
  Fill(table);
  int n = 0, found = 0;
  for (auto _ : state) {
    table.First();
    table.SetFilterText("ID = '" + Probe(n++) + "'");
    found += table.FindFirst();
  }
  benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_RememberedCheck_FilterScanReference);

void BM_Purge_OneWalk(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    TjexMemTable table;
    Fill(table);
    parvane::forwarder::ForwardedIds ids(table, "/nonexistent");
    state.ResumeTiming();
    ids.PurgeBefore("20240506");
  }
}
BENCHMARK(BM_Purge_OneWalk)->Unit(benchmark::kMillisecond);

void BM_Purge_RestartReference(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    TjexMemTable table;
    Fill(table);
    state.ResumeTiming();
    table.SetFilterText("DATE < '20240506'");
    for (table.First(); table.FindFirst(); table.First()) table.Delete();
  }
}
BENCHMARK(BM_Purge_RestartReference)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
