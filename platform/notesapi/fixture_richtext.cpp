#include "platform/notesapi/fixture_richtext.h"

#include "platform/notesapi/compositerecords.h"
#include "platform/notesapi/ods.h"

namespace parvane::notesapi::fixture {

RichText& hotspot(RichText& rt, WORD signature, WORD type, std::string_view data) {
  std::string d;
  OdsWriter w(d);
  w.word(type);
  w.dword(1);
  w.word(static_cast<WORD>(data.size()));
  w.bytes(data);
  return rt.record(signature, d);
}

RichText& hotspotEnd(RichText& rt, WORD beginSignature) {
  WORD end = SIG_CD_V5HOTSPOTEND;
  if (beginSignature == SIG_CD_HOTSPOTBEGIN) end = SIG_CD_HOTSPOTEND;
  if (beginSignature == SIG_CD_V4HOTSPOTBEGIN) end = SIG_CD_V4HOTSPOTEND;
  return rt.record(end, {});
}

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

}  // namespace parvane::notesapi::fixture
