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
#include <string_view>

#include "platform/notesapi/richtext.h"

namespace parvane::notesapi::fixture {

RichText& hotspot(RichText& rt, WORD signature, WORD type, std::string_view data);
RichText& hotspotEnd(RichText& rt, WORD beginSignature);
RichText& spannedCell(RichText& rt, BYTE row, BYTE column, BYTE rowSpan, BYTE columnSpan, BYTE flags = 0,
                      bool nested = false);
RichText& graphicOnly(RichText& rt, WORD width, WORD height);

}  // namespace parvane::notesapi::fixture
