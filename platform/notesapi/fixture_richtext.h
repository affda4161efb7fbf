#pragma once
// More rich-text records for tests and tools, in the layouts the HTML
// renderer reads (see richtext.h for the record layouts):
//
//   hotspot          a hot spot begin record of any of the four begin
//                    signatures (FFA9, FFAD, FF7E, FF74) and any type, with
//                    its data; hotspotEnd ends it with the matching end
//                    record (AA, AE, 7F).
//   spannedCell      a cell that spans rows and columns as the renderer
//                    reads a span: the anchor cell (top left) is written
//                    first, marked covered (flag 0x04), then every other
//                    covered cell of the span, and last the bottom-right
//                    cell, which carries the spans and the anchor's real
//                    flags. The renderer copies the anchor's flags into the
//                    bottom-right cell (so it becomes covered), gives the
//                    spans and flags to the anchor and makes the anchor the
//                    current cell, so text written next lands in it.
//   graphicOnly      a graphic record with no picture records after it.
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/notesapi/richtext.h"

namespace parvane::notesapi::fixture {

RichText& hotspot(RichText& rt, WORD signature, WORD type, std::string_view data);
RichText& hotspotEnd(RichText& rt, WORD beginSignature);
RichText& spannedCell(RichText& rt, BYTE row, BYTE column, BYTE rowSpan, BYTE columnSpan, BYTE flags = 0,
                      bool nested = false);
RichText& graphicOnly(RichText& rt, WORD width, WORD height);
// The table of the first sample: a cell two columns wide over the cell it
// covers, then a row of "left" and a cell holding a nested table.
RichText& firstSampleTable(RichText& rt);
// A Notes bitmap with its header, tables and pixels from `bitmap` but the
// segments given as they are (data, scanline count): for items the encoder
// does not write, such as the patterns of a 16-bit picture.
RichText& bitmapWithSegments(RichText& rt, const NotesBitmap& bitmap,
                             const std::vector<std::pair<std::string, WORD>>& segments);

// A baseline JPEG of 16 x 8 pixels: four blocks of flat colour.
std::string_view sampleJpeg();
// A 24-bit BMP file of the pixels (red, green, blue; top row first).
std::string bmpFile(WORD width, WORD height, const std::vector<std::array<BYTE, 3>>& rgb);

// The pictures of the second sample, in their order in its Body.
struct Sample2Pictures {
  NotesBitmap patterns8;   // 8-bit, pattern items
  NotesBitmap patterns16;  // 16-bit: header and tables (its segments are hand-made)
  std::vector<std::pair<std::string, WORD>> patterns16Segments;
  NotesBitmap mono;                            // 1-bit
  std::vector<std::array<BYTE, 3>> bmpPixels;  // 6 x 4, top row first
  std::string gif;                             // 2 x 2
};
Sample2Pictures sample2Pictures();
// The Body of the second sample: text effects and colours, a URL hot spot
// of a later kind, an exported link, a button, a section bar, a table with
// a span, middle alignment and a nested table, and six pictures (8-, 16- and
// 1-bit Notes bitmaps, a JPEG, a BMP and a GIF).
RichText sample2Body(const NOTELINK& exportedLink);

}  // namespace parvane::notesapi::fixture
