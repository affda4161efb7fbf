// GIF decoding speed: our reader (frame 0 into its indexes) against giflib's
// DGifSlurp on the same files, in one run. Frames: noisy (little compression),
// flat (long runs), line art (short runs on a plain ground), all written by
// giflib's encoder; plus real-world GIFs: Debian's web server icons, or the
// folder $PARVANE_GIF_CORPUS names.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "pictures/gifmodel.h"
#include "pictures/tests/gif_fixtures.h"
#include "platform/classlib/stream.h"

namespace {

// Whole GIF files are held in memory, so the timed loop reads nothing from disk.
struct Fixture {
  std::vector<std::string> files;
  int64_t pixels = 0;  // per pass over all files
};

Fixture generated(const char* kind) {
  const int w = 800, h = 600;
  // The fixed seed gives the same noise on every run, so figures from different runs compare the
  // same pixels.
  std::mt19937 rng(42);
  std::vector<uint8_t> px(static_cast<size_t>(w) * h);
  std::string k = kind;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t v;
      // Noise keeps the low 8 bits of each draw. Flat makes 100 x 100 blocks: x = 250, y = 130
      // gives (2 + 1) % 4 = 3. Line art is 0 off the lines and 1 to 7 on them: x = 37, y = 5 gives
      // 1 + 185 % 7 = 4.
      if (k == "noisy") v = static_cast<uint8_t>(rng());
      else if (k == "flat") v = static_cast<uint8_t>((x / 100 + y / 100) % 4);
      else v = (x % 37 == 0 || y % 23 == 0 || (x + y) % 51 == 0) ? static_cast<uint8_t>(1 + (x * y) % 7) : 0;
      px[static_cast<size_t>(y) * w + x] = v;
    }
  Fixture f;
  f.files.push_back(giftest::giflibEncode(w, h, px, 8, false));
  f.pixels = int64_t{w} * h;
  return f;
}

Fixture corpus() {
  Fixture f;
  // Debian's web server icons (apache2-data) unless $PARVANE_GIF_CORPUS names another folder.
  const char* env = std::getenv("PARVANE_GIF_CORPUS");
  const char* dir = env && *env ? env : "/usr/share/apache2/icons";
  // A missing folder yields an empty fixture, which BM_Gif reports as a skipped benchmark instead
  // of failing the whole run.
  if (!std::filesystem::exists(dir)) return f;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.path().extension() != ".gif") continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), {});
    giftest::GiflibFrame ref;
    // A file giflib cannot decode is left out for both sides, so both decoders work through the
    // same list.
    if (!giftest::giflibDecode(data, ref)) continue;
    f.files.push_back(data);
    f.pixels += int64_t{ref.width} * ref.height;
  }
  return f;
}

// The first call builds all four fixtures, whichever name it asks for. BM_Gif calls this before
// its loop, which keeps that work out of the timing. An unknown name throws from at().
const Fixture& fixture(const std::string& name) {
  static std::map<std::string, Fixture> all = {
      {"noisy", generated("noisy")}, {"flat", generated("flat")}, {"lineart", generated("lineart")},
      {"corpus", corpus()}};
  return all.at(name);
}

void decodeOurs(const std::string& data) {
  parvane::classlib::TMemoryStream s;
  s.WriteBuffer(data);
  // Rewound after the write, so that the load begins at the first byte of the file.
  s.SetPosition(0);
  parvane::pictures::TGIFImage image;
  image.LoadFromStream(s);
  benchmark::DoNotOptimize(image.Frames.front()->Pixels.data());
}

void decodeGiflib(const std::string& data) {
  giftest::GiflibFrame ref;
  giftest::giflibDecode(data, ref);
  benchmark::DoNotOptimize(ref.pixels.data());
}

template <void (*Decode)(const std::string&)>
void BM_Gif(benchmark::State& state, const char* name) {
  const Fixture& f = fixture(name);
  if (f.files.empty()) {
    state.SkipWithError("no files (install apache2-data or set PARVANE_GIF_CORPUS)");
    return;
  }
  // One iteration is a pass over the whole fixture, which is what f.pixels counts.
  for (auto _ : state)
    for (const auto& file : f.files) Decode(file);
  // A generated picture is 0.48 Mpx, so 1000 passes in 2 s of measured time show as 240 Mpx/s.
  state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(f.pixels) * state.iterations() / 1e6,
                                               benchmark::Counter::kIsRate);
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      std::string n = r.benchmark_name();
      // "BM_Ours/flat" splits into side "BM_Ours" and kind "flat"; the kind is the key that pairs
      // the two decoders' times.
      auto slash = n.find('/');
      std::string side = n.substr(0, slash), kind = n.substr(slash + 1);
      (side == "BM_Ours" ? ours_ : theirs_)[kind] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // Times are divided the other way round to give speed: 2 ms for ours and 3 ms for giflib print
    // 1.50x. A kind lacking either side, for example after a skip, prints no line.
    for (const auto& [kind, t] : ours_) {
      if (theirs_.count(kind)) std::printf("%-8s ours is %.2fx giflib's speed\n", kind.c_str(), theirs_[kind] / t);
    }
  }

 private:
  std::map<std::string, double> ours_, theirs_;
};

}  // namespace


int main(int argc, char** argv) {
  for (const char* kind : {"noisy", "flat", "lineart", "corpus"}) {
    benchmark::RegisterBenchmark((std::string("BM_Ours/") + kind).c_str(), BM_Gif<decodeOurs>, kind);
    benchmark::RegisterBenchmark((std::string("BM_Giflib/") + kind).c_str(), BM_Gif<decodeGiflib>, kind);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
