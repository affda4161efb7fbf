// The forwarding engine against the usual tools, each pair in one run:
// - text-only documents forwarded to eml files on tmpfs, against a Python
//   script that builds and writes the same mails with the email package;
// - the same documents sent to postfix's smtp-sink, one connection per mail,
//   against smtp-source sending the same payload to the same sink (the
//   ceiling of that server) and against a Python email + smtplib script;
// - the remembered check (the forwarded-document list of 20,000 rows);
// - the peak memory of PARVANEMAIN over 10,000 documents and over 100;
// - one document with a body of 50 MB: PARVANEMAIN's peak memory above its
//   base and its time against coreutils base64 of the same bytes.
// The engine runs in-process with the real rooms (the engine alone is timed:
// no process start, no Notes session start); PARVANEMAIN runs as a process
// only for its peak memory. Documents are made once, outside the timed
// region, and made unread again between runs.
// PARVANE_BENCH_DOCUMENTS sets the documents per run (default 1000; SMTP
// runs take half).
#include <algorithm>
#include <random>

#include "forwarder/forwardedids.h"
#include "forwarderbench.h"
#include "platform/text/cp932.h"

namespace {

using namespace parvane;
using namespace parvane::bench;

const int kDocuments = CountFromEnvironment("PARVANE_BENCH_DOCUMENTS", 1000);
const int kSmtpDocuments = std::max(1, kDocuments / 2);

// The text of every document: a short Japanese business mail.
const std::vector<std::u16string> kBodyLines = {
    u"山田様",
    u"",
    u"いつもお世話になっております。佐藤です。",
    u"来週の打ち合わせの件でご連絡いたします。",
    u"日時は 5月14日(火) 10:00-11:00、場所は本社3階の会議室Bです。",
    u"資料は前日までにお送りします。ご確認のほどよろしくお願いいたします。",
    u"",
    u"議題:",
    u"  1. 新しい転送設定の確認",
    u"  2. 移行スケジュールについて",
    u"  3. その他",
    u"",
    u"何かございましたら、お気軽にお問い合わせください。",
    u"",
    u"--",
    u"佐藤 花子 (Hanako Sato)",
    u"hanako@example.com",
};
constexpr const char16_t* kSubject = u"打ち合わせのご連絡";

// The short business mail from `from` to Taro.
notesapi::fixture::Mail BusinessMail(std::u16string from) {
  notesapi::fixture::Mail m;
  m.from = std::move(from);
  m.sendTo = {kUser};
  m.subject = kSubject;
  m.body = kBodyLines;
  m.posted = notesapi::fixture::timeDate(2024, 5, 10, 9, 30, 0);
  return m;
}

// A run folder with `count` text-only documents from Hanako to Taro, both in
// the personal address book.
class TextMailbox {
 public:
  TextMailbox(const std::string& name, int count) : folder_(name) {
    auto names = notesapi::fixture::openDatabase(folder_.Data(), "names.nsf");
    for (const auto& [full, address] : {std::pair{u"CN=Hanako Sato/O=Acme", u"hanako@example.com"},
                                        std::pair{u"CN=Taro Yamada/O=Acme", u"taro@example.com"}}) {
      notesapi::fixture::Person p;
      p.fullNames = {full};
      p.internetAddress = address;
      names.addPerson(p);
    }
    ids_ = notesapi::fixture::addNumberedMails(folder_.Mailbox(), BusinessMail(u"CN=Hanako Sato/O=Acme"), count);
  }
  RunFolder& Folder() { return folder_; }
  const std::vector<NOTEID>& Ids() const { return ids_; }

  // One timed run; the reset before it is not timed.
  Timing TimedRun() {
    folder_.Reset(ids_);
    forwarder::RunStatus status{};
    const Timing t = TimeInProcess([&] { status = folder_.RunEngine(); });
    if (status != forwarder::RunStatus::Normal) throw std::runtime_error("the forwarding run did not end normally");
    return t;
  }

 private:
  RunFolder folder_;
  std::vector<NOTEID> ids_;
};

std::string BenchDir() { return PARVANE_BENCH_DIR; }

// ---- eml ---------------------------------------------------------------------------

// The mailboxes and the sink are made on first use and released by main
// before the program's statics (the Notes session among them) end.
std::unique_ptr<TextMailbox> gEmlMailbox, gSmtpMailbox;

TextMailbox& EmlMailbox() {
  if (!gEmlMailbox) gEmlMailbox = std::make_unique<TextMailbox>("eml", kDocuments);
  return *gEmlMailbox;
}

void BM_Eml_Ours(benchmark::State& state) {
  TextMailbox& box = EmlMailbox();
  for (auto _ : state) Record(state, box.TimedRun());
  if (static_cast<int>(box.Folder().StoredFiles().size()) != kDocuments) state.SkipWithError("mails missing");
  state.SetItemsProcessed(state.iterations() * kDocuments);
}

// A mail of ours for the references to copy: the first stored eml.
std::string SampleMail() {
  TextMailbox& box = EmlMailbox();
  box.TimedRun();
  return box.Folder().StoredFiles().front();
}

// Kept outside the run folder, which the runs clear.
const std::string& Sample() {
  static const std::string kept = [] {
    const std::string path = EmlMailbox().Folder().Root() + "/sample.eml";
    fs::copy_file(SampleMail(), path, fs::copy_options::overwrite_existing);
    return path;
  }();
  return kept;
}

void BM_Eml_Python(benchmark::State& state) {
  const std::string& sample = Sample();
  const std::string out = EmlMailbox().Folder().Root() + "/pystore";
  for (auto _ : state) {
    fs::remove_all(out);
    fs::create_directories(out);
    Record(state, RunPythonReference({BenchDir() + "/ref_forward.py", "eml", sample, std::to_string(kDocuments), out}));
  }
  fs::remove_all(out);
  state.SetItemsProcessed(state.iterations() * kDocuments);
}

// A copy of the sample for smtp-source, with LF line ends as it reads files.
const std::string& SampleForSmtpSource() {
  static const std::string path = [] {
    std::string text = ReadWhole(Sample());
    std::erase(text, '\r');
    const std::string out = Sample() + ".lf";
    std::ofstream(out, std::ios::binary) << text;
    return out;
  }();
  return path;
}

// ---- SMTP ---------------------------------------------------------------------------

// The SMTP benchmarks share one sink; nullptr when postfix's tools are missing.
struct SmtpPeer {
  std::string sbin = PostfixTools(PARVANE_POSTFIX_DIR);
  std::unique_ptr<SmtpSink> sink = sbin.empty() ? nullptr : std::make_unique<SmtpSink>(sbin);
};

std::unique_ptr<SmtpPeer> gPeer;

SmtpPeer& Peer() {
  if (!gPeer) gPeer = std::make_unique<SmtpPeer>();
  return *gPeer;
}

TextMailbox& SmtpMailbox() {
  if (gSmtpMailbox) return *gSmtpMailbox;
  gSmtpMailbox = std::make_unique<TextMailbox>("smtp", kSmtpDocuments);
  auto& s = gSmtpMailbox->Folder().Settings();
  s.MailBox = false;
  s.MailBoxPath.clear();
  s.Smtp = true;
  s.SmtpHost = "127.0.0.1";
  s.SmtpPort = std::to_string(Peer().sink ? Peer().sink->Port() : 25);
  return *gSmtpMailbox;
}

void BM_Smtp_Ours(benchmark::State& state) {
  if (!Peer().sink) return state.SkipWithError("smtp-sink is not available");
  TextMailbox& box = SmtpMailbox();
  for (auto _ : state) Record(state, box.TimedRun());
  state.SetItemsProcessed(state.iterations() * kSmtpDocuments);
}

void BM_Smtp_SmtpSource(benchmark::State& state) {
  if (!Peer().sink) return state.SkipWithError("smtp-sink is not available");
  const std::vector<std::string> argv{Peer().sbin + "/smtp-source", "-s", "1", "-m", std::to_string(kSmtpDocuments),
                                      "-F", SampleForSmtpSource(), "-f", "parvane@example.com", "-t",
                                      "taro@example.com", "127.0.0.1:" + std::to_string(Peer().sink->Port())};
  for (auto _ : state) {
    const ChildResult r = RunChild(argv, {PostfixLibraryPath(Peer().sbin)});
    if (r.status != 0) return state.SkipWithError("smtp-source failed");
    Record(state, {r.seconds, r.cpu});
  }
  state.SetItemsProcessed(state.iterations() * kSmtpDocuments);
}

void BM_Smtp_Python(benchmark::State& state) {
  if (!Peer().sink) return state.SkipWithError("smtp-sink is not available");
  for (auto _ : state) {
    Record(state, RunPythonReference({BenchDir() + "/ref_forward.py", "smtp", Sample(), std::to_string(kSmtpDocuments),
                                      "127.0.0.1", std::to_string(Peer().sink->Port())}));
  }
  state.SetItemsProcessed(state.iterations() * kSmtpDocuments);
}

// ---- The remembered check -------------------------------------------------------------

constexpr int kRememberedRows = 20000;

// Note IDs as a mailbox hands them out: multiples of 4.
std::string NoteIdText(int n) { return std::to_string(4 * n + 0x900); }

// The check alone: ForwardedIds over a table of 20,000 rows, asked for IDs
// that are there and IDs that are not, alternately.
void BM_RememberedCheck(benchmark::State& state) {
  const std::string folder = "/dev/shm/parvane-bench-ids-" + std::to_string(getpid());
  fs::create_directories(folder);
  memtable::TjexMemTable table;
  memtable::SetupRcvdIdTable(table);
  for (int n = 0; n < kRememberedRows; ++n) {
    table.AppendRecord({classlib::Variant(NoteIdText(n)), classlib::Variant(std::string("20240510"))});
  }
  forwarder::ForwardedIds ids(table, folder);
  std::vector<std::string> asked;
  std::mt19937 rng(20000);
  for (int i = 0; i < 4096; ++i) asked.push_back(NoteIdText(static_cast<int>(rng() % (2 * kRememberedRows))));
  std::size_t i = 0, found = 0;
  for (auto _ : state) {
    found += ids.Contains(asked[i++ & 4095]);
  }
  benchmark::DoNotOptimize(found);
  fs::remove_all(folder);
  // Google Benchmark's time column is the figure: nanoseconds per check.
}

// A whole pass whose documents were all forwarded before, with 20,000 rows in
// PARVANE.da3: the time per document of opening it, checking and skipping.
void BM_RememberedPass(benchmark::State& state) {
  TextMailbox& box = EmlMailbox();
  std::string da3 = "\"ID\",\"DATE\",\r\n";
  std::vector<std::string> rows;
  for (NOTEID id : box.Ids()) rows.push_back(std::to_string(id));
  for (int n = 0; static_cast<int>(rows.size()) < kRememberedRows; ++n) rows.push_back(NoteIdText(1000000 + n));
  for (const std::string& id : rows) da3 += "\"" + id + "\",\"20240510\",\r\n";
  // The same run over an empty unread table: what loading and saving the
  // table and starting the run cost, so the difference is the documents'.
  const auto timedRun = [&](bool unread) {
    box.Folder().Reset(box.Ids());
    if (!unread) box.Folder().Mailbox().markRead(kUser, box.Ids());
    std::ofstream(box.Folder().Program() + "/PARVANE.da3", std::ios::binary) << da3;
    const auto start = std::chrono::steady_clock::now();
    if (box.Folder().RunEngine() != forwarder::RunStatus::Normal) throw std::runtime_error("run failed");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  double perDocument = 0;
  for (auto _ : state) {
    const double all = timedRun(true);
    if (!box.Folder().StoredFiles().empty()) return state.SkipWithError("a remembered document was forwarded");
    perDocument += (all - timedRun(false)) / static_cast<double>(box.Ids().size());
    state.SetIterationTime(all);
  }
  state.counters["us_per_document"] = perDocument * 1e6 / static_cast<double>(state.iterations());
}

// ---- Peak memory ------------------------------------------------------------------------

// PARVANEMAIN as a process over a mailbox of `count` documents to eml: its
// peak resident set in KiB.
long PeakOfRun(int count) {
  TextMailbox box("memory" + std::to_string(count), count);
  box.Folder().Reset(box.Ids());
  const ChildResult r = RunChild({PARVANEMAIN_PATH, box.Folder().Data().iniPath()}, box.Folder().Environment());
  if (r.status != 0 || static_cast<int>(box.Folder().StoredFiles().size()) != count) {
    throw std::runtime_error("PARVANEMAIN did not forward the mailbox");
  }
  return r.peakKiB;
}

void BM_PeakMemory(benchmark::State& state) {
  long small = 0, large = 0;
  for (auto _ : state) {
    small = PeakOfRun(100);
    large = PeakOfRun(10000);
  }
  const double growth = static_cast<double>(large - small) / 1024.0;
  state.counters["peak_MiB_100"] = static_cast<double>(small) / 1024.0;
  state.counters["peak_MiB_10000"] = static_cast<double>(large) / 1024.0;
  std::printf("peak memory of PARVANEMAIN: %.1f MiB over 100 documents, %.1f MiB over 10,000: %.1f MiB more "
              "(aim <= 50 MB: %s)\n",
              static_cast<double>(small) / 1024.0, static_cast<double>(large) / 1024.0, growth,
              growth * 1.048576 <= 50.0 ? "met" : "MISSED");
}

// ---- A document of 50 MB ----------------------------------------------------------------

constexpr std::size_t kLargeBodyBytes = 50u << 20;

// PARVANEMAIN as a process over one document whose body is 50 MB of text
// (CP932: the business mail above, repeated), to eml: its peak resident set
// above that of a run over one short document, against the aim of at most
// four times the body's size; its time against coreutils base64 -w76 of the
// same bytes.
void BM_LargeBody(benchmark::State& state) {
  RunFolder base("bodybase");
  notesapi::fixture::Mail m = BusinessMail(u"hanako@example.com");
  const std::vector<NOTEID> baseIds = notesapi::fixture::addNumberedMails(base.Mailbox(), m, 1);

  RunFolder large("bodylarge");
  std::size_t bytes = 0;
  std::string cp932;
  m.body.clear();
  while (bytes < kLargeBodyBytes) {
    for (const std::u16string& line : kBodyLines) {
      const std::string b = text::utf16ToCp932(line);
      cp932 += b + "\r\n";
      bytes += b.size() + 2;
      m.body.push_back(line);
    }
  }
  const std::vector<NOTEID> largeIds = notesapi::fixture::addNumberedMails(large.Mailbox(), m, 1);
  const std::string bodyFile = large.Root() + "/body.txt";
  std::ofstream(bodyFile, std::ios::binary) << cp932;
  cp932.clear();
  cp932.shrink_to_fit();

  auto run = [](RunFolder& folder, const std::vector<NOTEID>& ids) {
    folder.Reset(ids);
    const ChildResult r = RunChild({PARVANEMAIN_PATH, folder.Data().iniPath()}, folder.Environment());
    if (r.status != 0 || folder.StoredFiles().size() != 1) throw std::runtime_error("PARVANEMAIN did not forward");
    return r;
  };
  ChildResult small, big, reference;
  for (auto _ : state) {
    small = run(base, baseIds);
    big = run(large, largeIds);
    if (fs::file_size(large.StoredFiles().front()) < kLargeBodyBytes) return state.SkipWithError("the body is missing");
    reference = RunChild({"/bin/sh", "-c", "exec base64 -w76 '" + bodyFile + "' > '" + bodyFile + ".b64'"});
    fs::remove(bodyFile + ".b64");
    if (reference.status != 0) return state.SkipWithError("base64 failed");
    state.SetIterationTime(big.seconds);
  }
  const double above = static_cast<double>(big.peakKiB - small.peakKiB) * 1024.0;
  const double times = above / static_cast<double>(bytes);
  state.counters["peak_MiB"] = static_cast<double>(big.peakKiB) / 1024.0;
  state.counters["base_MiB"] = static_cast<double>(small.peakKiB) / 1024.0;
  std::printf("a document of %.1f MB to eml: peak memory %.1f MiB above the base run's %.1f MiB = %.2fx the "
              "document (aim <= 4.00x: %s); %.2f s (CPU %.2f s) against base64 -w76's %.2f s (CPU %.2f s): "
              "%.3fx its speed\n",
              static_cast<double>(bytes) / 1e6, above / 1048576.0, static_cast<double>(small.peakKiB) / 1024.0,
              times, times <= 4.0 ? "met" : "MISSED", big.seconds, big.cpu, reference.seconds, reference.cpu,
              reference.seconds / big.seconds);
}

BENCHMARK(BM_Eml_Ours)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);
BENCHMARK(BM_Eml_Python)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);
BENCHMARK(BM_Smtp_Ours)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);
BENCHMARK(BM_Smtp_SmtpSource)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);
BENCHMARK(BM_Smtp_Python)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);
BENCHMARK(BM_RememberedCheck)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_RememberedPass)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_PeakMemory)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_LargeBody)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  unsetenv("DISPLAY");  // PARVANEMAIN runs headless, as from cron
  std::printf("documents per run: %d (SMTP: %d)\n", kDocuments, kSmtpDocuments);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter({
      {"text-only documents to eml on tmpfs, against Python email", "BM_Eml_Ours", "BM_Eml_Python", 4.0},
      {"text-only documents over SMTP to smtp-sink, against smtp-source (the ceiling)", "BM_Smtp_Ours",
       "BM_Smtp_SmtpSource", 0.7},
      {"text-only documents over SMTP to smtp-sink, against Python email + smtplib", "BM_Smtp_Ours",
       "BM_Smtp_Python", 2.5},
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  gEmlMailbox.reset();
  gSmtpMailbox.reset();
  gPeer.reset();
  return 0;
}
