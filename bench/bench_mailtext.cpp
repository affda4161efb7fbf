// Mail text throughput, ours against the usual tools in one run:
// - Base64 of a 64 MiB file: an attachment read into its Base64 lines (the
//   encoding list, and the part's body of wide lines as attachments are built)
//   against coreutils `base64 -w76` writing to /dev/null (a process per pass;
//   its start costs about a millisecond of the time).
// - Shift_JIS (CP932) to ISO-2022-JP of 50 MiB of Japanese text: the body-line
//   conversion and TPzConv.SjisToJis against glibc iconv.
// The outputs are compared before anything is timed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <iconv.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>

#include "mailtext/encodinglist.h"
#include "mailtext/mimepart.h"
#include "mailtext/mimetext.h"
#include "mailtext/pzconv.h"
#include "platform/classlib/stream.h"
#include "platform/os/tempfiles.h"
#include "platform/text/utf.h"

// POSIX has the program declare this variable itself. It stands outside the unnamed namespace so
// that it names the C library's environment and not a new variable of this file.
extern char** environ;

namespace {

using namespace parvane::mailtext;

// 64 << 20 is 67,108,864 bytes, a multiple of 8, so the fill loop leaves no zero tail. It is not a
// multiple of 3, so the encoded text ends in padding and the comparison covers that case too.
constexpr size_t kFileBytes = 64u << 20;
// A lower bound: the text ends with the first fragment that reaches 52,428,800 bytes, so the
// benchmarks count japaneseText().size() instead of this constant.
constexpr size_t kTextBytes = 50u << 20;

// ---- Base64 of a file --------------------------------------------------------

class AttachmentFile {
 public:
  // Fills the file eight bytes at a time from a generator with a fixed seed, so each run of the
  // program encodes the same bytes.
  AttachmentFile() {
    folder_ = parvane::os::createTempFolder("benchmime-");
    path_ = folder_ + "/attachment.bin";
    std::mt19937_64 rng(64);
    std::string data(kFileBytes, '\0');
    for (size_t i = 0; i + 8 <= data.size(); i += 8) {
      const uint64_t v = rng();
      std::memcpy(data.data() + i, &v, 8);
    }
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before anyone reads it.
    std::ofstream(path_, std::ios::binary) << data;
  }
  ~AttachmentFile() { std::filesystem::remove_all(folder_); }
  const std::string& path() const { return path_; }

 private:
  std::string folder_, path_;
};

// Creates the file on the first call and keeps it until the program exits, when the destructor
// removes the folder. main reaches it through base64Agrees() before the benchmarks run, so writing
// the 64 MiB is not timed.
const AttachmentFile& attachment() {
  static const AttachmentFile file;
  return file;
}

// Runs `base64 -w76 <file>` with its output sent to outPath; returns its exit status.
int runCoreutilsBase64(const std::string& file, const char* outPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Opens outPath as descriptor 1 in the child only; the benchmark's own standard output stays as
  // it is.
  posix_spawn_file_actions_addopen(&actions, 1, outPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const char* argv[] = {"base64", "-w76", file.c_str(), nullptr};
  pid_t pid = 0;
  // posix_spawnp looks for the program in PATH and returns an error number, 0 for success, rather
  // than setting errno. It does not change the argument strings, which is why the const can be
  // cast away.
  const int rc = posix_spawnp(&pid, "base64", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start base64");
  int status = 0;
  waitpid(pid, &status, 0);
  // This is the raw status from waitpid: 0 stands for a normal exit with code 0, while exit code 1
  // reads as 256. Callers should compare it with 0 or take it apart with the wait macros.
  return status;
}

// Builds a new list in each pass, so reading, encoding, storing the lines and freeing them all
// count towards the time.
void BM_Base64File_OursList(benchmark::State& state) {
  for (auto _ : state) {
    TBase64List list;
    list.LoadFromFile(parvane::text::utf8ToUtf16(attachment().path()));
    benchmark::DoNotOptimize(list.Count());
  }
  // The rate counts the bytes of the file, not the longer Base64 text, and the other Base64
  // benchmarks do the same; otherwise their rates could not be compared.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

// The same file loaded as the body of a new part, so the time includes building and freeing the
// body lines.
void BM_Base64File_OursPartBody(benchmark::State& state) {
  for (auto _ : state) {
    TMIMEPart part;
    part.LoadBase64File(parvane::text::utf8ToUtf16(attachment().path()));
    benchmark::DoNotOptimize(part.Body().Count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

// The encoder alone, streamed as coreutils does: the file read in chunks, lines
// of 80 characters with CR LF written to /dev/null.
void BM_Base64File_OursStream(benchmark::State& state) {
  // Opened once outside the loop, so that a pass pays for reading, encoding and writing but not
  // for opening the device.
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  for (auto _ : state) {
    parvane::classlib::TFileStream file(attachment().path(), parvane::classlib::fmOpenRead);
    std::string out;
    out.reserve(1 << 20);
    TBase64List::EncodeStream(file, [&](std::string_view line) {
      out += line;
      out += "\r\n";
      // Flushes 128 bytes before the reserved 1 MiB is full. A line takes 80 + 2 = 82 bytes, so a
      // buffer just under the limit, 1,048,447 bytes, grows to 1,048,529 at most and never
      // reallocates. Longer lines would need a wider margin.
      if (out.size() >= (1 << 20) - 128) {
        if (write(devNull, out.data(), out.size()) < 0) state.SkipWithError("write failed");
        out.clear();
      }
    });
    // Writes what is left after the last full buffer; without it the end of the file would be
    // encoded but not written.
    if (write(devNull, out.data(), out.size()) < 0) state.SkipWithError("write failed");
  }
  close(devNull);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

void BM_Base64File_Coreutils(benchmark::State& state) {
  for (auto _ : state) {
    if (runCoreutilsBase64(attachment().path(), "/dev/null") != 0) state.SkipWithError("base64 failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

// The same bytes must come out of both (line lengths apart: 80 and 76).
bool base64Agrees() {
  // The reference output goes beside the attachment, in the temporary folder, and is removed once
  // it has been read into memory.
  const std::string outPath = attachment().path() + ".b64";
  if (runCoreutilsBase64(attachment().path(), outPath.c_str()) != 0) return false;
  std::ifstream in(outPath, std::ios::binary);
  std::string theirs((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove(outPath);
  // Only line breaks are dropped, so the comparison covers each Base64 character, padding
  // included.
  std::erase(theirs, '\n');
  TBase64List list;
  list.LoadFromFile(parvane::text::utf8ToUtf16(attachment().path()));
  std::string ours;
  ours.reserve(theirs.size());
  for (int i = 0; i < list.Count(); ++i) {
    // Each line but the last must have exactly 80 characters, which is 60 bytes of input. The
    // file's 67,108,864 bytes give 1,118,481 such lines and 4 bytes over, hence a last line of 8
    // characters.
    if (i + 1 < list.Count() && list.Get(i).size() != 80) return false;
    ours += list.Get(i);
  }
  return ours == theirs;
}

// ---- CP932 to ISO-2022-JP ------------------------------------------------------

// Japanese mail text of characters that CP932 and the JIS mapping see alike:
// ASCII, hiragana, katakana, first-level kanji and common punctuation, in lines.
std::string makeJapaneseText() {
  // The fixed seed gives the same text in each run. Fragments are appended whole, so a two-byte
  // character is never cut, not even at the end of the text.
  std::mt19937 rng(2022);
  std::string out;
  // The loop can pass kTextBytes by at most one fragment, and the longest is well under 256 bytes,
  // so the string does not reallocate.
  out.reserve(kTextBytes + 256);
  const std::string ascii = "Meeting at 10:00, room 3B (see http://example.com/a). ";
  const unsigned char punctuation[][2] = {{0x81, 0x41}, {0x81, 0x42}, {0x81, 0x75}, {0x81, 0x76}, {0x81, 0x40}};
  while (out.size() < kTextBytes) {
    switch (rng() % 6) {
      // Takes at least the first 8 characters and at most all but the last one.
      case 0: out += ascii.substr(0, 8 + rng() % (ascii.size() - 8)); break;
      case 1:  // hiragana
        for (int i = 0, n = 4 + rng() % 20; i < n; ++i) {
          out.push_back('\x82');
          // The trail byte runs from 0x9F to 0x9F + 82 = 0xF1, the 83 hiragana under lead byte
          // 0x82.
          out.push_back(static_cast<char>(0x9F + rng() % 83));
        }
        break;
      case 2:  // katakana
        for (int i = 0, n = 2 + rng() % 10; i < n; ++i) {
          out.push_back('\x83');
          // The 63 values 0x40 to 0x7E stop just before 0x7F, which is not a valid trail byte in
          // Shift_JIS.
          out.push_back(static_cast<char>(0x40 + rng() % 0x3F));
        }
        break;
      case 3:  // first-level kanji
        for (int i = 0, n = 2 + rng() % 12; i < n; ++i) {
          // Lead bytes 0x89 to 0x96 with trail bytes 0x9F to 0xFC lie inside the first level and
          // are all assigned, so neither converter meets an undefined character.
          out.push_back(static_cast<char>(0x89 + rng() % 0x0E));
          out.push_back(static_cast<char>(0x9F + rng() % 0x5E));
        }
        break;
      case 4: {
        const auto* p = punctuation[rng() % std::size(punctuation)];
        out.push_back(static_cast<char>(p[0]));
        out.push_back(static_cast<char>(p[1]));
        break;
      }
      default: out += "\r\n"; break;
    }
  }
  return out;
}

// Built on the first call, which main makes before any benchmark starts, and shared by the check
// and the three conversion benchmarks.
const std::string& japaneseText() {
  static const std::string text = makeJapaneseText();
  return text;
}

// Converts the whole text in one iconv call. Opening the descriptor and allocating the output
// belong to the function, so BM_SjisToJis_Iconv times them as well.
std::string iconvToJis(const std::string& sjis) {
  iconv_t cd = iconv_open("ISO-2022-JP", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
  // Leaves room for the escape sequences on top of the characters. If the room ran out, iconv
  // would return -1 and the function would throw rather than return a cut text.
  std::string out(sjis.size() * 2 + 16, '\0');
  char* ip = const_cast<char*>(sjis.data());
  char* op = out.data();
  size_t il = sjis.size(), ol = out.size();
  const size_t r = iconv(cd, &ip, &il, &op, &ol);
  // A call without input returns the encoder to its initial state. If the text ends in two-byte
  // characters, this writes the escape back to ASCII that the other converters' output is compared
  // with.
  if (r != static_cast<size_t>(-1)) iconv(cd, nullptr, nullptr, &op, &ol);  // the closing escape
  iconv_close(cd);
  // Checked after iconv_close, so the descriptor is released on failure too.
  if (r == static_cast<size_t>(-1)) throw std::runtime_error("iconv failed");
  // iconv counts ol down as it writes, so what remains in it is the unused tail to cut off.
  out.resize(out.size() - ol);
  return out;
}

void BM_SjisToJis_OursBody(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(SjisToIso2022jp(japaneseText()));
  // Counts the bytes of CP932 input; all three conversions use this measure.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * japaneseText().size()));
}

void BM_SjisToJis_OursPzConv(benchmark::State& state) {
  const TPzConv conv;
  for (auto _ : state) benchmark::DoNotOptimize(conv.SjisToJis(japaneseText()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * japaneseText().size()));
}

void BM_SjisToJis_Iconv(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(iconvToJis(japaneseText()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * japaneseText().size()));
}

// The body conversion closes its runs with ESC ( J, iconv with ESC ( B.
bool jisAgrees() {
  const std::string theirs = iconvToJis(japaneseText());
  if (TPzConv().SjisToJis(japaneseText()) != theirs) return false;
  std::string ours = SjisToIso2022jp(japaneseText());
  // Both sequences are three bytes long, so changing the last byte in place keeps the offsets, and
  // the search can go on right behind it.
  for (size_t at = ours.find("\x1B(J"); at != std::string::npos; at = ours.find("\x1B(J", at + 3)) ours[at + 2] = 'B';
  return ours == theirs;
}

// Wall-clock time is needed because coreutils works in a child process, whose CPU time would not
// show in this one. The other benchmarks use it too, so that the ratios compare like with like.
BENCHMARK(BM_Base64File_OursList)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Base64File_OursPartBody)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Base64File_OursStream)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Base64File_Coreutils)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_SjisToJis_OursBody)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_SjisToJis_OursPzConv)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_SjisToJis_Iconv)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// Prints, after the runs, how many times the reference's time each of ours takes.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Stores one time for each benchmark, a later run replacing an earlier one. With repetitions the
  // median is reported after the single runs and so is the value that remains.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // With --benchmark_repetitions the median stands for the benchmark.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      const std::string name = r.benchmark_name();
      // The library appends settings such as the minimum time to the name, so everything from the
      // first slash is cut and ratio() can look up the bare function name.
      times_[name.substr(0, name.find('/'))] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    ratio("Base64 of 64 MiB, encoding list", "BM_Base64File_OursList", "BM_Base64File_Coreutils", "base64 -w76");
    ratio("Base64 of 64 MiB, part body (wide lines)", "BM_Base64File_OursPartBody", "BM_Base64File_Coreutils",
          "base64 -w76");
    ratio("Base64 of 64 MiB, encoder streamed to /dev/null", "BM_Base64File_OursStream", "BM_Base64File_Coreutils",
          "base64 -w76");
    ratio("CP932 -> ISO-2022-JP of 50 MiB, SjisToIso2022jp", "BM_SjisToJis_OursBody", "BM_SjisToJis_Iconv", "iconv");
    ratio("CP932 -> ISO-2022-JP of 50 MiB, TPzConv.SjisToJis", "BM_SjisToJis_OursPzConv", "BM_SjisToJis_Iconv",
          "iconv");
  }

 private:
  void ratio(const char* what, const std::string& ours, const std::string& theirs, const char* name) {
    const auto o = times_.find(ours), t = times_.find(theirs);
    // A benchmark left out by --benchmark_filter has no entry, and its line is simply not printed.
    if (o == times_.end() || t == times_.end() || o->second <= 0) return;
    // Divides the reference's time by ours, so above 1 means ours is faster: 100 ms against our 50
    // ms prints 2.00x.
    std::printf("%s: ours is %.2fx the speed of %s\n", what, t->second / o->second, name);
  }
  std::map<std::string, double> times_;
};

}  // namespace

// Both comparisons come before the library reads its options, so they run whatever filter is
// given, and a mismatch ends the program with status 1 before anything is timed. They also build
// the shared file and text.
int main(int argc, char** argv) {
  std::printf("attachment: %zu bytes; Japanese text: %zu bytes CP932\n", kFileBytes, japaneseText().size());
  if (!base64Agrees()) {
    std::fprintf(stderr, "Base64 outputs disagree\n");
    return 1;
  }
  if (!jisAgrees()) {
    std::fprintf(stderr, "ISO-2022-JP outputs disagree\n");
    return 1;
  }
  std::printf("outputs agree with base64 and iconv\n");
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
