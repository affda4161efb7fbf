// GIF image-data writing: our LZW encoder against giflib's EGifPutLine on the
// same pixels, in one run; the ratio of speeds and of sizes is printed at the
// end. Pictures: noise (256 colours at random), icons (200 small pictures of
// few colours), a reduced photo (smooth shading with grain, error-diffused to
// a 6 x 6 x 6 cube), flat (large blocks of 4 colours) and line art (thin lines
// on a plain ground).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>

#include "pictures/gifencoders.h"
#include "pictures/tests/giflib_judge.h"
#include "platform/classlib/stream.h"

namespace {

// One byte per pixel, a palette index, stored row by row from the top without padding.
struct Picture {
  int width, height;
  std::vector<uint8_t> pixels;
};

struct Fixture {
  std::vector<Picture> pictures;
  int64_t pixels = 0;
};

// The generator is passed by reference and moves on with each picture, so icons of the same size
// still differ. A kind that matches none of the names is drawn as an icon.
Picture Generated(const std::string& kind, int w, int h, std::mt19937& rng) {
  Picture p{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h)};
  if (kind == "photo") {
    // Shading with grain, diffused (Floyd-Steinberg) onto a 6 x 6 x 6 cube.
    std::vector<float> err(static_cast<size_t>(w + 2) * 3 * 2, 0.f);
    std::normal_distribution<float> grain(0.f, 6.f);
    for (int y = 0; y < h; ++y) {
      // Two error rows swap roles by the parity of y. Pixel x sits in slot x + 1, and the spare
      // slot at each end takes the error pushed past the left or right edge, so the loop needs no
      // edge test.
      float* cur = err.data() + (y % 2) * (w + 2) * 3;
      float* next = err.data() + ((y + 1) % 2) * (w + 2) * 3;
      // This row still holds the errors of the line before, already used up; they must go before
      // new ones are added.
      std::fill(next, next + (w + 2) * 3, 0.f);
      for (int x = 0; x < w; ++x) {
        const float base[3] = {128 + 100 * std::sin(x / 97.f + y / 151.f), 128 + 90 * std::cos(y / 73.f),
                               128 + 80 * std::sin((x + y) / 211.f)};
        int idx = 0;
        for (int c = 0; c < 3; ++c) {
          // Clamping keeps q within 0 to 5, since 255 / 51 = 5. For v = 130, q is 3 and the error
          // is 130 - 153 = -23.
          const float v = std::clamp(base[c] + grain(rng) + cur[(x + 1) * 3 + c], 0.f, 255.f);
          const int q = static_cast<int>(std::lround(v / 51.f));
          const float e = v - q * 51.f;
          // The weights 7, 3, 5 and 1 add up to 16, so the whole error is handed on: to the right
          // neighbour, then to the three pixels below.
          cur[(x + 2) * 3 + c] += e * 7 / 16;
          next[x * 3 + c] += e * 3 / 16;
          next[(x + 1) * 3 + c] += e * 5 / 16;
          next[(x + 2) * 3 + c] += e / 16;
          // The three levels become one base-6 number from 0 to 215: levels 3, 2, 5 give 3 * 36 +
          // 2 * 6 + 5 = 125.
          idx = idx * 6 + q;
        }
        p.pixels[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(idx);
      }
    }
    return p;
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t v;
      if (kind == "noise") {
        v = static_cast<uint8_t>(rng());
      } else if (kind == "flat") {
        v = static_cast<uint8_t>((x / 100 + y / 100) % 4);
      } else if (kind == "lineart") {
        v = (x % 37 == 0 || y % 23 == 0 || (x + y) % 51 == 0) ? static_cast<uint8_t>(1 + (x * y) % 7) : 0;
      } else {  // an icon: a few discs and bars of 16 colours on a plain ground
        const int cx = w / 2, cy = h / 2, d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        // At w = 16 the disc covers d2 below 28, and d2 = 20 gets colour 1 + 3 % 5 = 4. Outside
        // it, two rows in every eight form a bar of colour 9.
        v = d2 < w * w / 9 ? static_cast<uint8_t>(1 + (d2 * 3 / w) % 5) : (y % 8 < 2 ? 9 : 0);
        // About one pixel in 17 is redrawn at random, which breaks up the runs.
        if (rng() % 17 == 0) v = static_cast<uint8_t>(rng() % 16);
      }
      p.pixels[static_cast<size_t>(y) * w + x] = v;
    }
  return p;
}

const Fixture& FixtureOf(const std::string& kind) {
  // Filled one kind at a time. Returned references stay valid when further kinds are added,
  // because std::map does not move its elements.
  static std::map<std::string, Fixture> all;
  auto it = all.find(kind);
  if (it != all.end()) return it->second;
  // Each kind starts from its own seed, so its pictures do not depend on which benchmarks ran
  // before.
  std::mt19937 rng(42);
  Fixture f;
  if (kind == "icons") {
    // The sides cycle through 16, 32 and 64, giving 67, 67 and 66 pictures and 356,096 pixels in
    // all.
    for (int i = 0; i < 200; ++i) f.pictures.push_back(Generated(kind, 16 << (i % 3), 16 << (i % 3), rng));
  } else {
    f.pictures.push_back(Generated(kind, 800, 600, rng));
  }
  for (const Picture& p : f.pictures) f.pixels += static_cast<int64_t>(p.width) * p.height;
  return all[kind] = std::move(f);
}

// The stream and the encoder are new for each picture, so their setup counts in the time.
// EncodeFrame takes height before width, the reverse of giflibImageData; both are ints, so the
// compiler would not catch a swap.
size_t EncodeOurs(const Picture& p) {
  parvane::classlib::TMemoryStream out;
  parvane::pictures::TLZWEncoder encoder;
  encoder.EncodeFrame(out, 8, 256, p.pixels.data(), false, p.height, p.width);
  return static_cast<size_t>(out.Size());
}

size_t EncodeGiflib(const Picture& p) { return giftest::giflibImageData(p.width, p.height, p.pixels, 8).size(); }

// BM_Encode writes these and RatioReporter::Finalize reads them, keyed by plain kind name.
std::map<std::string, size_t> oursBytes, giflibBytes;

template <size_t (*Encode)(const Picture&)>
void BM_Encode(benchmark::State& state, std::string kind, std::map<std::string, size_t>* bytes) {
  const Fixture& f = FixtureOf(kind);
  size_t total = 0;
  for (auto _ : state) {
    // Restarted on every pass, so the recorded size is that of one pass, however many iterations
    // ran.
    total = 0;
    for (const Picture& p : f.pictures) total += Encode(p);
    benchmark::DoNotOptimize(total);
  }
  (*bytes)[kind] = total;
  state.counters["Mpx/s"] =
      benchmark::Counter(static_cast<double>(f.pixels) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
  state.counters["bytes"] = static_cast<double>(total);
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const std::string n = r.benchmark_name();
      const auto slash = n.find('/');
      const std::string kind = n.substr(slash + 1);
      const bool ours = n.substr(0, slash) == "BM_Ours";
      (ours ? ours_ : theirs_)[kind] = r.GetAdjustedRealTime();
      (ours ? oursCpu_ : theirsCpu_)[kind] = r.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [kind, t] : ours_) {
      if (!theirs_.count(kind)) continue;
      // The byte maps know only "flat", while a repeated run may report "flat_median". Cutting at
      // the first underscore means that kind names must not contain one.
      const std::string picture = kind.substr(0, kind.find('_'));  // without "_median" and the like
      // Aim: at least EGifPutLine's speed on every kind of picture, with the same bytes.
      const double speed = theirs_[kind] / t;
      std::printf("%-14s speed %.2fx EGifPutLine's (CPU time %.2fx; aim >= 1.00x: %s), size %.3f of giflib's\n",
                  kind.c_str(), speed, theirsCpu_[kind] / oursCpu_[kind], speed >= 1.0 ? "met" : "MISSED",
                  static_cast<double>(oursBytes[picture]) / static_cast<double>(giflibBytes[picture]));
    }
  }

 private:
  std::map<std::string, double> ours_, theirs_, oursCpu_, theirsCpu_;
};

}  // namespace

int main(int argc, char** argv) {
  for (const char* kind : {"noise", "icons", "photo", "flat", "lineart"}) {
    // The part after the slash must be the same on both sides, or the reporter finds no pair to
    // compare.
    benchmark::RegisterBenchmark((std::string("BM_Ours/") + kind).c_str(), BM_Encode<EncodeOurs>, kind, &oursBytes);
    benchmark::RegisterBenchmark((std::string("BM_Giflib/") + kind).c_str(), BM_Encode<EncodeGiflib>, kind,
                                 &giflibBytes);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
