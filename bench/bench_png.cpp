// Pictures to PNG in memory: our writer against libpng's default writer
// (zlib level 6, adaptive filters) on the same pixels, in one run. Kinds:
// generated screenshots (flat areas, gradients, text-like marks), generated
// photographs (smooth light with sensor noise), the same photographs after a
// JPEG round trip (as mail pictures mostly arrive) and 32 x 32 icons. Prints
// each kind's time ratio and size ratio, ours over libpng's.
#include <benchmark/benchmark.h>
#include <png.h>
#include <jpeglib.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <vector>

#include "pictures/linearbitmap.h"
#include "pictures/memstream.h"
#include "pictures/pngloader.h"

namespace {

using parvane::pictures::TLinearBitmap;

// Stores one pixel in the blue, green, red byte order that both PNG writers and libjpeg are given
// here. Colours may lie outside 0..255 and are clamped, but x and y are not checked and must lie
// inside the bitmap.
void put(TLinearBitmap& b, int x, int y, int red, int green, int blue) {
  std::uint8_t* p = b.ScanLine(y) + 3 * x;
  p[0] = static_cast<std::uint8_t>(std::clamp(blue, 0, 255));
  p[1] = static_cast<std::uint8_t>(std::clamp(green, 0, 255));
  p[2] = static_cast<std::uint8_t>(std::clamp(red, 0, 255));
}

// Windows on a desktop: title bars with a gradient, white client areas with
// rows of dark glyph-like marks, grey frames.
TLinearBitmap screenshot(int width, int height, unsigned seed) {
  TLinearBitmap b;
  b.New(width, height, parvane::pictures::pf24bit);
  // A fixed seed makes the generator repeat its sequence, so every run of the benchmark compresses
  // the same screenshots.
  std::mt19937 rng(seed);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) put(b, x, y, 58, 110, 165);
  for (int w = 0; w < 5; ++w) {
    // Left and top stay in the first half of the picture, which at 1280 x 800 leaves each window
    // at least 200 wide and 150 high. So right - left is never zero in the gradient below, and
    // later windows may cover earlier ones.
    const int left = static_cast<int>(rng() % (width / 2)), top = static_cast<int>(rng() % (height / 2));
    const int right = std::min(width, left + 200 + static_cast<int>(rng() % (width / 2)));
    const int bottom = std::min(height, top + 150 + static_cast<int>(rng() % (height / 2)));
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) {
        if (y < top + 22) {
          // Multiplying before dividing keeps the integer gradient smooth: 200 pixels into a
          // window 400 wide gives red 60, green 96, blue 156. Blue passes 255 from 600 pixels on
          // and relies on the clamp in put.
          put(b, x, y, 10 + (x - left) * 100 / (right - left), 36 + (x - left) * 120 / (right - left), 106 + (x - left) / 4);
        } else if (x < left + 3 || x >= right - 3 || y >= bottom - 3) {
          put(b, x, y, 192, 192, 192);
        } else {
          // Cells of 16 rows by 8 columns: marks fill rows 4 to 12 and columns 0 to 5, with about
          // one pixel in three dark. The % 11 test leaves some cells blank, like gaps between
          // words. The title bar was handled above, so line cannot be negative.
          const int line = (y - top - 22) % 16, column = (x - left) % 8;
          const bool mark = line > 3 && line < 13 && column < 6 && ((rng() % 3) == 0) && ((x / 8 + y / 16) % 11 != 0);
          const int v = mark ? 0 : 255;
          put(b, x, y, v, v, v);
        }
      }
  }
  return b;
}

// Smooth light and shade with noise, as a camera gives it.
TLinearBitmap photograph(int width, int height, unsigned seed) {
  TLinearBitmap b;
  b.New(width, height, parvane::pictures::pf24bit);
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 4.0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Without noise the light lies between 20 and 220, so red reaches at most 250 and blue may
      // fall to -5; put clamps what the noise pushes further. Each channel draws its own noise, so
      // the three are not mere shifted copies of each other.
      const double light = 120 + 60 * std::sin(x / 57.0) * std::cos(y / 43.0) + 40 * std::sin((x + y) / 131.0);
      put(b, x, y, static_cast<int>(light + 30 + noise(rng)), static_cast<int>(light + noise(rng)),
          static_cast<int>(light - 25 + noise(rng)));
    }
  return b;
}

// The picture compressed by libjpeg at quality 85 and decoded again.
TLinearBitmap throughJpeg(TLinearBitmap picture) {
  // The picture is passed by value, so its rows can first feed the compressor and then take the
  // decoded pixels.
  jpeg_compress_struct c{};
  jpeg_error_mgr errors{};
  // The error manager must be in place before the create call, which can already report errors.
  // The standard one ends the process on a fatal error, so the calls below need no checks.
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  unsigned char* data = nullptr;
  unsigned long size = 0;
  // With a null pointer and size 0 libjpeg allocates the buffer itself and grows it as needed. The
  // caller owns it and releases it with free.
  jpeg_mem_dest(&c, &data, &size);
  c.image_width = static_cast<JDIMENSION>(picture.Width());
  c.image_height = static_cast<JDIMENSION>(picture.Height());
  c.input_components = 3;
  c.in_color_space = JCS_EXT_BGR;
  // The defaults depend on in_color_space, so that is set first. The quality follows because
  // jpeg_set_defaults sets one of its own.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 85, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = picture.ScanLine(static_cast<int>(c.next_scanline));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);

  jpeg_decompress_struct d{};
  d.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, data, size);
  jpeg_read_header(&d, TRUE);
  // Must stand between jpeg_read_header, which picks a default output colour space, and
  // jpeg_start_decompress, which fixes the output format.
  d.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&d);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = picture.ScanLine(static_cast<int>(d.output_scanline));
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  // Only now may the buffer go: jpeg_mem_src reads from it in place without taking a copy.
  std::free(data);
  return picture;
}

// A shaded disc on white: 196 is 14 squared, so the radius is just under 14 pixels. The shading
// runs from +39 at the top (dy = -13) to -39 at the bottom, clamped by put.
TLinearBitmap icon(unsigned seed) {
  TLinearBitmap b;
  b.New(32, 32, parvane::pictures::pf24bit);
  std::mt19937 rng(seed);
  const int r = static_cast<int>(rng() % 256), g = static_cast<int>(rng() % 256), bl = static_cast<int>(rng() % 256);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const int dx = x - 16, dy = y - 16;
      if (dx * dx + dy * dy < 196)
        put(b, x, y, r - dy * 3, g - dy * 3, bl - dy * 3);
      else
        put(b, x, y, 255, 255, 255);
    }
  return b;
}

struct Fixture {
  std::vector<TLinearBitmap> pictures;
};

// Builds the pictures of a kind on first request and keeps them for the whole process, so both
// writers get the same ones. References stay valid because a std::map does not move its elements.
// A name other than the three tested gives icons.
const Fixture& fixture(const std::string& kind) {
  static std::map<std::string, Fixture> all;
  auto [at, added] = all.try_emplace(kind);
  if (added) {
    if (kind == "screenshot")
      for (unsigned s = 1; s <= 2; ++s) at->second.pictures.push_back(screenshot(1280, 800, s));
    else if (kind == "photo")
      for (unsigned s = 1; s <= 2; ++s) at->second.pictures.push_back(photograph(800, 600, s));
    else if (kind == "jpegphoto")
      for (unsigned s = 1; s <= 2; ++s) at->second.pictures.push_back(throughJpeg(photograph(800, 600, s)));
    else
      for (unsigned s = 1; s <= 50; ++s) at->second.pictures.push_back(icon(s));
  }
  return at->second;
}

std::size_t writeOurs(TLinearBitmap& bitmap) {
  parvane::pictures::TMemStream out;
  parvane::pictures::PNGLoader().SaveToStream(out, "PNG", bitmap);
  return static_cast<std::size_t>(out.GetSize());
}

// The image struct starts zeroed, as the simplified libpng API expects, with only version, size
// and format filled in. On return size holds the bytes written.
std::size_t writeLibpng(TLinearBitmap& bitmap) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(bitmap.Width());
  image.height = static_cast<png_uint_32>(bitmap.Height());
  image.format = PNG_FORMAT_BGR;
  png_alloc_size_t size = 0;
  png_image_write_get_memory_size(image, size, 0, bitmap.Map(), bitmap.BytesPerLine(), nullptr);
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, bitmap.Map(), bitmap.BytesPerLine(), nullptr))
    std::fprintf(stderr, "libpng: %s\n", image.message);
  return size;
}

// The writer is a template argument, so one body serves both sides. The fixture is fetched before
// the timed loop, which keeps generating pictures out of the measurement.
template <std::size_t (*Write)(TLinearBitmap&)>
void BM_Png(benchmark::State& state, const char* kind) {
  // The writers take a non-const bitmap. The cast is valid because the fixtures in the map are not
  // const objects themselves.
  Fixture& f = const_cast<Fixture&>(fixture(kind));
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Reset on each iteration, so the counter holds the size of one pass over the pictures,
    // however many iterations run.
    bytes = 0;
    for (TLinearBitmap& picture : f.pictures) bytes += Write(picture);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["pictures"] = static_cast<double>(f.pictures.size());
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      // With --benchmark_repetitions the median stands for the benchmark.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      // "BM_Ours/photo" splits into the side "BM_Ours" and the kind "photo". A median run carries
      // the suffix "_median" on both sides, so the two still pair up.
      const std::string n = r.benchmark_name();
      const auto slash = n.find('/');
      const std::string kind = n.substr(slash + 1);
      Result& result = (n.substr(0, slash) == "BM_Ours" ? ours_ : theirs_)[kind];
      // CPU time: one thread works, and other processes must not blur the ratio.
      result.seconds = r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
      result.bytes = r.counters.at("bytes");
      result.pictures = r.counters.at("pictures");
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [kind, ours] : ours_) {
      // A kind measured on one side only, for instance under --benchmark_filter, has no ratio and
      // is left out.
      if (!theirs_.count(kind)) continue;
      const Result& theirs = theirs_[kind];
      std::printf("%-10s time %.2fx libpng, size %.3fx libpng, %.3f ms per picture (libpng %.3f ms)\n",
                  kind.c_str(), ours.seconds / theirs.seconds, ours.bytes / theirs.bytes,
                  ours.seconds * 1e3 / ours.pictures, theirs.seconds * 1e3 / theirs.pictures);
    }
  }

 private:
  // pictures starts at 1 so that the per-picture division is defined even before a run is stored.
  struct Result {
    double seconds = 0, bytes = 0, pictures = 1;
  };
  std::map<std::string, Result> ours_, theirs_;
};

}  // namespace

int main(int argc, char** argv) {
  // The kinds are string literals, so the pointers handed to the benchmarks stay valid after this
  // loop. Registration has to precede RunSpecifiedBenchmarks.
  for (const char* kind : {"screenshot", "photo", "jpegphoto", "icon"}) {
    benchmark::RegisterBenchmark((std::string("BM_Ours/") + kind).c_str(), BM_Png<writeOurs>, kind)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("BM_Libpng/") + kind).c_str(), BM_Png<writeLibpng>, kind)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
