// The in-memory table against SQLite (in memory, indexed, one transaction) and
// std::map, on rows shaped like the address-conversion cache (a Notes name and
// an Internet address, both texts of up to 256 bytes):
//   Append   append + post of N rows into a unique index, keys in random order
//   Load     the same rows with the index rebuilt once at the end, as a file load does
//   Locate   one search for an existing key on the index
// After the runs a table gives each side's time per operation and the ratios.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "memtable/memtable.h"

namespace {

using parvane::classlib::TFieldType;
using parvane::classlib::Variant;
using parvane::memtable::TjexMemTable;

// One cache entry; adrs is the unique key in all three stores, and inet is the value that goes
// with it.
struct Row {
  std::string adrs, inet;
};

// Builds the rows for a size once and hands out the cached vector afterwards. The reference stays
// valid when other sizes are added, because a std::map does not move its elements.
const std::vector<Row>& Rows(int n) {
  static std::map<int, std::vector<Row>> cache;
  auto& rows = cache[n];
  if (rows.empty()) {
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) order[i] = i;
    // The fixed seed gives each store the same rows in the same random order, so the indexes are
    // not filled by ascending keys.
    std::shuffle(order.begin(), order.end(), std::mt19937(42));
    char adrs[64], inet[64];
    for (int i : order) {
      // The number is padded to seven digits, so all keys have the same length for the sizes used
      // here: number 42 gives "CN=User 0000042/OU=Sales/O=Example", 34 characters, well within the
      // buffer of 64.
      std::snprintf(adrs, sizeof adrs, "CN=User %07d/OU=Sales/O=Example", i);
      std::snprintf(inet, sizeof inet, "user%07d@example.co.jp", i);
      rows.push_back({adrs, inet});
    }
  }
  return rows;
}

// Keys to look for: existing ones in another random order.
std::vector<std::string> Probes(int n) {
  std::vector<std::string> probes;
  for (const Row& r : Rows(n)) probes.push_back(r.adrs);
  // Another seed than in Rows(), so that the searches do not follow the order of insertion.
  std::shuffle(probes.begin(), probes.end(), std::mt19937(7));
  // Cutting after the shuffle keeps a sample of the whole table rather than the rows added first.
  // With 1,000 rows all keys stay; from 10,000 rows on there are 4,096.
  probes.resize(std::min<std::size_t>(probes.size(), 4096));
  return probes;
}

// Returns an empty, open table. The fields and the unique index on ADRS are defined and the index
// is selected before Open().
std::unique_ptr<TjexMemTable> NewTable() {
  auto table = std::make_unique<TjexMemTable>();
  table->FieldDefs().Add("ADRS", TFieldType::ftString, 256);
  table->FieldDefs().Add("INETADRS", TFieldType::ftString, 256);
  table->IndexDefs().Add("BYADRS", "ADRS", parvane::classlib::ixUnique);
  table->SetIndexName("BYADRS");
  table->Open();
  return table;
}

// Adds the rows one by one through the dataset interface. The two fields are looked up by name
// once and serve for all rows, so the loop does not pay for the name search.
void AppendRows(TjexMemTable& table, const std::vector<Row>& rows) {
  parvane::classlib::TField* adrs = table.FieldByName("ADRS");
  parvane::classlib::TField* inet = table.FieldByName("INETADRS");
  for (const Row& r : rows) {
    table.Append();
    adrs->SetAsString(r.adrs);
    inet->SetAsString(r.inet);
    table.Post();
  }
}

// Fills a table with its indexes switched off, then switches them on, marks them dirty and
// rebuilds them in a single step. The order matters: the rebuild has to come after the last row,
// or the searches in BM_Locate_MemTable would run on an index without these rows.
std::unique_ptr<TjexMemTable> LoadedTable(int n) {
  auto table = NewTable();
  table->DisableControls();
  table->SetEnableIndexes(false);
  AppendRows(*table, Rows(n));
  table->SetEnableIndexes(true);
  table->Indexes().DirtyAllIndexes();
  table->RefreshIndexes();
  table->EnableControls();
  return table;
}

// --- SQLite

struct Sqlite {
  // Each object owns a private in-memory database that disappears when it is closed, so each
  // append pass starts empty.
  sqlite3* db = nullptr;
  Sqlite() {
    sqlite3_open(":memory:", &db);
    // UNIQUE makes SQLite keep an index on adrs, the counterpart of the memory table's unique
    // index; the lookups by adrs use it as well.
    sqlite3_exec(db, "CREATE TABLE t(adrs TEXT NOT NULL UNIQUE, inet TEXT)", nullptr, nullptr, nullptr);
  }
  ~Sqlite() { sqlite3_close(db); }
  void Insert(const std::vector<Row>& rows) {
    // One transaction around all rows; otherwise each INSERT would be a transaction of its own and
    // its overhead would dominate the time.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?1, ?2)", -1, &st, nullptr);
    for (const Row& r : rows) {
      // SQLITE_STATIC makes SQLite use the string without copying it. That holds here because rows
      // outlives every step.
      sqlite3_bind_text(st, 1, r.adrs.data(), static_cast<int>(r.adrs.size()), SQLITE_STATIC);
      sqlite3_bind_text(st, 2, r.inet.data(), static_cast<int>(r.inet.size()), SQLITE_STATIC);
      sqlite3_step(st);
      // A statement that has been stepped must be reset before new values can be bound to it.
      sqlite3_reset(st);
    }
    // The statement must be finalized before the destructor runs, since sqlite3_close refuses to
    // close a connection that still has open statements.
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
};

// --- the benchmarks

void BM_Append_MemTable(benchmark::State& state) {
  // Fetched before the loop, so generating the rows is not timed. Creating and destroying the
  // table is, as it is for SQLite and std::map below.
  const auto& rows = Rows(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto table = NewTable();
    AppendRows(*table, rows);
    benchmark::DoNotOptimize(table->RecordCount());
  }
  // One item is one row, so the reported rate is rows per second whatever the size.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Load_MemTable(benchmark::State& state) {
  for (auto _ : state) {
    // The whole load is timed: creating the table, appending with the indexes off, and the
    // rebuild.
    auto table = LoadedTable(static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(table->RecordCount());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Append_SQLite(benchmark::State& state) {
  const auto& rows = Rows(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Opening the database, creating its table and closing it again fall into the timed loop, like
    // NewTable() on our side.
    Sqlite sqlite;
    sqlite.Insert(rows);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Append_Map(benchmark::State& state) {
  const auto& rows = Rows(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::map<std::string, std::string> map;
    // emplace would skip a key already present, but the keys are all different, so the map ends up
    // with all the rows.
    for (const Row& r : rows) map.emplace(r.adrs, r.inet);
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Locate_MemTable(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // The table and the keys are prepared before the loop, so only the searches are timed.
  auto table = LoadedTable(n);
  const auto probes = Probes(n);
  std::size_t i = 0;
  for (auto _ : state) {
    // The counter wraps around the probe list, so any number of iterations works: with 4,096
    // probes, iteration 4,096 searches for the first key again. All the keys exist, so a miss is
    // reported as an error.
    const bool found = table->Locate("ADRS", Variant(probes[i++ % probes.size()]), 0);
    if (!found) state.SkipWithError("key not found");
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Locate_SQLite(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Sqlite sqlite;
  sqlite.Insert(Rows(n));
  const auto probes = Probes(n);
  sqlite3_stmt* st = nullptr;
  // Prepared once and reused, so an iteration pays for binding, searching and reading the value,
  // not for parsing SQL.
  sqlite3_prepare_v2(sqlite.db, "SELECT inet FROM t WHERE adrs = ?1", -1, &st, nullptr);
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& key = probes[i++ % probes.size()];
    sqlite3_bind_text(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    if (sqlite3_step(st) != SQLITE_ROW) state.SkipWithError("key not found");
    // The text has to be read before the reset, which makes the pointer returned by SQLite
    // invalid.
    benchmark::DoNotOptimize(sqlite3_column_text(st, 0));
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  state.SetItemsProcessed(state.iterations());
}

void BM_Locate_Map(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::map<std::string, std::string> map;
  for (const Row& r : Rows(n)) map.emplace(r.adrs, r.inet);
  const auto probes = Probes(n);
  std::size_t i = 0;
  for (auto _ : state) {
    // The same probes in the same order as for the other two stores.
    auto it = map.find(probes[i++ % probes.size()]);
    benchmark::DoNotOptimize(it);
  }
  state.SetItemsProcessed(state.iterations());
}

// Gives the sizes 1,000, 10,000, 100,000 and 1,000,000, and names such as
// "BM_Append_MemTable/1000". PrintRatios() rebuilds exactly these names, so another setting that
// adds to the name, or another range, must be matched there.
BENCHMARK(BM_Append_MemTable)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Append_SQLite)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Append_Map)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load_MemTable)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Locate_MemTable)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Locate_SQLite)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Locate_Map)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond);

// Keeps each run's time per operation so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Stores the CPU time per iteration in seconds: the adjusted time is in the run's own unit, and
  // dividing by the multiplier turns 5 ms into 5 / 1000 = 0.005. This makes milliseconds and
  // microseconds comparable.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Failed runs and aggregates are left out; with repetitions the last single run stays.
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      // CPU time: the machine may be shared, and both sides are measured alike.
      times_[run.benchmark_name()] = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Looks up the stored times by name, so it can only be called after the benchmarks have run.
  void PrintRatios() const {
    std::printf("\nRatios of CPU time, ours / the reference (below 1: ours is faster)\n");
    std::printf("%-10s %10s %14s %14s   %s\n", "operation", "rows", "vs SQLite", "vs std::map", "aim vs SQLite");
    for (const char* op : {"Append", "Locate"}) {
      for (int n = 1000; n <= 1000000; n *= 10) {
        const std::string suffix = "/" + std::to_string(n);
        const double ours = Find(std::string("BM_") + op + "_MemTable" + suffix);
        const double sqlite = Find(std::string("BM_") + op + "_SQLite" + suffix);
        const double map = Find(std::string("BM_") + op + "_Map" + suffix);
        // Without our own time there is nothing to compare and the row is dropped; if only a
        // reference is missing, its column shows 0.00.
        if (ours <= 0) continue;
        std::printf("%-10s %10d %14.2f %14.2f", op, n, sqlite > 0 ? ours / sqlite : 0.0, map > 0 ? ours / map : 0.0);
        // Appending 10^4 and 10^5 rows: at most twice SQLite's CPU time.
        if (std::string(op) == "Append" && n >= 10000 && n <= 100000 && sqlite > 0) {
          // At 10 ms for us and 4 ms for SQLite the ratio is 2.50 and the row ends in MISSED; at 8
          // ms it is exactly 2.00 and counts as met.
          std::printf("   <= 2.00: %s", ours / sqlite <= 2.0 ? "met" : "MISSED");
        }
        std::printf("\n");
      }
    }
    // The bulk load has no counterpart of its own in the other stores, so it is set against their
    // append times for the same rows.
    for (int n = 1000; n <= 1000000; n *= 10) {
      const std::string suffix = "/" + std::to_string(n);
      const double load = Find("BM_Load_MemTable" + suffix);
      const double sqlite = Find("BM_Append_SQLite" + suffix);
      const double map = Find("BM_Append_Map" + suffix);
      if (load <= 0 || (sqlite <= 0 && map <= 0)) continue;
      std::printf("%-10s %10d %14.2f %14.2f\n", "Load", n, sqlite > 0 ? load / sqlite : 0.0, map > 0 ? load / map : 0.0);
    }
  }

 private:
  // Returns 0 for a benchmark that did not run or failed; the callers test for this before
  // dividing.
  double Find(const std::string& name) const {
    auto it = times_.find(name);
    return it == times_.end() ? 0 : it->second;
  }
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Called here, after all runs are finished, so the table follows the library's complete output.
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
