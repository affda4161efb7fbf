/*
 * Builds rich text as a byte string of composite records, and the values of the font and link
 * tables such text refers to. The RichText methods lay out their fields in a local string through
 * OdsWriter, then pass it to record(), which checks the length and appends it to records_, so call
 * order is document order. Bitmaps take a longer path: encodeSegments() runs each row through a
 * SegmentEncoder and packs whole rows into segments, which bitmap() then wraps in records. Nothing
 * checks that table begins and ends pair up; that is left to the caller.
 */
#include "platform/notesapi/richtext.h"

#include <stdexcept>

#include "platform/notesapi/compositerecords.h"
#include "platform/notesapi/ods.h"
#include "platform/text/lmbcs.h"

namespace parvane::notesapi::fixture {
namespace {

std::string lmbcs(std::u16string_view text) { return text::utf16ToLmbcs(text).bytes(); }

// An empty hint is still written as a bare NUL when an anchor follows, because the strings are
// told apart by position alone. Comment "A" with anchor "x" gives A NUL NUL x NUL; without the
// middle NUL the anchor would be read as the server hint.
std::string linkStrings(std::u16string_view comment, std::u16string_view hint, std::u16string_view anchor) {
  std::string out = lmbcs(comment) + '\0';
  if (!hint.empty() || !anchor.empty()) out += lmbcs(hint) + '\0';
  if (!anchor.empty()) out += lmbcs(anchor) + '\0';
  return out;
}

// ---- Notes bitmap segments ----

class SegmentEncoder {
 public:
  SegmentEncoder(const NotesBitmap& b, std::string& out) : b_(b), out_(out) {}

  // Encodes one row from left to right. At each position a pattern is tried first, then a run, and
  // what is left collects in literals_. The pending literals must be flushed before any other item
  // is emitted and again at the end, or pixels would come out in the wrong order or go missing.
  void row(const WORD* v, size_t n) {
    size_t i = 0;
    while (i < n) {
      if (usePatterns()) {
        size_t repeats = 0;
        int pattern = patternAt(v + i, n - i);
        // The loop below starts at zero and counts this first match again, so repeats is at least
        // 1. With 24 pixels that match pattern 2, the item is the bytes 0x40, 3, 2.
        if (pattern >= 0) {
          while (i + (repeats + 1) * 8 <= n && patternAt(v + i + repeats * 8, 8) == pattern) ++repeats;
          flushLiterals();
          emitCounted(0x40, repeats);
          out_.push_back(static_cast<char>(pattern));
          i += repeats * 8;
          continue;
        }
      }
      // Encodings that take runs consume them whole, so the scan stays linear.
      bool runs = b_.encoding != NotesBitmap::Encoding::Literal && b_.encoding != NotesBitmap::Encoding::Pattern;
      size_t run = 1;
      while (runs && i + run < n && v[i + run] == v[i]) ++run;
      // Mixed leaves runs of one or two values to the literals, since a run item costs a control
      // byte and a value and would also cut a literal in two.
      bool asRun = b_.encoding == NotesBitmap::Encoding::ShortRun || b_.encoding == NotesBitmap::Encoding::LongRun ||
                   (b_.encoding == NotesBitmap::Encoding::Mixed && run >= 3);
      if (!asRun) {
        literals_.push_back(v[i++]);
        // The count has only six bits; a 64th value would spill into the bits that tell the kind
        // of item.
        if (literals_.size() == 63) flushLiterals();
        continue;
      }
      flushLiterals();
      bool shortRun = b_.bitsPerPixel != 1 && b_.encoding != NotesBitmap::Encoding::LongRun && run <= 63;
      // ShortRun splits a long run instead of changing to the long form: 200 equal pixels become
      // runs of 63, 63, 63 and 11. One-bit bitmaps have no short form, so they fall through to
      // long runs.
      if (b_.encoding == NotesBitmap::Encoding::ShortRun && b_.bitsPerPixel != 1) {
        run = std::min<size_t>(run, 63);
        shortRun = true;
      }
      // The largest count emitCounted() can hold: 63 in the control byte and a remainder of 254,
      // which is 16319. The rest of a longer run is taken up by the next pass of the loop.
      run = std::min<size_t>(run, 63 * 255 + 254);
      if (shortRun) {
        out_.push_back(static_cast<char>(0xC0 | run));
      } else {
        emitCounted(0x80, run);
      }
      value(v[i]);
      i += run;
    }
    flushLiterals();
  }

 private:
  bool usePatterns() const {
    return b_.bitsPerPixel == 8 && !b_.patterns.empty() &&
           (b_.encoding == NotesBitmap::Encoding::Pattern || b_.encoding == NotesBitmap::Encoding::Mixed);
  }
  // Returns the first pattern equal to the next 8 pixels, or -1 when there is none or fewer than 8
  // pixels remain. Only 256 patterns are tried, because the index is written as one byte.
  int patternAt(const WORD* v, size_t n) const {
    if (n < 8) return -1;
    for (size_t p = 0; p < b_.patterns.size() && p < 256; ++p) {
      bool same = true;
      for (size_t k = 0; k < 8 && same; ++k) same = v[k] == b_.patterns[p][k];
      if (same) return static_cast<int>(p);
    }
    return -1;
  }
  // The count is split in base 255, not 256: a long run of 300 is written as 0x81, 45. The caller
  // must keep it at or below 16319, or the quotient would run into the kind bits.
  void emitCounted(BYTE kind, size_t count) {
    out_.push_back(static_cast<char>(kind | (count / 255)));
    out_.push_back(static_cast<char>(count % 255));
  }
  void value(WORD v) {
    // Also base 255, so 1000 is stored as 3, 235.
    if (b_.bitsPerPixel == 16) {
      out_.push_back(static_cast<char>(v / 255));
      out_.push_back(static_cast<char>(v % 255));
    } else {
      out_.push_back(static_cast<char>(v));
    }
  }
  void flushLiterals() {
    if (literals_.empty()) return;
    out_.push_back(static_cast<char>(literals_.size()));
    for (WORD v : literals_) value(v);
    literals_.clear();
  }

  const NotesBitmap& b_;
  std::string& out_;
  std::vector<WORD> literals_;
};

}  // namespace

// Encodes row by row and starts a new segment when the next row would not fit. Zero height gives
// an empty list.
std::vector<std::pair<std::string, WORD>> NotesBitmap::encodeSegments() const {
  size_t perRow = valuesPerRow();
  if (pixels.size() != perRow * height) throw std::invalid_argument("bitmap pixels do not match its size");
  if (bitsPerPixel != 1 && bitsPerPixel != 8 && bitsPerPixel != 16)
    throw std::invalid_argument("bitmaps have 1, 8 or 16 bits per pixel");
  std::vector<std::pair<std::string, WORD>> out;
  std::string data;
  WORD rows = 0;
  for (WORD y = 0; y < height; ++y) {
    std::string row;
    SegmentEncoder(*this, row).row(pixels.data() + y * perRow, perRow);
    // A segment states its data size in a word, and holds whole rows.
    if (row.size() > 0xFFFF) throw std::length_error("a bitmap row does not fit a segment");
    // With the default limit, 640 literal pixels of 8 bits take 640 bytes and 11 control bytes, so
    // 49 rows (31899 bytes) fill a segment. A fixed rowsPerSegment still gives way to the
    // 65535-byte bound.
    bool full = rowsPerSegment != 0 ? rows == rowsPerSegment || data.size() + row.size() > 0xFFFF
                                    : data.size() + row.size() > 32000;
    // Testing rows lets a single row of more than 32000 bytes stand alone in a segment, and keeps
    // an empty segment from being written before it.
    if (rows > 0 && full) {
      out.emplace_back(std::move(data), rows);
      data.clear();
      rows = 0;
    }
    data += row;
    ++rows;
  }
  if (rows > 0) out.emplace_back(std::move(data), rows);
  return out;
}

// The stated length counts the header too, so a BSIG record takes at most 253 data bytes and a
// WSIG record 65531. A signature with a long header has to be in the list here, or it is held to
// the limit of the byte form.
RichText& RichText::record(WORD signature, std::string_view data) {
  // A record's length must fit its header: a byte for BSIG, a word for WSIG.
  bool isLong = signature == SIG_CD_IMAGESEGMENT || signature == SIG_CD_IMAGEHEADER || signature == SIG_CD_GRAPHIC ||
                (signature >= SIG_CD_BITMAPHEADER && signature <= SIG_CD_PATTERNTABLE);
  size_t limit = (signature >> 8) == 0xFF ? 0xFFFF - 4 : isLong ? 0xFFFFFFF0 : 0xFF - 2;
  if (data.size() > limit) throw std::length_error("composite record too long for its header");
  appendRecord(records_, signature, data);
  return *this;
}

// Writes the definition and then a reference to it. The left margin appears twice, the second time
// for the first line, so that line is not indented.
RichText& RichText::paragraphStyle(WORD pabId, WORD justify, WORD leftMargin) {
  std::string d;
  OdsWriter w(d);
  for (WORD v : {pabId, justify, WORD{0}, WORD{0}, WORD{0}, leftMargin, WORD{0}, leftMargin, WORD{0}}) w.word(v);
  w.word(720);  // first tab
  for (int i = 1; i < 20; ++i) w.word(0);
  w.word(0);   // flags
  w.dword(0);  // tab types
  w.word(0);   // flags 2
  record(SIG_CD_PABDEFINITION, d);
  std::string r;
  OdsWriter(r).word(pabId);
  return record(SIG_CD_PABREFERENCE, r);
}

RichText& RichText::text(std::u16string_view t, FONTID font) {
  std::string d;
  OdsWriter(d).dword(font);
  return record(SIG_CD_TEXT, d + lmbcs(t));
}

RichText& RichText::textEffect(FONTID font) {
  std::string d;
  OdsWriter(d).dword(font);
  return record(SIG_CD_TEXTEFFECT, d);
}

RichText& RichText::paragraph() { return record(SIG_CD_PARAGRAPH, {}); }

RichText& RichText::lines(const std::vector<std::u16string>& lines, FONTID font) {
  for (const auto& line : lines) text(line, font).paragraph();
  return *this;
}

namespace {
// The length word is cut to 16 bits, but data too long for it never gets out: record() refuses the
// hot spot first, since these 8 bytes and the data must fit in 65531.
std::string hotspotData(WORD type, std::string_view data) {
  std::string d;
  OdsWriter w(d);
  w.word(type);
  w.dword(1);
  w.word(static_cast<WORD>(data.size()));
  w.bytes(data);
  return d;
}
}  // namespace

RichText& RichText::urlLink(std::string_view url, std::u16string_view label) {
  record(SIG_CD_HOTSPOTBEGIN, hotspotData(HOTSPOTREC_TYPE_URL, std::string(url) + '\0'));
  text(label, fontId(1, FONT_UNDERLINE, 4));
  return record(SIG_CD_HOTSPOTEND, {});
}

RichText& RichText::fileHotspot(std::string_view attachmentName, std::u16string_view display) {
  std::string data = std::string(attachmentName) + '\0' + lmbcs(display) + '\0';
  record(SIG_CD_HOTSPOTBEGIN, hotspotData(HOTSPOTREC_TYPE_FILE, data));
  text(u"<" + std::u16string(display) + u">", fontId(4, FONT_UNDERLINE, 4));
  return record(SIG_CD_HOTSPOTEND, {});
}

// The index is not checked against any table; it must match the order of the links given to
// linkTableValue().
RichText& RichText::docLink(WORD index, std::u16string_view comment, std::u16string_view hint,
                            std::u16string_view anchor) {
  std::string d;
  OdsWriter(d).word(index);
  return record(SIG_CD_LINK2, d + linkStrings(comment, hint, anchor));
}

RichText& RichText::exportedLink(const NOTELINK& link, std::u16string_view comment, std::u16string_view hint,
                                 std::u16string_view anchor) {
  std::string d;
  OdsWriter(d).noteLink(link);
  return record(SIG_CD_LINKEXPORT2, d + linkStrings(comment, hint, anchor));
}

RichText& RichText::button(std::u16string_view label) {
  std::string d;
  OdsWriter w(d);
  w.dword(0);
  w.word(1440);
  w.word(360);
  w.word(1);
  w.word(0);
  return record(SIG_CD_BUTTON, d + lmbcs(label));
}

// After the 4-byte header, the two dwords and the word put the title at offset 14.
RichText& RichText::sectionBar(std::u16string_view title, FONTID font) {
  std::string d;
  OdsWriter w(d);
  w.dword(0);
  w.dword(font);
  w.word(0);
  return record(SIG_CD_BAR, d + lmbcs(title));
}

// Neither name ends in a NUL; the two length words are all that separates them.
RichText& RichText::ole(std::string_view attachmentName, std::string_view className) {
  std::string d;
  OdsWriter w(d);
  w.word(1);     // version
  w.dword(0);    // flags
  w.word(0);     // clipboard format
  w.word(static_cast<WORD>(attachmentName.size()));
  w.word(static_cast<WORD>(className.size()));
  w.word(0);     // template name length
  w.bytes(attachmentName);
  w.bytes(className);
  return record(SIG_CD_OLEBEGIN, d);
}

RichText& RichText::tableBegin(bool nested) {
  std::string d;
  OdsWriter w(d);
  for (int i = 0; i < 6; ++i) w.word(0);  // margins and flags
  w.word(0);
  return record(nested ? SIG_CD_NESTEDTABLEBEGIN : SIG_CD_TABLEBEGIN, d);
}

// The fields must stay in this order and width: with a 2-byte header they put the flags at 11, the
// spans at 14 and 15 and the colour at 16. The nested argument has to agree with the one given to
// tableBegin() and tableEnd().
RichText& RichText::cell(BYTE row, BYTE column, BYTE rowSpan, BYTE columnSpan, BYTE flags, bool nested) {
  std::string d;
  OdsWriter w(d);
  w.byte(row);
  w.byte(column);
  w.word(0);     // left margin
  w.word(0);     // right margin
  w.word(0);     // width
  w.byte(1);     // border
  w.byte(flags);
  w.word(0);
  w.byte(rowSpan);
  w.byte(columnSpan);
  w.word(0xFFFF);  // background colour: none
  return record(nested ? SIG_CD_NESTEDTABLECELL : SIG_CD_TABLECELL, d);
}

RichText& RichText::tableEnd(bool nested) {
  std::string d;
  OdsWriter(d).word(0);
  return record(nested ? SIG_CD_NESTEDTABLEEND : SIG_CD_TABLEEND, d);
}

namespace {
std::string graphicData(WORD width, WORD height) {
  std::string d;
  OdsWriter w(d);
  w.word(width);
  w.word(height);
  w.word(0);  // crop
  w.word(0);
  for (int i = 0; i < 4; ++i) w.word(0);  // crop rectangle
  w.word(0);   // resized
  w.byte(2);   // version
  w.byte(0);
  w.word(0);
  return d;
}
}  // namespace

RichText& RichText::image(WORD imageType, WORD width, WORD height, std::string_view bytes, size_t segmentSize) {
  // The lower bound keeps the division and the loop below from a zero step; the upper one leaves
  // room for the padded size in a word.
  segmentSize = std::max<size_t>(1, std::min<size_t>(segmentSize, 0xFFF0));
  // Rounds up: 25000 bytes in segments of 10240 give 3, the last holding 4520. Empty input gives
  // 0, and the loop then writes no segment.
  size_t count = (bytes.size() + segmentSize - 1) / segmentSize;
  record(SIG_CD_GRAPHIC, graphicData(width, height));
  std::string h;
  OdsWriter w(h);
  w.word(imageType);
  w.word(width);
  w.word(height);
  w.dword(static_cast<DWORD>(bytes.size()));
  w.dword(static_cast<DWORD>(count));
  w.dword(0);
  w.dword(0);
  record(SIG_CD_IMAGEHEADER, h);
  for (size_t at = 0; at < bytes.size(); at += segmentSize) {
    std::string_view piece = bytes.substr(at, segmentSize);
    std::string s;
    OdsWriter sw(s);
    sw.word(static_cast<WORD>(piece.size()));
    // An odd piece gets one padding byte, which counts in the segment size but not in the data
    // size: 4521 bytes are stated as 4521 and 4522.
    sw.word(static_cast<WORD>(piece.size() + (piece.size() & 1)));
    sw.bytes(piece);
    if (piece.size() & 1) sw.byte(0);
    record(SIG_CD_IMAGESEGMENT, s);
  }
  return *this;
}

RichText& RichText::bitmap(const NotesBitmap& b) {
  // Encoded before anything is appended, because the header states the segment count and a bitmap
  // that is refused should leave no records behind.
  auto segs = b.encodeSegments();
  record(SIG_CD_GRAPHIC, graphicData(b.width, b.height));
  std::string h;
  OdsWriter w(h);
  w.word(b.width);  // dest
  w.word(b.height);
  w.word(0);  // crop
  w.word(0);
  w.word(0);  // flags
  w.word(0);  // reserved
  w.dword(0);
  w.word(b.width);
  w.word(b.height);
  w.word(b.bitsPerPixel);
  // 16-bit pixels are three samples of 5 bits; the other depths are one sample of the full depth.
  w.word(b.bitsPerPixel == 16 ? 3 : 1);
  w.word(b.bitsPerPixel == 16 ? 5 : b.bitsPerPixel);
  w.word(static_cast<WORD>(segs.size()));
  w.word(static_cast<WORD>(b.colours.size()));
  w.word(static_cast<WORD>(b.patterns.size()));
  record(SIG_CD_BITMAPHEADER, h);
  if (!b.colours.empty()) {
    std::string c;
    for (const auto& rgb : b.colours) c.append(reinterpret_cast<const char*>(rgb.data()), 3);
    record(SIG_CD_COLORTABLE, c);
  }
  if (!b.patterns.empty()) {
    std::string p;
    for (const auto& pattern : b.patterns) p.append(reinterpret_cast<const char*>(pattern.data()), 24);
    record(SIG_CD_PATTERNTABLE, p);
  }
  for (const auto& [data, rows] : segs) {
    std::string s;
    OdsWriter sw(s);
    sw.dword(0);
    sw.dword(0);
    sw.word(rows);
    sw.word(static_cast<WORD>(data.size()));
    sw.bytes(data);
    record(SIG_CD_BITMAPSEGMENT, s);
  }
  return *this;
}

std::string fontTableValue(const std::vector<FontFace>& faces) {
  std::string d;
  OdsWriter w(d);
  w.word(static_cast<WORD>(faces.size()));
  for (const FontFace& f : faces) {
    w.byte(f.id);
    w.byte(f.family);
    // Cut to 31 bytes and filled to 32, so every name ends in a NUL and every entry is 34 bytes
    // long.
    std::string name = f.name.substr(0, 31);
    name.resize(32, '\0');
    w.bytes(name);
  }
  std::string out;
  appendRecord(out, SIG_CD_FONTTABLE, d);
  return out;
}

// Unlike the font table, this value has no record header: a count word, then 40 bytes per link, so
// link 2 starts at offset 82.
std::string linkTableValue(const std::vector<NOTELINK>& links) {
  std::string d;
  OdsWriter w(d);
  w.word(static_cast<WORD>(links.size()));
  for (const NOTELINK& l : links) w.noteLink(l);
  return d;
}

}  // namespace parvane::notesapi::fixture
