// The Notes API stand-in against bare SQLite on the same files:
//  - address lookups: `FullName = "..."` compiled and searched through the API
//    in an address book of 100,000 Person documents, against the one indexed
//    query that answers it;
//  - marking 10,000 unread documents read through an unread table (get, copy,
//    delete IDs, store), against deleting the same marks with one prepared
//    statement in one transaction.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/notesapi/fixture.h"
#include "platform/notesapi/notesapi.h"
#include "platform/notesapi/values.h"
#include "platform/os/tempfiles.h"
#include "platform/text/utf.h"

using namespace parvane::notesapi;

namespace {

constexpr int kPersons = 100000;
// Lookups in one iteration; the per-operation counter multiplies the iterations by this number.
constexpr int kLookups = 1000;
constexpr int kMails = 10000;
// The user whose unread marks are set and cleared; both the API and the bare SQLite benchmark must
// use this same name to work on the same marks.
const std::string kUser = "CN=Taro Yamada/O=Acme";

// The short form of the name, such as "Person 5/Acme". It is the text the lookups search for, so
// it must stay equal to what the Data constructor stores.
std::string personName(int i) { return "Person " + std::to_string(i) + "/Acme"; }

// Owns the temporary data folder, the two databases in it and the open API handles. The databases
// are filled through the fixture first and only then opened through the API.
struct Data {
  std::string root;
  DBHANDLE names = NULLHANDLE;
  DBHANDLE mail = NULLHANDLE;
  std::vector<NOTEID> mailIds;

  Data() {
    root = parvane::os::createTempFolder("nsfbench");
    fixture::DataFolder folder(root);
    auto names = folder.createDatabase("names.nsf", u"Address Book");
    names.file().batch([&] {
      for (int i = 0; i < kPersons; ++i) {
        std::u16string cn = parvane::text::utf8ToUtf16(personName(i));
        // Each person gets two names, for number 5 "CN=Person 5/O=Acme" and "Person 5/Acme"; the
        // lookups ask for the second one.
        names.addPerson({{u"CN=" + cn.substr(0, cn.find(u'/')) + u"/O=Acme", cn}, u"", u"", u"p@acme.example", {}});
      }
    });
    auto mail = folder.createDatabase("mail.nsf", u"Mail");
    mail.file().batch([&] {
      for (int i = 0; i < kMails; ++i) {
        fixture::Mail m;
        m.subject = u"mail";
        // The IDs are kept because the unread benchmarks mark and clear exactly these documents.
        mailIds.push_back(mail.addMail(m));
      }
    });
    mail.markRead(parvane::text::utf8ToUtf16(kUser), {});
    // An argument that starts with "=" tells the Notes API which ini file to use, here the one in
    // the temporary folder.
    std::string arg = "=" + folder.iniPath();
    char* argv[] = {const_cast<char*>("bench"), arg.data()};
    // The library must be initialized before a database can be opened, and || stops at the first
    // call that fails. this-> is needed because the local fixture databases hide the members of
    // the same names.
    if (NotesInitExtended(2, argv) != NOERROR || NSFDbOpen("names.nsf", &this->names) != NOERROR ||
        NSFDbOpen("mail.nsf", &this->mail) != NOERROR)
      throw std::runtime_error("cannot open the benchmark databases");
  }
  // Works backwards: the handles are closed while the API is still running, then the API is shut
  // down, and the files are deleted last.
  ~Data() {
    NSFDbClose(names);
    NSFDbClose(mail);
    NotesTerm();
    std::filesystem::remove_all(root);
  }
};

// Created on the first call, which main makes before the benchmarks, so building the databases is
// not timed.
Data& data() {
  static Data d;
  return d;
}

// Called by NSFSearch with the counter as its context; counts only entries flagged as matching the
// formula. Returning NOERROR lets the search go on.
STATUS countMatch(void* context, const SEARCH_MATCH* match, const void*) {
  if (match->SERetFlags & SE_FMATCH) ++*static_cast<int*>(context);
  return NOERROR;
}

void BM_Lookup_Api(benchmark::State& state) {
  Data& d = data();
  int found = 0;
  for (auto _ : state) {
    for (int i = 0; i < kLookups; ++i) {
      // Steps of 97 spread the lookups over the address book. The largest index is 999 * 97 =
      // 96,903, below kPersons, so all 1,000 names are different and exist.
      std::string formula = "FullName = \"" + personName((i * 97) % kPersons) + "\"";
      FORMULAHANDLE f = NULLHANDLE;
      NSFFormulaCompile(nullptr, 0, formula.data(), static_cast<WORD>(formula.size()), &f, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr);
      NSFSearch(d.names, f, nullptr, SEARCH_SUMMARY, NOTE_CLASS_DOCUMENT, nullptr, countMatch, &found, nullptr);
      // The compiled formula belongs to the caller and is freed after each search, otherwise one
      // would be left behind for each lookup.
      OSMemFree(f);
    }
  }
  // found adds up over all iterations and each name belongs to one document, so the total must be
  // exactly iterations times kLookups.
  if (found != static_cast<int>(state.iterations()) * kLookups) state.SkipWithError("a lookup found nothing");
  // As an inverted rate the counter becomes seconds per operation: 1,000 lookups in 0.02 s give
  // 0.00002. The reporter turns this into 20 us.
  state.counters["per_op_us"] = benchmark::Counter(static_cast<double>(state.iterations()) * kLookups,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Lookup_BareSqlite(benchmark::State& state) {
  Data& d = data();
  sqlite3* db = nullptr;
  // A second, read-only connection to the file that the API also has open; data() above makes sure
  // that it exists.
  sqlite3_open_v2((d.root + "/names.nsf").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT DISTINCT note_id FROM text_index WHERE name = ? AND value = ?", -1, &st, nullptr);
  std::vector<std::string> keys;
  // The same names as in the API benchmark, turned into stored keys before the loop, so that only
  // the queries are timed. The strings also have to outlive the steps, since they are bound
  // without a copy.
  for (int i = 0; i < kLookups; ++i) keys.push_back(textKey(personName((i * 97) % kPersons)));
  std::string item = textKey("FullName");
  int found = 0;
  for (auto _ : state) {
    for (const std::string& key : keys) {
      sqlite3_bind_text(st, 1, item.data(), static_cast<int>(item.size()), SQLITE_STATIC);
      sqlite3_bind_text(st, 2, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
      while (sqlite3_step(st) == SQLITE_ROW) ++found;
      // Makes the statement ready for the next key once its rows have been read.
      sqlite3_reset(st);
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  if (found != static_cast<int>(state.iterations()) * kLookups) state.SkipWithError("a lookup found nothing");
  state.counters["per_op_us"] = benchmark::Counter(static_cast<double>(state.iterations()) * kLookups,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Puts all mails back on the user's unread list, so that each pass of both benchmarks has the full
// set of marks to remove.
void markAllUnread(Data& d) {
  DHANDLE table = NULLHANDLE, original = NULLHANDLE;
  NSFDbGetUnreadNoteTable(d.mail, kUser.data(), static_cast<WORD>(kUser.size()), 1, &table);
  // The API stores the difference between the original and the changed table, so the copy must be
  // taken before the first insert.
  IDTableCopy(table, &original);
  for (NOTEID id : d.mailIds) IDInsert(table, id, nullptr);
  NSFDbSetUnreadNoteTable(d.mail, kUser.data(), static_cast<WORD>(kUser.size()), 0, original, table);
  IDDestroyTable(table);
  IDDestroyTable(original);
}

void BM_MarkRead_Api(benchmark::State& state) {
  Data& d = data();
  for (auto _ : state) {
    // Restoring the marks is preparation and stays outside the measured time.
    state.PauseTiming();
    markAllUnread(d);
    state.ResumeTiming();
    DHANDLE table = NULLHANDLE, original = NULLHANDLE;
    NSFDbGetUnreadNoteTable(d.mail, kUser.data(), static_cast<WORD>(kUser.size()), 1, &table);
    // Brings the table up to date before it is copied, so that the copy differs from the edited
    // table only by the deletions below.
    NSFDbUpdateUnread(d.mail, table);
    IDTableCopy(table, &original);
    for (NOTEID id : d.mailIds) IDDelete(table, id, nullptr);
    NSFDbSetUnreadNoteTable(d.mail, kUser.data(), static_cast<WORD>(kUser.size()), 0, original, table);
    // The edited table must be empty after all mail IDs are deleted; anything left means that a
    // document was missed.
    if (IDEntries(table) != 0) state.SkipWithError("documents left unread");
    // Both tables belong to the caller and are freed in each pass.
    IDDestroyTable(table);
    IDDestroyTable(original);
  }
  state.counters["per_op_us"] = benchmark::Counter(static_cast<double>(state.iterations()) * kMails,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_MarkRead_BareSqlite(benchmark::State& state) {
  Data& d = data();
  sqlite3* db = nullptr;
  sqlite3_open_v2((d.root + "/mail.nsf").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  // The API keeps its own connection to the same file, so a lock held there is waited for, up to 5
  // seconds, instead of failing at once.
  sqlite3_busy_timeout(db, 5000);
  std::string user = textKey(kUser);
  for (auto _ : state) {
    state.PauseTiming();
    markAllUnread(d);
    state.ResumeTiming();
    // Takes the write lock at the start rather than at the first DELETE. The single transaction
    // means one commit for all 10,000 marks.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    // Prepared within the timed part, once per pass, and then reused for all IDs.
    sqlite3_prepare_v2(db, "DELETE FROM unread WHERE user = ? AND note_id = ?", -1, &st, nullptr);
    for (NOTEID id : d.mailIds) {
      sqlite3_bind_blob(st, 1, user.data(), static_cast<int>(user.size()), SQLITE_STATIC);
      sqlite3_bind_int64(st, 2, id);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_close(db);
  state.counters["per_op_us"] = benchmark::Counter(static_cast<double>(state.iterations()) * kMails,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// MinTime adds "/min_time:1.000" to the benchmark's name, and Finalize() looks the results up by
// that full name. Change both together, or the comparison lines disappear.
BENCHMARK(BM_Lookup_Api)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Lookup_BareSqlite)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_MarkRead_Api)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_MarkRead_BareSqlite)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Prints the time per operation of both sides and their ratio.
class PerOperationReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      auto it = r.counters.find("per_op_us");
      // The counter arrives in seconds per operation and is kept in microseconds; a later run of
      // the same name replaces the earlier one.
      if (it != r.counters.end()) perOp_[r.benchmark_name()] = it->second.value * 1e6;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    compare("address lookup", "BM_Lookup_Api/min_time:1.000", "BM_Lookup_BareSqlite/min_time:1.000");
    compare("mark read", "BM_MarkRead_Api/min_time:1.000", "BM_MarkRead_BareSqlite/min_time:1.000");
  }

 private:
  void compare(const char* what, const std::string& api, const std::string& bare) {
    // Prints nothing if either side was filtered out. The test also comes before operator[], which
    // would add a missing name with a time of 0.
    if (!perOp_.count(api) || !perOp_.count(bare)) return;
    // The factor is the API's time divided by SQLite's: 30 us against 10 us prints 3.0x, so above
    // 1 the API is slower.
    std::printf("%s: API %.2f us, bare SQLite %.2f us per operation (%.1fx)\n", what, perOp_[api], perOp_[bare],
                perOp_[api] / perOp_[bare]);
  }
  std::map<std::string, double> perOp_;
};

}  // namespace

int main(int argc, char** argv) {
  std::printf("building %d Person documents and %d mails...\n", kPersons, kMails);
  // Builds the databases now, whatever benchmarks are selected, so that the first one does not pay
  // for it.
  data();
  benchmark::Initialize(&argc, argv);
  PerOperationReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
