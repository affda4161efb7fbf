#pragma once
// Rich text for tests and tools: builds the composite records of a Body
// record by record, in the byte layouts the stand-in's readers walk (offsets
// count from the record's first byte, its header):
//
//   text run        WSIG FF85  FONTID @4, LMBCS text @8
//   text effect     WSIG FFC3  FONTID @4
//   paragraph       BSIG 81
//   style           WSIG FF82  (CDPABDEFINITION), BSIG 83 WORD id @2
//   hot spot begin  WSIG FFA9  WORD type @4, DWORD flags @6, WORD data length
//                              @10, data @12 (file: attachment NUL display NUL;
//                              URL: the URL NUL); BSIG AA ends it
//   link            WSIG FF91  WORD index into "$Links" @4, strings @6
//   exported link   WSIG FF92  NOTELINK @4, strings @44
//                              (strings: comment NUL [server hint NUL [anchor NUL]])
//   button          WSIG FFAB  DWORD flags @4, WORD width @8, height @10,
//                              lines @12, text @16
//   section bar     WSIG FFAC  DWORD flags @4, FONTID @8, title @14
//   OLE object      WSIG FFA7  WORD attachment name length @12, class name
//                              length @14, the two names @18
//   table begin     BSIG A3 (nested: CF), table end BSIG A5 (nested: D1)
//   table cell      BSIG A4 (nested: D0): BYTE row @2, column @3, flags @11,
//                              row span @14, column span @15, WORD colour @16
//   graphic         LSIG 0099  WORD width @6, height @8 (then crop, version)
//   image header    LSIG 007D  WORD type @6 (1 GIF, 2 JPEG, 3 BMP), width @8,
//                              height @10, DWORD data size @12, segments @16,
//                              flags @20, reserved @24
//   image segment   LSIG 007C  WORD data size @6, segment size @8, data @10
//   bitmap header   LSIG 0095  DWORD dest @6, crop @10, WORD flags @14,
//                              width @22, height @24, bits per pixel @26,
//                              samples per pixel @28, bits per sample @30,
//                              segments @32, colours @34, patterns @36
//   bitmap segment  LSIG 0096  WORD scanlines @14, data size @16, data @18
//   colour table    LSIG 0097  RGB triples @6
//   pattern table   LSIG 0098  24 bytes per pattern @6
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/notesapi/composite.h"

namespace parvane::notesapi::fixture {

// Attribute bits of a FONTID (bits 8-15).
enum : BYTE {
  FONT_BOLD = 0x01,
  FONT_ITALIC = 0x02,
  FONT_UNDERLINE = 0x04,
  FONT_STRIKEOUT = 0x08,
  FONT_SUPERSCRIPT = 0x10,
  FONT_SUBSCRIPT = 0x20,
  FONT_SHADOW = 0x80,
  FONT_EMBOSS = 0x90,
  FONT_EXTRUDE = 0xA0,
};
// Face ids 0 (Roman), 1 (Swiss), 4 (Typewriter); 5 and up name "$Fonts" entries.
constexpr FONTID fontId(BYTE face, BYTE attributes = 0, BYTE colour = 0, BYTE size = 10) {
  return FONTID{face} | FONTID{attributes} << 8 | FONTID{colour} << 16 | FONTID{size} << 24;
}

// A Notes bitmap: pixels row by row, then encoded into segments.
//   bitsPerPixel 1:  a pixel value is one byte of 8 monochrome pixels, so a
//                    row holds (width + 7) / 8 values;
//   bitsPerPixel 8:  one value per pixel, an index into `colours`;
//   bitsPerPixel 16: one value per pixel, 5-bit red << 10 | green << 5 | blue.
// A segment is a run of items, each a control byte b and its data:
//   b>>6 == 0  literal: b&63 pixel values follow;
//   b>>6 == 1  pattern: count = (b&63)*255 + next byte, then a pattern index;
//              the pattern's 8 pixels, count times;
//   b>>6 == 2  long run: count = (b&63)*255 + next byte, then one value;
//   b>>6 == 3  short run: count = b&63, then one value (not for 1 bit).
// A 16-bit value v is stored as the two bytes v/255 and v%255.
struct NotesBitmap {
  enum class Encoding { Literal, ShortRun, LongRun, Pattern, Mixed };
  WORD width = 0;
  WORD height = 0;
  WORD bitsPerPixel = 8;
  std::vector<std::array<BYTE, 3>> colours;  // RGB, for 8 bits
  // 24 bytes each: for 8 bits the first 8 are colour indexes; for 16 bits
  // 8 RGB triples.
  std::vector<std::array<BYTE, 24>> patterns;
  std::vector<WORD> pixels;  // values, row after row
  Encoding encoding = Encoding::Mixed;
  // 0: as many as fit a segment of 32000 bytes; a segment never passes
  // 65535 bytes, and a row that would alone is refused (std::length_error).
  WORD rowsPerSegment = 0;

  size_t valuesPerRow() const { return bitsPerPixel == 1 ? (width + 7u) / 8u : width; }
  // The data of each segment and its scanline count.
  std::vector<std::pair<std::string, WORD>> encodeSegments() const;
};

class RichText {
 public:
  RichText& paragraphStyle(WORD pabId, WORD justify = 0, WORD leftMargin = 1440);
  RichText& text(std::u16string_view text, FONTID font = fontId(1));
  RichText& textEffect(FONTID font);
  RichText& paragraph();
  // Text and a paragraph for each line.
  RichText& lines(const std::vector<std::u16string>& lines, FONTID font = fontId(1));
  // A URL hot spot around `label`.
  RichText& urlLink(std::string_view url, std::u16string_view label);
  // A file hot spot: the attachment's object name and the name shown, with
  // "<display>" as its text.
  RichText& fileHotspot(std::string_view attachmentName, std::u16string_view display);
  // A link through entry `index` of "$Links".
  RichText& docLink(WORD index, std::u16string_view comment, std::u16string_view serverHint = {},
                    std::u16string_view anchor = {});
  RichText& exportedLink(const NOTELINK& link, std::u16string_view comment, std::u16string_view serverHint = {},
                         std::u16string_view anchor = {});
  RichText& button(std::u16string_view label);
  RichText& sectionBar(std::u16string_view title, FONTID font = fontId(1, FONT_BOLD));
  RichText& ole(std::string_view attachmentName, std::string_view className);
  RichText& tableBegin(bool nested = false);
  RichText& cell(BYTE row, BYTE column, BYTE rowSpan = 1, BYTE columnSpan = 1, BYTE flags = 0, bool nested = false);
  RichText& tableEnd(bool nested = false);
  // A picture kept in its file format (1 GIF, 2 JPEG, 3 BMP), cut into
  // segments of at most segmentSize bytes.
  RichText& image(WORD imageType, WORD width, WORD height, std::string_view bytes, size_t segmentSize = 10240);
  RichText& bitmap(const NotesBitmap& bitmap);
  RichText& record(WORD signature, std::string_view data);

  // The records without the type word.
  const std::string& records() const { return records_; }

 private:
  std::string records_;
};

// "$Fonts": the faces a rich text names with ids 5 and up.
struct FontFace {
  BYTE id = 5;
  BYTE family = 0;
  std::string name;  // LMBCS, at most 31 bytes
};
std::string fontTableValue(const std::vector<FontFace>& faces);
// "$Links": the NOTELINKs that links refer to by index.
std::string linkTableValue(const std::vector<NOTELINK>& links);

}  // namespace parvane::notesapi::fixture
