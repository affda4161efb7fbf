// The rich-text renderer in one run:
//  - Notes bitmap to PNG: our whole road (decode the segments, the BMP file
//    image, the picture library's BMP loader and PNG writer) against libpng
//    writing the same decoded pixels; pictures are kept in memory.
//  - Rendering time per record for Bodies of 10^4 and 10^6 records of a
//    mix of styled runs, paragraphs, text effects, links and table cells.
// Prints the time ratio of each bitmap kind over libpng and the per-record
// time at 10^6 over that at 10^4.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <png.h>

#include <climits>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "forwarder/richhtml.h"
#include "pictures/linearbitmap.h"
#include "pictures/memstream.h"
#include "pictures/pngloader.h"
#include "platform/classlib/bitmap.h"
#include "platform/notesapi/compositerecords.h"
#include "platform/notesapi/richtext.h"

namespace {

using namespace parvane;
namespace fx = notesapi::fixture;

// The picture records of a fixture bitmap, read by the renderer.
std::unique_ptr<forwarder::TNBitmapBMP> notesBitmap(const fx::NotesBitmap& b) {
  fx::RichText rt;
  rt.bitmap(b);
  forwarder::TNRichText renderer;
  auto spans = notesapi::compositeRecords(rt.records());
  for (const auto& s : *spans) renderer.AddCDRecord(nullptr, rt.records().data() + s.offset, s.signature, s.length);
  auto* data = dynamic_cast<forwarder::TNBitmapBMP*>(renderer.Graphics().at(0)->Data.get());
  return std::make_unique<forwarder::TNBitmapBMP>(*data);
}

// A screenshot-like 8-bit picture: flat panels, borders and marks like text.
fx::NotesBitmap screenshot(unsigned seed) {
  fx::NotesBitmap b;
  b.width = 800;
  b.height = 600;
  b.colours = {{255, 255, 255}, {0, 0, 0}, {212, 208, 200}, {10, 36, 106}, {128, 128, 128}, {255, 255, 225}};
  std::mt19937 rng(seed);
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x) {
      WORD v = y < 24 ? 3 : x < 160 ? 2 : 0;
      if (y % 18 > 4 && y % 18 < 14 && x > 180 && x < 760 && rng() % 3 == 0) v = 1;  // text
      if (x == 160 || y == 24) v = 4;
      b.pixels.push_back(v);
    }
  return b;
}

// A photograph-like 16-bit picture: smooth light with noise.
fx::NotesBitmap photo16(unsigned seed) {
  fx::NotesBitmap b;
  b.width = 640;
  b.height = 480;
  b.bitsPerPixel = 16;
  std::mt19937 rng(seed);
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x) {
      unsigned r = (x * 31 / 640 + rng() % 2) & 31, g = (y * 31 / 480 + rng() % 2) & 31,
               bl = ((x + y) * 31 / 1120) & 31;
      b.pixels.push_back(static_cast<WORD>(r << 10 | g << 5 | bl));
    }
  return b;
}

struct BitmapFixture {
  std::vector<std::unique_ptr<forwarder::TNBitmapBMP>> bitmaps;
  std::vector<pictures::TLinearBitmap> decoded;  // the same pixels, 24-bit, for libpng
};

const BitmapFixture& bitmapFixture(const std::string& kind) {
  static std::map<std::string, BitmapFixture> all;
  auto [at, added] = all.try_emplace(kind);
  if (added) {
    for (unsigned s = 1; s <= 2; ++s) {
      at->second.bitmaps.push_back(notesBitmap(kind == "screenshot8" ? screenshot(s) : photo16(s)));
      classlib::TMemoryStream bmp;
      at->second.bitmaps.back()->WriteToStream(bmp);
      bmp.SetPosition(0);
      pictures::TLinearBitmap picture;
      picture.LoadFromStream(bmp, "bmp");
      at->second.decoded.push_back(std::move(picture));
    }
  }
  return at->second;
}

void BM_Ours(benchmark::State& state, const char* kind) {
  const BitmapFixture& f = bitmapFixture(kind);
  for (auto _ : state) {
    for (const auto& b : f.bitmaps) {
      classlib::TMemoryStream bmp;
      b->WriteToStream(bmp);
      bmp.SetPosition(0);
      pictures::TLinearBitmap picture;
      picture.LoadFromStream(bmp, "bmp");
      pictures::TMemStream png;
      pictures::PNGLoader().SaveToStream(png, "PNG", picture);
      benchmark::DoNotOptimize(png.GetSize());
    }
  }
}

void BM_Libpng(benchmark::State& state, const char* kind) {
  BitmapFixture& f = const_cast<BitmapFixture&>(bitmapFixture(kind));
  for (auto _ : state) {
    for (pictures::TLinearBitmap& picture : f.decoded) {
      png_image image{};
      image.version = PNG_IMAGE_VERSION;
      image.width = static_cast<png_uint_32>(picture.Width());
      image.height = static_cast<png_uint_32>(picture.Height());
      image.format = picture.PixelFormat() == pictures::pf8bit ? PNG_FORMAT_GRAY : PNG_FORMAT_BGR;
      png_alloc_size_t size = 0;
      png_image_write_get_memory_size(image, size, 0, picture.Map(), picture.BytesPerLine(), nullptr);
      std::vector<std::uint8_t> out(size);
      png_image_write_to_memory(&image, out.data(), &size, 0, picture.Map(), picture.BytesPerLine(), nullptr);
      benchmark::DoNotOptimize(size);
    }
  }
}

// A Body of `count` records; the same ten-record block over and over.
struct Body {
  std::string records;
  std::vector<notesapi::RecordSpan> spans;
};

const Body& body(std::size_t count) {
  static std::map<std::size_t, Body> all;
  auto [at, added] = all.try_emplace(count);
  if (added) {
    fx::RichText rt;
    NOTELINK link{};
    std::size_t made = 0;
    for (std::size_t block = 0; made + 10 <= count; ++block, made += 10) {
      rt.text(u"Quarterly figures & notes for ", fx::fontId(1)).text(u"東京", fx::fontId(1, fx::FONT_BOLD, 2));
      rt.paragraph().textEffect(fx::fontId(0, fx::FONT_SUPERSCRIPT)).text(u"1");
      rt.exportedLink(link, u"the report");
      rt.tableBegin().cell(0, 0).text(u"cell").tableEnd();
    }
    while (made++ < count) rt.paragraph();
    at->second.records = rt.records();
    at->second.spans = *notesapi::compositeRecords(at->second.records);
  }
  return at->second;
}

void BM_Render(benchmark::State& state) {
  const Body& b = body(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    forwarder::TNRichText renderer;
    for (const auto& s : b.spans) renderer.AddCDRecord(nullptr, b.records.data() + s.offset, s.signature, s.length);
    renderer.Finish();
    benchmark::DoNotOptimize(renderer.Html().size());
    state.counters["html"] = static_cast<double>(renderer.Html().size());
  }
  state.counters["records"] = static_cast<double>(b.spans.size());
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      const std::string n = r.benchmark_name();
      const double seconds = r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
      if (n.rfind("BM_Render/", 0) == 0) {
        perRecord_[static_cast<std::size_t>(r.counters.at("records"))] = seconds / r.counters.at("records");
      } else {
        const auto slash = n.find('/');
        (n.substr(0, slash) == "BM_Ours" ? ours_ : theirs_)[n.substr(slash + 1)] = seconds;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [kind, ours] : ours_)
      if (theirs_.count(kind))
        std::printf("%-12s Notes bitmap to PNG %.2fx libpng (%.2f ms, libpng %.2f ms for 2 pictures)\n", kind.c_str(),
                    ours / theirs_[kind], ours * 1e3, theirs_[kind] * 1e3);
    for (const auto& [records, seconds] : perRecord_)
      std::printf("render %8zu records: %.1f ns per record\n", records, seconds * 1e9);
    if (perRecord_.size() >= 2)
      std::printf("per-record time at %zu over %zu records: %.2fx\n", perRecord_.rbegin()->first,
                  perRecord_.begin()->first, perRecord_.rbegin()->second / perRecord_.begin()->second);
  }

 private:
  std::map<std::string, double> ours_, theirs_;
  std::map<std::size_t, double> perRecord_;
};

}  // namespace

int main(int argc, char** argv) {
  // Freed memory stays with the allocator, so both Body sizes render into
  // memory touched before: otherwise the 10^6 case alone pays first-touch
  // page faults for its 70 MB of HTML on every run (large blocks come fresh
  // from the kernel), and that cost, not the renderer's, fills the ratio.
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  for (const char* kind : {"screenshot8", "photo16"}) {
    benchmark::RegisterBenchmark((std::string("BM_Ours/") + kind).c_str(), BM_Ours, kind)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("BM_Libpng/") + kind).c_str(), BM_Libpng, kind)
        ->Unit(benchmark::kMillisecond);
  }
  // The machine is shared: medians of five runs stand for each size.
  benchmark::RegisterBenchmark("BM_Render", BM_Render)
      ->Arg(10000)
      ->Arg(1000000)
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(5)
      ->ReportAggregatesOnly(true);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
