/*
 * Builds composite rich-text records by hand, and small picture files to go inside them, so that
 * code reading rich text can be run on known content. The record helpers append to the RichText
 * they are given and return that same object, so the order of calls is the order of the records
 * and further calls can be chained on. Record data is first laid out in a string through
 * OdsWriter, then handed over with its signature. For the second sample, sample2Pictures prepares
 * the picture material and sample2Body places it among text, links and tables.
 */
#include "platform/notesapi/fixture_richtext.h"

#include "platform/notesapi/compositerecords.h"
#include "platform/notesapi/ods.h"

namespace parvane::notesapi::fixture {

// The data length is stored in a 16-bit word, so data must stay below 65536 bytes. A terminating
// NUL is not added here: a caller whose type needs one includes it in data, where it counts
// towards the length.
RichText& hotspot(RichText& rt, WORD signature, WORD type, std::string_view data) {
  std::string d;
  OdsWriter w(d);
  w.word(type);
  w.dword(1);
  w.word(static_cast<WORD>(data.size()));
  w.bytes(data);
  return rt.record(signature, d);
}

// Must get the signature passed to the matching hotspot call. Anything but the two signatures
// tested here ends with the V5 end record, so two begin signatures share that one.
RichText& hotspotEnd(RichText& rt, WORD beginSignature) {
  WORD end = SIG_CD_V5HOTSPOTEND;
  if (beginSignature == SIG_CD_HOTSPOTBEGIN) end = SIG_CD_HOTSPOTEND;
  if (beginSignature == SIG_CD_V4HOTSPOTBEGIN) end = SIG_CD_V4HOTSPOTEND;
  return rt.record(end, {});
}

// Both spans must be at least 1. For row 0, column 1 and spans 2 x 2 this writes (0,1), (0,2) and
// (1,1) as 1 x 1 cells with flag 0x04, then (1,2) with the spans and the flags. A 1 x 1 span
// writes just the one cell.
RichText& spannedCell(RichText& rt, BYTE row, BYTE column, BYTE rowSpan, BYTE columnSpan, BYTE flags, bool nested) {
  const int lastRow = row + rowSpan - 1, lastColumn = column + columnSpan - 1;
  for (int r = row; r <= lastRow; ++r) {
    for (int c = column; c <= lastColumn; ++c) {
      if (r == lastRow && c == lastColumn) break;
      rt.cell(static_cast<BYTE>(r), static_cast<BYTE>(c), 1, 1, 0x04, nested);
    }
  }
  return rt.cell(static_cast<BYTE>(lastRow), static_cast<BYTE>(lastColumn), rowSpan, columnSpan, flags, nested);
}

// The data is 24 bytes: two size words, eight zero words, the version byte, a zero byte and a zero
// word.
RichText& graphicOnly(RichText& rt, WORD width, WORD height) {
  std::string d;
  OdsWriter w(d);
  w.word(width);
  w.word(height);
  for (int i = 0; i < 8; ++i) w.word(0);  // crop, crop rectangle, resized
  w.byte(2);                              // version
  w.byte(0);
  w.word(0);
  return rt.record(SIG_CD_GRAPHIC, d);
}

// Here the anchor cell carries its own span and its text comes before the covered cell, unlike the
// order spannedCell writes. Calls for the inner table pass true for nested, its end included, and
// it must end before the outer one.
RichText& firstSampleTable(RichText& rt) {
  return rt.tableBegin()
      .cell(0, 0, 1, 2)
      .text(u"A cell two columns wide")
      .cell(0, 1, 1, 1, 0x04)
      .cell(1, 0)
      .text(u"left")
      .cell(1, 1)
      .tableBegin(true)
      .cell(0, 0, 1, 1, 0, true)
      .text(u"nested")
      .tableEnd(true)
      .tableEnd();
}

// Encodes into a scratch RichText first, so rt receives only the records that are kept. The
// bitmap's own pixels are not used, which lets a caller leave them empty.
RichText& bitmapWithSegments(RichText& rt, const NotesBitmap& b,
                             const std::vector<std::pair<std::string, WORD>>& segments) {
  // The records the encoder writes, with its segments swapped for these.
  RichText encoded;
  // Zero pixels in the full amount give the encoder a complete picture to work on; their values
  // vanish with the dropped segments.
  NotesBitmap empty = b;
  empty.pixels.assign(empty.valuesPerRow() * empty.height, 0);
  encoded.bitmap(empty);
  auto spans = compositeRecords(encoded.records());
  for (const RecordSpan& r : *spans) {
    if (r.signature == SIG_CD_BITMAPSEGMENT) continue;
    // Skips the 6-byte record header, because record() is given the signature and data separately.
    // Offset 32 of the record is therefore index 26 here.
    std::string data(encoded.records().substr(r.offset + 6, r.length - 6));
    if (r.signature == SIG_CD_BITMAPHEADER) {
      data[26] = static_cast<char>(segments.size());  // segment count (offset 32 of the record)
      data[27] = static_cast<char>(segments.size() >> 8);
    }
    rt.record(r.signature, data);
  }
  // The new segments follow all the copied records, in the order given, and their number matches
  // the count patched into the header, low byte first.
  for (const auto& [bytes, rows] : segments) {
    std::string s;
    OdsWriter w(s);
    w.dword(0);
    w.dword(0);
    w.word(rows);
    w.word(static_cast<WORD>(bytes.size()));
    w.bytes(bytes);
    rt.record(SIG_CD_BITMAPSEGMENT, s);
  }
  return rt;
}

// The view stays valid because the array is static. The explicit size is needed since the data
// contains zero bytes.
std::string_view sampleJpeg() {
  static const unsigned char kJpeg[] = {
      0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
      0x00, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x05, 0x03, 0x04, 0x04, 0x04, 0x03, 0x05, 0x04, 0x04, 0x04, 0x05, 0x05, 0x05,
      0x06, 0x07, 0x0C, 0x08, 0x07, 0x07, 0x07, 0x07, 0x0F, 0x0B, 0x0B, 0x09, 0x0C, 0x11, 0x0F, 0x12, 0x12, 0x11, 0x0F,
      0x11, 0x11, 0x13, 0x16, 0x1C, 0x17, 0x13, 0x14, 0x1A, 0x15, 0x11, 0x11, 0x18, 0x21, 0x18, 0x1A, 0x1D, 0x1D, 0x1F,
      0x1F, 0x1F, 0x13, 0x17, 0x22, 0x24, 0x22, 0x1E, 0x24, 0x1C, 0x1E, 0x1F, 0x1E, 0xFF, 0xDB, 0x00, 0x43, 0x01, 0x05,
      0x05, 0x05, 0x07, 0x06, 0x07, 0x0E, 0x08, 0x08, 0x0E, 0x1E, 0x14, 0x11, 0x14, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E,
      0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E,
      0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E,
      0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x08, 0x00, 0x10, 0x03, 0x01, 0x22, 0x00,
      0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xFF, 0xC4, 0x00, 0x16, 0x00, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x07, 0xFF, 0xC4, 0x00, 0x1A, 0x10, 0x00, 0x01, 0x05,
      0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x07, 0x25, 0x31, 0xA4,
      0xE2, 0xFF, 0xC4, 0x00, 0x14, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x05, 0xFF, 0xC4, 0x00, 0x23, 0x11, 0x00, 0x00, 0x03, 0x06, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x61, 0x01, 0x02, 0x04, 0x06, 0x07, 0x41, 0x21, 0x22, 0x23, 0x24,
      0x51, 0x52, 0x62, 0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00, 0xB8, 0x95,
      0xAA, 0xA9, 0xEC, 0x9D, 0x99, 0x82, 0x56, 0xAA, 0xA7, 0xB2, 0x76, 0x00, 0x15, 0x2F, 0x3B, 0x8E, 0xC7, 0x3F, 0x16,
      0x62, 0xA0, 0x26, 0xAA, 0xCC, 0x46, 0x5B, 0x6D, 0x4E, 0xF6, 0x77, 0xC2, 0x0F, 0xFF, 0xD9,
  };
  return {reinterpret_cast<const char*>(kJpeg), sizeof kJpeg};
}

// Expects at least width * height pixels; at() throws when there are fewer.
std::string bmpFile(WORD width, WORD height, const std::vector<std::array<BYTE, 3>>& rgb) {
  // Rows are padded to a multiple of 4 bytes: 6 pixels take 18 bytes, rounded up to 20, so a 6 x 4
  // picture makes a file of 54 + 80 = 134 bytes.
  const DWORD row = (width * 3u + 3u) / 4u * 4u;
  std::string out = "BM";
  OdsWriter w(out);
  w.dword(54 + row * height);
  w.dword(0);
  w.dword(54);
  w.dword(40);
  w.dword(width);
  w.dword(height);
  w.word(1);
  w.word(24);
  w.dword(0);
  w.dword(row * height);
  for (int i = 0; i < 4; ++i) w.dword(0);
  // BMP stores the bottom row first and each pixel as blue, green, red, so both orders are
  // reversed from the input.
  for (int y = height - 1; y >= 0; --y) {
    for (int x = 0; x < width; ++x) {
      const auto& p = rgb.at(static_cast<size_t>(y) * width + static_cast<size_t>(x));
      w.byte(p[2]);
      w.byte(p[1]);
      w.byte(p[0]);
    }
    for (DWORD pad = width * 3u; pad < row; ++pad) w.byte(0);
  }
  return out;
}

Sample2Pictures sample2Pictures() {
  Sample2Pictures p;
  // 8 bits: stripes and checks from two patterns, a band of long runs.
  NotesBitmap& b8 = p.patterns8;
  b8.width = 40;
  b8.height = 12;
  b8.colours = {{255, 255, 255}, {220, 30, 30}, {30, 140, 40}, {20, 40, 200}};
  // The pixels below must repeat these patterns exactly: rows 0 to 3 hold the first one five times
  // across 40 pixels, rows 4 to 7 the second. Values index the four colours.
  b8.patterns = {std::array<BYTE, 24>{1, 1, 1, 1, 3, 3, 3, 3}, std::array<BYTE, 24>{2, 0, 2, 0, 2, 0, 2, 0}};
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 40; ++x)
      b8.pixels.push_back(static_cast<WORD>(y < 4 ? (x % 8 < 4 ? 1 : 3) : y < 8 ? (x % 2 ? 0 : 2) : 3));
  b8.encoding = NotesBitmap::Encoding::Pattern;
  // 16 bits: four rows of an RGB pattern, four rows of one colour.
  NotesBitmap& b16 = p.patterns16;
  b16.width = 32;
  b16.height = 8;
  b16.bitsPerPixel = 16;
  std::array<BYTE, 24> rgbPattern{};
  for (int k = 0; k < 8; ++k) {
    rgbPattern[static_cast<size_t>(k * 3)] = k % 2 ? 255 : 0;
    rgbPattern[static_cast<size_t>(k * 3 + 1)] = k % 2 ? 255 : 0;
    rgbPattern[static_cast<size_t>(k * 3 + 2)] = 255;
  }
  b16.patterns = {rgbPattern};
  // Five bits per colour: 31744 + 512 = 32256. The row bytes below split it by 255, not 256,
  // giving 126 and 126 (126 * 255 + 126 = 32256).
  const WORD orange = 31 << 10 | 16 << 5 | 0;
  std::string rows;
  // The length 3 keeps the final zero byte, which a plain literal would lose. Four repeats of 8
  // pixels fill the 32-pixel row.
  for (int y = 0; y < 4; ++y) rows += std::string("\x40\x04\x00", 3);  // pattern 0, 4 times
  for (int y = 0; y < 4; ++y) {
    rows += static_cast<char>(0xC0 | 32);
    rows += static_cast<char>(orange / 255);
    rows += static_cast<char>(orange % 255);
  }
  p.patterns16Segments = {{rows, 8}};
  // 1 bit: a frame and a diagonal, 20 pixels wide.
  NotesBitmap& b1 = p.mono;
  b1.width = 20;
  b1.height = 10;
  b1.bitsPerPixel = 1;
  // Each value packs 8 pixels, leftmost in the top bit. Three bytes hold 24 pixels, and the 4
  // beyond the width stay white. Row 1 has black at x = 0, 2 and 19, giving 0x5F, 0xFF, 0xEF.
  for (int y = 0; y < 10; ++y) {
    for (int byte = 0; byte < 3; ++byte) {
      unsigned v = 0;
      for (int bit = 0; bit < 8; ++bit) {
        int x = byte * 8 + bit;
        bool set = x < 20 && (y == 0 || y == 9 || x == 0 || x == 19 || x == y * 2);
        v |= (set ? 0u : 1u) << (7 - bit);  // set bits are white: the picture is black on white
      }
      b1.pixels.push_back(static_cast<WORD>(v));
    }
  }
  b1.encoding = NotesBitmap::Encoding::Mixed;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      p.bmpPixels.push_back({static_cast<BYTE>(x * 50), static_cast<BYTE>(y * 80), static_cast<BYTE>(255 - x * 40)});
  static const unsigned char kGif[] = {'G',  'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0x80, 0, 0, 0xFF, 0,    0,    0, 0,
                                       0xFF, ',', 0,   0,   0,   0,   2, 0, 2, 0, 0,    2, 3, 0x44, 0x02, 0x05, 0, ';'};
  p.gif.assign(reinterpret_cast<const char*>(kGif), sizeof kGif);
  return p;
}

RichText sample2Body(const NOTELINK& exportedLink) {
  Sample2Pictures pics = sample2Pictures();
  RichText rt;
  rt.paragraphStyle(1)
      .text(u"E = mc")
      .textEffect(fontId(0, FONT_SUPERSCRIPT))
      .text(u"2", fontId(1, 0, 2))
      .text(u", H")
      .textEffect(fontId(0, FONT_SUBSCRIPT))
      .text(u"2")
      .text(u"O, ")
      .textEffect(fontId(0, FONT_SHADOW))
      .text(u"shadow", fontId(1, FONT_BOLD, 9))
      .text(u" ")
      .textEffect(fontId(0, FONT_EXTRUDE))
      .text(u"extrude", fontId(1, FONT_ITALIC | FONT_UNDERLINE, 10))
      .text(u" struck", fontId(1, FONT_STRIKEOUT, 12))
      .paragraph()
      .text(u"日本語と \u00E9t\u00E9 \U0001F600")
      .paragraph();
  // The NUL is appended to a std::string so that it is part of the data and its length.
  hotspot(rt, SIG_CD_V5HOTSPOTBEGIN, HOTSPOTREC_TYPE_URL, std::string("https://example.com/?q=1&r=2") + '\0');
  rt.text(u"a later kind of URL hot spot", fontId(1, FONT_UNDERLINE, 4));
  hotspotEnd(rt, SIG_CD_V5HOTSPOTBEGIN);
  rt.paragraph()
      .exportedLink(exportedLink, u"Exported link", u"CN=Mail01/O=Acme")
      .paragraph()
      .button(u"Open the document")
      .sectionBar(u"Section title", fontId(1, FONT_BOLD, 10))
      .text(u"Inside the section")
      .paragraph()
      .tableBegin()
      .cell(0, 0)
      .text(u"top left");
  // The text must follow at once, before the next cell record, to land in the anchor. Column 0 of
  // row 1 comes only after the span's cells of that row.
  spannedCell(rt, 0, 1, 2, 2, 0x20).text(u"spans two rows and two columns, centred");
  rt.cell(1, 0)
      .tableBegin(true)
      .cell(0, 0, 1, 1, 0, true)
      .text(u"nested")
      .cell(0, 1, 1, 1, 0x80, true)
      .text(u"bottom")
      .tableEnd(true)
      .cell(2, 0)
      .text(u"last row")
      .tableEnd()
      .paragraph();
  rt.bitmap(pics.patterns8).paragraph();
  // This picture has no pixels of its own, only hand-made segments, so it cannot go through
  // bitmap() like its neighbours.
  bitmapWithSegments(rt, pics.patterns16, pics.patterns16Segments).paragraph();
  rt.bitmap(pics.mono).paragraph();
  rt.image(2, 16, 8, sampleJpeg(), 100).paragraph();
  // The size passed to bmpFile must agree with the 24 pixels made in sample2Pictures.
  rt.image(3, 6, 4, bmpFile(6, 4, pics.bmpPixels)).paragraph();
  rt.image(1, 2, 2, pics.gif).paragraph();
  return rt;
}

}  // namespace parvane::notesapi::fixture
