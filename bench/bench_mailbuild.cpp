// The mail text of the forwarding engine against the usual tools, each pair
// in one run:
// - mails of 4 KB of Japanese text with one 100 KB attachment, built and
//   stored as eml on tmpfs, against a Python script that builds the same
//   structure with email.message.EmailMessage and writes it;
// - one document with a 64 MiB attachment forwarded to eml, against
//   coreutils `base64 -w76` of the same file written to tmpfs.
// The engine runs in-process with the real rooms (the run alone is timed);
// the mailboxes are made once, outside the timed region, and made unread
// again between runs. PARVANE_BENCH_MAILS sets the mails per run (default
// 2,000; the figure of record uses 10,000).
#include <cstring>
#include <random>

#include "forwarderbench.h"
#include "platform/text/cp932.h"

namespace {

using namespace parvane;
using namespace parvane::bench;

const int kMails = CountFromEnvironment("PARVANE_BENCH_MAILS", 2000);
constexpr std::size_t kAttachmentBytes = 100 * 1024;
constexpr std::size_t kLargeAttachmentBytes = 64u << 20;

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; i += 8) {
    const uint64_t v = rng();
    std::memcpy(data.data() + i, &v, std::min<std::size_t>(8, size - i));
  }
  return data;
}

// About 4 KB (in CP932) of Japanese text in lines of some 36 characters:
// hiragana, katakana, first-level kanji, punctuation and a little ASCII.
std::vector<std::u16string> JapaneseLines() {
  std::mt19937 rng(4096);
  std::vector<std::u16string> lines;
  std::size_t bytes = 0;
  while (bytes < 4096) {
    std::u16string line;
    while (line.size() < 36) {
      switch (rng() % 5) {
        case 0: line.push_back(static_cast<char16_t>(u'\u3042' + rng() % 80)); break;  // hiragana
        case 1: line.push_back(static_cast<char16_t>(u'\u30A2' + rng() % 80)); break;  // katakana
        case 2: line.push_back(static_cast<char16_t>(u'\u4E00' + rng() % 2000)); break;  // kanji
        case 3: line.push_back(rng() % 2 ? u'\u3001' : u'\u3002'); break;
        default: line += u"ABC 123"; break;
      }
    }
    bytes += text::utf16ToCp932(line).size() + 2;
    lines.push_back(std::move(line));
  }
  return lines;
}

// A run folder with `count` documents of the model mail.
class Mailbox {
 public:
  // Every stored mail must be at least `minimumBytes` long (its attachment
  // in Base64), or the run did not do the work being timed.
  Mailbox(const std::string& name, const notesapi::fixture::Mail& model, int count, std::size_t minimumBytes)
      : folder_(name), minimumBytes_(minimumBytes) {
    ids_ = notesapi::fixture::addNumberedMails(folder_.Mailbox(), model, count);
  }
  RunFolder& Folder() { return folder_; }

  Timing TimedRun() {
    folder_.Reset(ids_);
    forwarder::RunStatus status{};
    const Timing t = TimeInProcess([&] { status = folder_.RunEngine(); });
    if (status != forwarder::RunStatus::Normal) throw std::runtime_error("the forwarding run did not end normally");
    const auto stored = folder_.StoredFiles();
    if (stored.size() != ids_.size()) throw std::runtime_error("mails are missing");
    for (const std::string& file : stored) {
      if (fs::file_size(file) < minimumBytes_) throw std::runtime_error("a mail lacks its attachment: " + file);
    }
    return t;
  }

 private:
  RunFolder folder_;
  std::size_t minimumBytes_;
  std::vector<NOTEID> ids_;
};

notesapi::fixture::Mail ModelMail(std::u16string subject, std::string attachment, const char* name) {
  notesapi::fixture::Mail m;
  m.from = u"hanako@example.com";
  m.sendTo = {u"taro@example.com"};
  m.subject = std::move(subject);
  m.body = JapaneseLines();
  m.posted = notesapi::fixture::timeDate(2024, 5, 10, 9, 30, 0);
  m.attachments = {notesapi::fixture::Attachment{name, std::move(attachment)}};
  return m;
}

// ---- Japanese mails with an attachment ------------------------------------------------

std::unique_ptr<Mailbox> gJapanese, gLarge;

Mailbox& Japanese() {
  if (!gJapanese) {
    gJapanese = std::make_unique<Mailbox>(
        "mailbuild", ModelMail(u"月次報告書の送付", RandomBytes(kAttachmentBytes, 100), "report.pdf"), kMails,
        kAttachmentBytes * 4 / 3);
  }
  return *gJapanese;
}

void BM_JapaneseWithAttachment_Ours(benchmark::State& state) {
  for (auto _ : state) Record(state, Japanese().TimedRun());
  state.SetItemsProcessed(state.iterations() * kMails);
}

// Our mail of document 1, kept for the reference to copy.
const std::string& Sample() {
  static const std::string kept = [] {
    Japanese().TimedRun();
    const std::string path = Japanese().Folder().Root() + "/sample.eml";
    fs::copy_file(Japanese().Folder().StoredFiles().front(), path, fs::copy_options::overwrite_existing);
    return path;
  }();
  return kept;
}

void BM_JapaneseWithAttachment_Python(benchmark::State& state) {
  const std::string out = Japanese().Folder().Root() + "/pystore";
  for (auto _ : state) {
    Japanese().Folder().ClearStore();  // tmpfs holds one run's mails at a time
    fs::remove_all(out);
    fs::create_directories(out);
    Record(state, RunPythonReference({std::string(PARVANE_BENCH_DIR) + "/ref_forward.py", "eml", Sample(),
                                      std::to_string(kMails), out}));
  }
  fs::remove_all(out);
  state.SetItemsProcessed(state.iterations() * kMails);
}

// ---- A 64 MiB attachment ----------------------------------------------------------------

Mailbox& Large() {
  if (!gLarge) {
    gLarge = std::make_unique<Mailbox>(
        "large", ModelMail(u"大きな添付ファイル", RandomBytes(kLargeAttachmentBytes, 64), "image.iso"), 1,
        kLargeAttachmentBytes * 4 / 3);
  }
  return *gLarge;
}

void BM_LargeAttachment_Ours(benchmark::State& state) {
  for (auto _ : state) Record(state, Large().TimedRun());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLargeAttachmentBytes));
}

void BM_LargeAttachment_Base64(benchmark::State& state) {
  const std::string file = Large().Folder().Root() + "/image.iso";
  if (!fs::exists(file)) std::ofstream(file, std::ios::binary) << RandomBytes(kLargeAttachmentBytes, 64);
  const std::string out = Large().Folder().Root() + "/image.b64";
  for (auto _ : state) {
    const ChildResult r = RunChild({"/bin/sh", "-c", "exec base64 -w76 '" + file + "' > '" + out + "'"});
    if (r.status != 0) return state.SkipWithError("base64 failed");
    Record(state, {r.seconds, r.cpu});
  }
  fs::remove(out);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLargeAttachmentBytes));
}

BENCHMARK(BM_JapaneseWithAttachment_Ours)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);
BENCHMARK(BM_JapaneseWithAttachment_Python)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);
BENCHMARK(BM_LargeAttachment_Ours)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);
BENCHMARK(BM_LargeAttachment_Base64)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
  std::printf("mails per run: %d (4 KB of Japanese text and a %zu KB attachment each); large attachment: %zu MiB\n",
              kMails, kAttachmentBytes / 1024, kLargeAttachmentBytes >> 20);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter({
      {"Japanese mails with a 100 KB attachment to eml, against Python's EmailMessage",
       "BM_JapaneseWithAttachment_Ours", "BM_JapaneseWithAttachment_Python", 5.0},
      {"a 64 MiB attachment forwarded to eml, against base64 -w76 of the file", "BM_LargeAttachment_Ours",
       "BM_LargeAttachment_Base64", 1.0},
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  gJapanese.reset();
  gLarge.reset();
  return 0;
}
