// Colour reduction of a true-colour picture to 256 colours: our octree
// quantizer with Floyd-Steinberg dithering against libimagequant, in one run.
// Times: ours against libimagequant at speed 10 (its fastest), each including
// the palette and the remapped pixels. Quality: the mean channel difference
// from the original after both pictures are averaged over 3 x 3 pixels (what
// dithering is meant to preserve), ours against libimagequant at speed 4 with
// full dithering. Run with OMP_NUM_THREADS=1 to hold libimagequant to one
// thread as ours runs. The picture is a generated 1024 x 768 "photograph" (sky
// gradient, soft coloured blobs, texture and grain); $PARVANE_PHOTO may name a
// JPEG to use instead.
#include <benchmark/benchmark.h>
#include <libimagequant.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "pictures/colorreduction.h"
#include "pictures/linearbitmap.h"

namespace {

using parvane::pictures::TBitmap;

// The GIF settings' codes for an octree palette and Floyd-Steinberg dithering.
constexpr int kReduceQuantize = 7;
constexpr int kDitherFloydSteinberg = 1;

// Pixels as blue, green, red rows without padding.
struct Photo {
  int width = 0, height = 0;
  std::vector<std::uint8_t> bgr;
};

// One generator with a fixed seed supplies first the blobs and then the grain, pixel by pixel.
// Adding or reordering a draw changes the whole picture and with it the measured errors.
Photo generatedPhoto() {
  Photo p{1024, 768, {}};
  p.bgr.resize(static_cast<std::size_t>(p.width) * p.height * 3);
  std::mt19937 rng(11);
  struct Blob {
    double x, y, radius, r, g, b;
  };
  std::vector<Blob> blobs;
  std::uniform_real_distribution<double> u(0, 1);
  // The braced list is evaluated left to right, so the six draws go to x, y, radius, r, g and b in
  // that order. The radius lies between 60 and 280 pixels.
  for (int i = 0; i < 14; ++i)
    blobs.push_back({u(rng) * p.width, u(rng) * p.height, 60 + u(rng) * 220, u(rng) * 255, u(rng) * 255,
                     u(rng) * 255});
  std::normal_distribution<double> grain(0, 4);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const double t = static_cast<double>(y) / p.height;
      // The sky runs from (70, 120, 230) in the top row towards (190, 200, 170) at the bottom.
      double r = 70 + 120 * t, g = 120 + 80 * t, b = 230 - 60 * t;
      for (const Blob& blob : blobs) {
        // The squared distance is measured in blob radii, so the weight below is 1 at the centre
        // and exp(-2), about 0.14, one radius away.
        const double d2 = ((x - blob.x) * (x - blob.x) + (y - blob.y) * (y - blob.y)) / (blob.radius * blob.radius);
        const double w = std::exp(-d2 * 2);
        // Each blob pulls the colour reached so far towards its own by the weight w, so later
        // blobs lie over earlier ones.
        r += (blob.r - r) * w;
        g += (blob.g - g) * w;
        b += (blob.b - b) * w;
      }
      const double texture = 10 * std::sin(x * 0.07) * std::cos(y * 0.05);
      std::uint8_t* px = p.bgr.data() + (static_cast<std::size_t>(y) * p.width + x) * 3;
      // The sum can leave the byte range, and converting such a double to uint8_t is undefined, so
      // it is clamped first: 255 + 10 + 8 becomes 255. Each channel draws its own grain, while the
      // texture is common to all three.
      px[0] = static_cast<std::uint8_t>(std::clamp(b + texture + grain(rng), 0.0, 255.0));
      px[1] = static_cast<std::uint8_t>(std::clamp(g + texture + grain(rng), 0.0, 255.0));
      px[2] = static_cast<std::uint8_t>(std::clamp(r + texture + grain(rng), 0.0, 255.0));
    }
  return p;
}

Photo loadedPhoto(const char* path) {
  parvane::pictures::TLinearBitmap bitmap;
  bitmap.LoadFromFile(path);
  // The rows are read below as three bytes per pixel, so the conversion has to come before the
  // first ScanLine.
  parvane::pictures::ConvertToPixelFormat(bitmap, parvane::pictures::pf24bit);
  Photo p{bitmap.Width(), bitmap.Height(), {}};
  for (int y = 0; y < p.height; ++y)
    p.bgr.insert(p.bgr.end(), bitmap.ScanLine(y), bitmap.ScanLine(y) + 3 * p.width);
  return p;
}

// The picture is chosen once, on the first call, and both reducers and the error measure share it.
// A picture from the environment may have any size, so the code below takes width and height from
// here and not from the generated size.
const Photo& photo() {
  static const Photo p = std::getenv("PARVANE_PHOTO") ? loadedPhoto(std::getenv("PARVANE_PHOTO")) : generatedPhoto();
  return p;
}

std::unique_ptr<TBitmap> photoBitmap() {
  const Photo& p = photo();
  auto bitmap = std::make_unique<TBitmap>();
  // Size and pixel format are set before the rows are filled, since the copy writes 3 * width
  // bytes into each ScanLine. It goes row by row because Photo has no padding between rows, which
  // a bitmap may have.
  bitmap->SetSize(p.width, p.height);
  bitmap->SetPixelFormat(parvane::classlib::pf24bit);
  for (int y = 0; y < p.height; ++y)
    std::copy_n(p.bgr.data() + static_cast<std::size_t>(y) * p.width * 3, p.width * 3, bitmap->ScanLine(y));
  return bitmap;
}

// libimagequant takes red first and an alpha byte, so blue and red change places and alpha is 255,
// fully opaque. The buffer is static because a liq_image refers to the caller's pixels without
// copying them, and so that it is converted only once.
const std::vector<std::uint8_t>& photoRgba() {
  static const std::vector<std::uint8_t> rgba = [] {
    const Photo& p = photo();
    std::vector<std::uint8_t> out(static_cast<std::size_t>(p.width) * p.height * 4);
    for (std::size_t i = 0; i < out.size() / 4; ++i) {
      out[4 * i] = p.bgr[3 * i + 2];
      out[4 * i + 1] = p.bgr[3 * i + 1];
      out[4 * i + 2] = p.bgr[3 * i];
      out[4 * i + 3] = 255;
    }
    return out;
  }();
  return rgba;
}

// ---- the two reductions, each answering the reduced picture as B, G, R ----

std::vector<std::uint8_t> reduceOurs(TBitmap& bitmap) {
  auto reduced = parvane::pictures::QuantizeBitmap(bitmap, kReduceQuantize,
                                                   kDitherFloydSteinberg, nullptr, 8);
  const Photo& p = photo();
  std::vector<std::uint8_t> out(p.bgr.size());
  const auto& table = reduced->ColorTable();
  for (int y = 0; y < p.height; ++y) {
    const std::uint8_t* row = reduced->ScanLine(y);
    for (int x = 0; x < p.width; ++x) {
      std::uint8_t* px = out.data() + (static_cast<std::size_t>(y) * p.width + x) * 3;
      // A reduced row holds one palette index per pixel. Looking the colours up again gives a
      // picture in the layout of Photo, which blurredError can compare byte by byte.
      const auto& e = table[row[x]];
      px[0] = e.peBlue;
      px[1] = e.peGreen;
      px[2] = e.peRed;
    }
  }
  return out;
}

// Owns its indices and a copy of the palette, so it stays usable after the libimagequant handles
// are destroyed.
struct LiqRun {
  std::vector<std::uint8_t> indices;
  liq_palette palette{};
};

LiqRun reduceLiq(int speed, float dithering) {
  const Photo& p = photo();
  liq_attr* attr = liq_attr_create();
  // Speed and colour limit belong to the attributes and must be set before the quantization that
  // reads them.
  liq_set_speed(attr, speed);
  liq_set_max_colors(attr, 256);
  liq_image* image = liq_image_create_rgba(attr, photoRgba().data(), p.width, p.height, 0);
  liq_result* result = nullptr;
  if (liq_image_quantize(image, attr, &result) != LIQ_OK) throw std::runtime_error("libimagequant failed");
  // Dithering happens while the pixels are remapped, so its level is set before
  // liq_write_remapped_image.
  liq_set_dithering_level(result, dithering);
  LiqRun run;
  run.indices.resize(static_cast<std::size_t>(p.width) * p.height);
  liq_write_remapped_image(result, image, run.indices.data(), run.indices.size());
  // The palette is fetched after remapping, which may still refine it, and copied because the
  // pointer belongs to the result destroyed on the next line.
  run.palette = *liq_get_palette(result);
  liq_result_destroy(result);
  liq_image_destroy(image);
  liq_attr_destroy(attr);
  return run;
}

std::vector<std::uint8_t> liqPicture(const LiqRun& run) {
  std::vector<std::uint8_t> out(run.indices.size() * 3);
  for (std::size_t i = 0; i < run.indices.size(); ++i) {
    const liq_color& c = run.palette.entries[run.indices[i]];
    out[3 * i] = c.b;
    out[3 * i + 1] = c.g;
    out[3 * i + 2] = c.r;
  }
  return out;
}

// Mean absolute channel difference after a 3 x 3 box average of both pictures.
double blurredError(const std::vector<std::uint8_t>& reduced) {
  const Photo& p = photo();
  auto blurred = [&p](const std::vector<std::uint8_t>& px) {
    std::vector<float> out(px.size());
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x)
        for (int c = 0; c < 3; ++c) {
          int sum = 0, n = 0;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              const int cx = x + dx, cy = y + dy;
              // Neighbours outside the picture are left out and not counted, so an inner pixel
              // averages 9 values, one on an edge 6 and one in a corner 4.
              if (cx < 0 || cy < 0 || cx >= p.width || cy >= p.height) continue;
              sum += px[(static_cast<std::size_t>(cy) * p.width + cx) * 3 + c];
              ++n;
            }
          out[(static_cast<std::size_t>(y) * p.width + x) * 3 + c] = static_cast<float>(sum) / n;
        }
    return out;
  };
  const std::vector<float> a = blurred(p.bgr), b = blurred(reduced);
  double total = 0;
  // The vectors hold three entries per pixel, so the mean is taken over channels and not over
  // pixels.
  for (std::size_t i = 0; i < a.size(); ++i) total += std::abs(a[i] - b[i]);
  return total / static_cast<double>(a.size());
}

void BM_Ours(benchmark::State& state) {
  // Filled once before the loop, so copying the photo into the bitmap is not timed.
  auto bitmap = photoBitmap();
  for (auto _ : state) {
    auto reduced = parvane::pictures::QuantizeBitmap(*bitmap, kReduceQuantize,
                                                     kDitherFloydSteinberg, nullptr, 8);
    benchmark::DoNotOptimize(reduced->ScanLine(0));
  }
  // kIsRate divides the total by the run's seconds. The generated picture has 786432 pixels, so 10
  // iterations in 0.1 s give 7.86 / 0.1 = 78.6 Mpx/s.
  state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(photo().width) * photo().height *
                                                   static_cast<double>(state.iterations()) / 1e6,
                                               benchmark::Counter::kIsRate);
}

// The palette alone, to show how the time divides between palette and dithering.
void BM_OursPalette(benchmark::State& state) {
  auto bitmap = photoBitmap();
  for (auto _ : state) benchmark::DoNotOptimize(parvane::pictures::OctreePaletteOfBitmap(*bitmap, 256, 8, false));
}

void BM_Liq(benchmark::State& state) {
  const int speed = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // Each iteration creates and destroys its own libimagequant handles, so the time covers the
    // whole path from RGBA pixels to indices and palette.
    LiqRun run = reduceLiq(speed, 1.0f);
    benchmark::DoNotOptimize(run.indices.data());
  }
  state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(photo().width) * photo().height *
                                                   static_cast<double>(state.iterations()) / 1e6,
                                               benchmark::Counter::kIsRate);
}

// Keeps the times by full benchmark name so that main can ask for them once the runs are over.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      // The adjusted times are in the unit each benchmark was registered with, here milliseconds,
      // and main prints them as such. A later run of the same name replaces the earlier one.
      seconds_[r.benchmark_name()] = r.GetAdjustedRealTime();
      cpuSeconds_[r.benchmark_name()] = r.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Time(const std::string& name) const { return find(seconds_, name); }
  double CpuTime(const std::string& name) const { return find(cpuSeconds_, name); }

 private:
  static double find(const std::map<std::string, double>& times, const std::string& name) {
    auto it = times.find(name);
    // 0 stands for a benchmark that did not run, for example because a filter left it out.
    return it == times.end() ? 0 : it->second;
  }
  std::map<std::string, double> seconds_, cpuSeconds_;
};

}  // namespace

int main(int argc, char** argv) {
  // main looks the times up by these exact names, so renaming one here means renaming it below.
  // Arg(10) appends its value, which makes "BM_Liq/speed/10".
  benchmark::RegisterBenchmark("BM_Ours/octree256_floyd", BM_Ours)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_Ours/octree256_palette_only", BM_OursPalette)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_Liq/speed", BM_Liq)->Arg(10)->Arg(4)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const double ours = reporter.Time("BM_Ours/octree256_floyd"), liq10 = reporter.Time("BM_Liq/speed/10");
  // Without both times there is no comparison, and the check also keeps the division away from
  // zero. With 8 ms against 100 ms the line reads 0.080x.
  if (ours > 0 && liq10 > 0) {
    std::printf("time: ours %.1f ms, libimagequant speed 10 %.1f ms: ours is %.3fx its time (aim <= 0.1x)\n", ours,
                liq10, ours / liq10);
    // libimagequant may run OpenMP threads: on a busy machine its elapsed
    // time grows more than its processor time, so both are shown.
    const double oursCpu = reporter.CpuTime("BM_Ours/octree256_floyd"), liq10Cpu = reporter.CpuTime("BM_Liq/speed/10");
    std::printf("processor time (this thread): ours %.1f ms, libimagequant speed 10 %.1f ms: ours is %.3fx\n",
                oursCpu, liq10Cpu, oursCpu / liq10Cpu);
  }
  // The quality part runs once per reducer, outside the timed loops and whatever benchmarks were
  // selected.
  auto bitmap = photoBitmap();
  const double ourError = blurredError(reduceOurs(*bitmap));
  const double liq4Error = blurredError(liqPicture(reduceLiq(4, 1.0f)));
  const double liq10Error = blurredError(liqPicture(reduceLiq(10, 1.0f)));
  std::printf("error after 3x3 average: ours %.3f, libimagequant speed 4 dithered %.3f (speed 10: %.3f): "
              "ours is %.3fx its speed-4 error (aim <= 1.3x)\n",
              ourError, liq4Error, liq10Error, ourError / liq4Error);
  return 0;
}
