#pragma once
// The conversions that every Notes class uses: LMBCS to and from the native
// code page (CP932) and UTF-16, TIMEDATE to and from TDateTime, item values to
// Variants, summary buffers to name=value lines, UNIDs to hexadecimal, the
// multi-string form of texts with line breaks, and the FONTID bit fields.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/classlib/datetime.h"
#include "platform/classlib/object.h"
#include "platform/classlib/variant.h"
#include "platform/notesapi/types.h"
#include "platform/text/lmbcs.h"

namespace parvane::notes {

using classlib::TDateTime;
using classlib::Variant;
using text::Lmbcs;

// ---- Character sets (through OSTranslate; nothing is cut) ----------------------
std::string LMBCSToNative(const Lmbcs& s);
Lmbcs NativeToLMBCS(std::string_view s);
std::u16string LMBCSToWide(const Lmbcs& s);
Lmbcs WideToLMBCS(std::u16string_view s);

// ---- Times ---------------------------------------------------------------------
// A local TDateTime as a TIMEDATE in the current zone.
TIMEDATE DateTimeToTIMEDATE(TDateTime value);
// The TIMEDATE as local time. A date-only value gives midnight, a time-only
// value the time on day 0; a TIMEDATE that does not read gives 0.
TDateTime TIMEDATEToDateTime(const TIMEDATE& value);

// ---- Identifiers -----------------------------------------------------------------
// "FFFFFFFF:FFFFFFFF-FFFFFFFF:FFFFFFFF" (File high, low, Note high, low), or
// the 32 digits alone.
std::string UNIDToHex(const UNID& unid, bool withSeparators);

// A BLOCKID held as an object, so that a string list line can carry it.
class BLOCKIDcl : public classlib::TObject {
 public:
  explicit BLOCKIDcl(BLOCKID id) : Id(id) {}
  BLOCKID Id;
};
void* LockBlockId(BLOCKID id);
void UnlockBlockId(BLOCKID id);

// ---- Multi-strings -----------------------------------------------------------------
// The NUL-separated pieces of the first `length` bytes joined with CR LF; a
// buffer ending in NUL gives a text ending in CR LF. Never reads past length.
std::string MultiStringToText(std::string_view buffer);
inline std::string MultiStringToText(const char* buffer, std::size_t length) {
  return MultiStringToText(std::string_view(buffer, length));
}

struct MultiString {
  std::string buffer;  // `size` bytes
  std::size_t size = 0;
  bool hasBreaks = false;
};
// LF dropped, every CR turned into NUL. Without CR: the text and a NUL (size
// length + 1); with: the text, a NUL and another NUL (size length + 2).
MultiString TextToMultiString(std::string_view text);

// ---- Items ---------------------------------------------------------------------------
// True when the note has an item of that name.
bool ItemIsPresent(NOTEHANDLE note, const Lmbcs& name);

// The largest value written as one item; longer values become several items
// of the same name, each cut where its part stays a value of the type: text
// at character starts, rich text at record starts, lists and ranges between
// entries (other values by bytes).
inline constexpr std::size_t kItemValueLimit = 65000;
// `value` without its type word.
void AppendItemValue(NOTEHANDLE note, WORD flags, const Lmbcs& name, WORD type, std::string_view value);

// A raw value (type word first) as a Variant: numbers, times, texts (native),
// ranges and lists as arrays (one entry as a scalar, none as Null); Unassigned
// for other types. Never reads past `length`; a damaged value gives Null.
Variant ItemValueToVariant(const void* value, std::size_t length);

// The size of the composite record at p (at most `left` bytes there) with its
// pad byte: the signature's high byte 0 gives a DWORD length (6-byte header),
// 0xFF a WORD length (4), anything else is the length itself (2); a length
// below the header counts as the header. 0 when the header does not fit.
std::size_t CompositeRecordSize(const unsigned char* p, std::size_t left);

// ---- Summary buffers ---------------------------------------------------------------
using SummaryCallback = void (*)(const std::string& name, const Variant& value, void* context);
// Calls back for every item of a summary buffer (ITEM_TABLE, ITEMs, then the
// names and values), never reading past the table's total length.
void WalkSummaryBuffer(const void* buffer, SummaryCallback callback, void* context);
// context is a std::string: CR LF, name, "=", the value as text (array
// elements each followed by ";") are appended to it.
void AppendSummaryLine(const std::string& name, const Variant& value, void* context);

// A native text as a formula string literal: in double quotes, with \ and " escaped.
std::string FormulaQuote(std::string_view text);

// ---- Distinguished names ------------------------------------------------------------
inline constexpr const char* DNComponentKeys[13] = {"CN", "G",  "S",  "I",    "Q",    "C", "OU",
                                                     "OU", "OU", "OU", "ADMD", "PRMD", "O"};

// ---- Fonts ------------------------------------------------------------------------------
void FontSetFaceId(FONTID& id, BYTE face);
void FontSetStyle(FONTID& id, BYTE attributes);
void FontSetColor(FONTID& id, BYTE colour);
void FontSetSize(FONTID& id, BYTE size);
BYTE FontGetColor(FONTID id);
// The testers take the low word of a FONTID (face, then attributes).
bool FontIsBold(WORD low);
bool FontIsItalic(WORD low);
bool FontIsUnderline(WORD low);
bool FontIsStrikeout(WORD low);
bool FontIsSuperscript(WORD low);
bool FontIsSubscript(WORD low);
bool FontIsShadow(WORD low);
bool FontIsExtrude(WORD low);
// Face 1, size 10.
FONTID DefaultFontId();

}  // namespace parvane::notes
