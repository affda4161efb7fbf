// CP932 <-> UTF-16 throughput: our table-driven codec against glibc iconv on the
// same 32 MiB mixed Japanese/ASCII corpus, both directions, in one run.
// The corpus holds only characters both converters map alike (ASCII, half-width
// katakana, JIS X 0208 kana and kanji), so the outputs must agree byte for byte.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

#include "platform/text/cp932.h"

namespace {

constexpr size_t kCorpusBytes = 32u << 20;

// Pieces of four kinds are strung together at random from a fixed seed, each made of whole
// characters, so the corpus never ends in the middle of a two-byte one.
std::string makeCorpus() {
  std::mt19937 rng(932);
  std::string out;
  // The longest piece is 53 bytes of the ASCII phrase, and the last one starts below kCorpusBytes,
  // so 64 spare bytes are enough to avoid a reallocation.
  out.reserve(kCorpusBytes + 64);
  const std::string ascii = "The forwarder sent mail to user@example.com at 12:34. ";
  while (out.size() < kCorpusBytes) {
    switch (rng() % 4) {
      case 0:  // an ASCII phrase
        out += ascii.substr(0, 10 + rng() % (ascii.size() - 10));
        break;
      case 1:  // hiragana
        for (int i = 0, n = 5 + rng() % 20; i < n; ++i) {
          out.push_back('\x82');
          // Second bytes run from 0x9F to 0xF1, the 83 hiragana that follow lead byte 0x82.
          out.push_back(static_cast<char>(0x9F + rng() % 83));
        }
        break;
      case 2:  // kanji of the first level
        for (int i = 0, n = 3 + rng() % 15; i < n; ++i) {
          // Lead bytes 0x89 to 0x96 with second bytes 0x40 to 0x7E, stopping before 0x7F, which is
          // no valid second byte. These second bytes overlap ASCII, so a decoder has to go by the
          // lead byte.
          out.push_back(static_cast<char>(0x89 + rng() % 0x0E));
          out.push_back(static_cast<char>(0x40 + rng() % 0x3F));
        }
        break;
      default:  // half-width katakana and punctuation
        // 0xA1 to 0xDF, the whole single-byte katakana range.
        for (int i = 0, n = 2 + rng() % 8; i < n; ++i) out.push_back(static_cast<char>(0xA1 + rng() % 63));
        out += "\r\n";
        break;
    }
  }
  return out;
}

const std::string& corpus() {
  static const std::string c = makeCorpus();
  return c;
}

// Made by our own decoder, then used as input for both encoders. main compares it with iconv's
// result before anything is timed.
const std::u16string& wideCorpus() {
  static const std::u16string w = parvane::text::cp932ToUtf16(corpus());
  return w;
}

// outBytes must be an upper bound for the result: iconv reports a full output buffer as an error,
// which is thrown here like invalid input.
std::string iconvConvert(const char* to, const char* from, const char* in, size_t inBytes, size_t outBytes) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
  std::string out(outBytes, '\0');
  char* ip = const_cast<char*>(in);
  char* op = out.data();
  size_t il = inBytes, ol = outBytes;
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) {
    iconv_close(cd);
    throw std::runtime_error("iconv failed");
  }
  iconv_close(cd);
  // iconv counts ol down as it writes, so the difference is the number of bytes produced.
  out.resize(outBytes - ol);
  return out;
}

std::u16string iconvDecode(const std::string& in) {
  // Twice the input is enough: a single-byte character becomes one 2-byte unit, and a two-byte
  // character of the corpus also becomes one. Naming the byte order keeps iconv from writing a
  // byte order mark, which would break the comparison; the memcpy relies on a little-endian
  // machine.
  std::string bytes = iconvConvert("UTF-16LE", "CP932", in.data(), in.size(), in.size() * 2);
  std::u16string out(bytes.size() / 2, u'\0');
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

std::string iconvEncode(const std::u16string& in) {
  // A UTF-16 unit gives at most two CP932 bytes, so the input's byte count is also enough for the
  // output.
  return iconvConvert("CP932", "UTF-16LE", reinterpret_cast<const char*>(in.data()), in.size() * 2, in.size() * 2);
}

void BM_Decode_Ours(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(parvane::text::cp932ToUtf16(corpus()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus().size()));
}
void BM_Decode_Iconv(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(iconvDecode(corpus()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus().size()));
}
void BM_Encode_Ours(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(parvane::text::utf16ToCp932(wideCorpus()));
  // Encoding is also counted in CP932 bytes, not in the UTF-16 bytes read, so the rates of both
  // directions share one measure.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus().size()));
}
void BM_Encode_Iconv(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(iconvEncode(wideCorpus()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus().size()));
}

BENCHMARK(BM_Decode_Ours)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Decode_Iconv)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Encode_Ours)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Encode_Iconv)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Prints iconv time / our time for each direction after the runs.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      double t = r.GetAdjustedRealTime();
      std::string n = r.benchmark_name();
      // Searches for a part of the name because the library appends settings such as the minimum
      // time to it.
      if (n.find("Decode_Ours") != std::string::npos) decodeOurs_ = t;
      if (n.find("Decode_Iconv") != std::string::npos) decodeIconv_ = t;
      if (n.find("Encode_Ours") != std::string::npos) encodeOurs_ = t;
      if (n.find("Encode_Iconv") != std::string::npos) encodeIconv_ = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // A time still at 0 means that side did not run, so no ratio is printed.
    if (decodeOurs_ > 0 && decodeIconv_ > 0) {
      // iconv's time is on top, so above 1 ours is faster: 60 ms against 20 ms prints 3.00x.
      std::printf("decode CP932 -> UTF-16: ours is %.2fx the speed of iconv\n", decodeIconv_ / decodeOurs_);
    }
    if (encodeOurs_ > 0 && encodeIconv_ > 0) {
      std::printf("encode UTF-16 -> CP932: ours is %.2fx the speed of iconv\n", encodeIconv_ / encodeOurs_);
    }
  }

 private:
  double decodeOurs_ = 0, decodeIconv_ = 0, encodeOurs_ = 0, encodeIconv_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  // The outputs must agree before the speeds mean anything.
  std::printf("corpus: %zu bytes CP932, %zu UTF-16 code units\n", corpus().size(), wideCorpus().size());
  if (iconvDecode(corpus()) != wideCorpus()) {
    std::fprintf(stderr, "decoders disagree on the corpus\n");
    return 1;
  }
  // Both encoders must give back the original corpus. This works only while the corpus avoids
  // characters that CP932 holds under two codes, since encoding can return just one of them.
  if (iconvEncode(wideCorpus()) != corpus() || parvane::text::utf16ToCp932(wideCorpus()) != corpus()) {
    std::fprintf(stderr, "encoders disagree on the corpus\n");
    return 1;
  }
  std::printf("outputs agree in both directions\n");
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
