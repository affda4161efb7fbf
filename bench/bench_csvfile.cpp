// CSV files of the address-conversion cache (a Notes name and an Internet
// address per row, sorted by the name): our table's load and save against an
// SQLite import of the same rows (in memory, one transaction, the same index
// on the name) and an SQLite export of them as CSV text.
//   Load   the CSV bytes read into an open table, index rebuilt at the end /
//          SQLite: the same lines split into fields, inserted with one
//          prepared statement, the index made, committed
//   Save   the table written as CSV bytes / SQLite: the rows selected in name
//          order and written as quoted CSV text
// The SQLite side splits lines with a bare loop that knows no escapes (the
// rows have none), which favours it. After the runs a table gives rows per
// second and the ratios with their aims (run with --benchmark_repetitions=5 on
// a busy machine: the medians are used).
// --fresh-memory: every load (ours and SQLite's) starts on memory the process
// has not touched yet: the kept record blocks and the heap's free memory go
// back to the system before it (not timed), as on a machine where memory is
// short and fresh pages are dear.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "memtable/datafiles.h"
#include "memtable/recordarena.h"

namespace {

using parvane::memtable::kDataFileSaveFlags;
using parvane::memtable::SetupAdrsTable;
using parvane::memtable::TjexMemTable;

// The bytes of a .da2-like file of n rows, in random name order.
const std::string& CsvBytes(int n) {
  static std::map<int, std::string> cache;
  std::string& bytes = cache[n];
  if (bytes.empty()) {
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(42));
    bytes = "\"ADRS\",\"INETADRS\",\r\n";
    char line[160];
    for (int i : order) {
      std::snprintf(line, sizeof line, "\"CN=User %07d/OU=Sales/O=Example\",\"user%07d@example.co.jp\",\r\n", i, i);
      bytes += line;
    }
  }
  return bytes;
}

bool gFreshMemory = false;

// With --fresh-memory: what the last load freed goes back to the system.
void ForgetFreedMemory() {
  if (!gFreshMemory) return;
  parvane::memtable::ReleaseKeptRecordBlocks();
  malloc_trim(0);
}

void LoadTable(TjexMemTable& table, const std::string& bytes) {
  parvane::classlib::TMemoryStream in;
  in.WriteBuffer(bytes);
  in.SetPosition(0);
  table.LoadCsvStream(in);
}

void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::abort();
  }
}

sqlite3* SqliteImport(const std::string& bytes) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  Check(sqlite3_exec(db, "CREATE TABLE adrs(ADRS TEXT, INETADRS TEXT); BEGIN", nullptr, nullptr, nullptr), db);
  sqlite3_stmt* insert = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO adrs VALUES(?, ?)", -1, &insert, nullptr), db);
  std::string_view rest(bytes);
  rest.remove_prefix(rest.find('\n') + 1);  // the header
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    int column = 0;
    for (std::size_t at = 0; column < 2 && at < line.size();) {
      const std::size_t open = line.find('"', at);
      if (open == std::string_view::npos) break;
      const std::size_t close = line.find('"', open + 1);
      sqlite3_bind_text(insert, ++column, line.data() + open + 1, static_cast<int>(close - open - 1), SQLITE_STATIC);
      at = close + 1;
    }
    Check(sqlite3_step(insert), db);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Check(sqlite3_exec(db, "CREATE INDEX byadrs ON adrs(ADRS); COMMIT", nullptr, nullptr, nullptr), db);
  return db;
}

void AppendQuoted(std::string& out, const unsigned char* text) {
  out += '"';
  for (const unsigned char* p = text; *p; ++p) {
    if (*p == '"') out += '"';
    out += static_cast<char>(*p);
  }
  out += '"';
}

std::string SqliteExport(sqlite3* db) {
  std::string out = "\"ADRS\",\"INETADRS\",\r\n";
  sqlite3_stmt* select = nullptr;
  Check(sqlite3_prepare_v2(db, "SELECT ADRS, INETADRS FROM adrs ORDER BY ADRS", -1, &select, nullptr), db);
  while (sqlite3_step(select) == SQLITE_ROW) {
    AppendQuoted(out, sqlite3_column_text(select, 0));
    out += ',';
    AppendQuoted(out, sqlite3_column_text(select, 1));
    out += ",\r\n";
  }
  sqlite3_finalize(select);
  return out;
}

void BM_Load_MemTable(benchmark::State& state) {
  const std::string& bytes = CsvBytes(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // The bytes are in memory for both sides: copying them into a stream is not timed.
    state.PauseTiming();
    parvane::classlib::TMemoryStream in;
    in.WriteBuffer(bytes);
    in.SetPosition(0);
    ForgetFreedMemory();
    state.ResumeTiming();
    auto table = std::make_unique<TjexMemTable>();
    SetupAdrsTable(*table);
    table->LoadCsvStream(in);
    if (table->RecordCount() != state.range(0)) state.SkipWithError("rows missing");
    state.PauseTiming();  // freeing the table is not part of the load
    table.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Load_SQLite(benchmark::State& state) {
  const std::string& bytes = CsvBytes(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    sqlite3* db = SqliteImport(bytes);
    state.PauseTiming();
    sqlite3_close(db);
    ForgetFreedMemory();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Save_MemTable(benchmark::State& state) {
  TjexMemTable table;
  SetupAdrsTable(table);
  LoadTable(table, CsvBytes(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    parvane::classlib::TMemoryStream out;
    table.SaveCsvStream(out, kDataFileSaveFlags);
    benchmark::DoNotOptimize(out.Size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Save_SQLite(benchmark::State& state) {
  sqlite3* db = SqliteImport(CsvBytes(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    std::string out = SqliteExport(db);
    benchmark::DoNotOptimize(out.size());
  }
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_Load_MemTable)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load_SQLite)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save_MemTable)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save_SQLite)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Keeps each run's CPU time per iteration so rows per second and the ratios
// can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With --benchmark_repetitions the median of the repetitions counts.
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const double seconds = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      if (run.run_type == Run::RT_Iteration && !medians_.count(run.run_name.str())) {
        times_[run.run_name.str()] = seconds;
      } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        times_[run.run_name.str()] = seconds;
        medians_.insert(run.run_name.str());
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    std::printf("\nRows per second (CPU time) and ratio ours / SQLite (below 1: ours is faster)%s\n",
                gFreshMemory ? ", every load on fresh memory" : "");
    std::printf("%-6s %10s %16s %16s %8s   %s\n", "op", "rows", "ours rows/s", "SQLite rows/s", "ratio", "aim");
    for (const char* op : {"Load", "Save"}) {
      for (int n : {100000, 1000000}) {
        const std::string suffix = "/" + std::to_string(n);
        const double ours = Find(std::string("BM_") + op + "_MemTable" + suffix);
        const double sqlite = Find(std::string("BM_") + op + "_SQLite" + suffix);
        if (ours <= 0 || sqlite <= 0) continue;
        std::printf("%-6s %10d %16.0f %16.0f %8.2f", op, n, n / ours, n / sqlite, ours / sqlite);
        // A load takes no more CPU time than SQLite's import.
        if (std::string(op) == "Load") std::printf("   <= 1.00: %s", ours / sqlite <= 1.0 ? "met" : "MISSED");
        std::printf("\n");
      }
    }
  }

 private:
  double Find(const std::string& name) const {
    auto it = times_.find(name);
    return it == times_.end() ? 0 : it->second;
  }
  std::map<std::string, double> times_;
  std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  // Our own switch, taken out before Google Benchmark reads the rest.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--fresh-memory") {
      gFreshMemory = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
