/*
 * Converts Notes item values, LMBCS text, times and identifiers to and from the program's own
 * strings, dates and variants. On the way in, ItemValueToVariant picks a decoder by the type word
 * that leads a value, and WalkSummaryBuffer applies it to the items of a summary table, handing
 * the results to a callback such as AppendSummaryLine. On the way out, AppendItemValue writes a
 * value as one item or has splitValue cut it into several of the same name. Text passes through
 * OSTranslate with output buffers sized from the input length. The functions keep no state between
 * calls.
 */
#include "notes/conversions.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "notes/errors.h"
#include "platform/notesapi/notesapi.h"
#include "platform/notesapi/values.h"
#include "platform/text/cp932.h"

namespace parvane::notes {
namespace {

// Puts the low byte first and needs no alignment: bytes 34 12 give 0x1234.
WORD readWord(const unsigned char* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

// Copies the bytes because a value behind a two-byte type word need not be aligned for a double.
double readDouble(const unsigned char* p) {
  double d;
  std::memcpy(&d, p, sizeof d);
  return d;
}

TIMEDATE readTimeDate(const unsigned char* p) {
  TIMEDATE t;
  // The top byte is widened to DWORD before the shift, since shifting it as an int could reach the
  // sign bit.
  t.Innards[0] = static_cast<DWORD>(p[0] | (p[1] << 8) | (p[2] << 16)) | (static_cast<DWORD>(p[3]) << 24);
  t.Innards[1] = static_cast<DWORD>(p[4] | (p[5] << 8) | (p[6] << 16)) | (static_cast<DWORD>(p[7]) << 24);
  return t;
}

// OSTranslate's result in a buffer of the worst case's size, and its length.
// The buffer is not filled first: only the pages the result reaches become
// resident, where a zero-filled one would make all of the worst case resident
// (for a long text, several times the text).
struct Translated {
  // Null when the input was empty; size is then 0.
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
};

Translated translateInto(WORD mode, std::string_view in, std::size_t outSize) {
  Translated out;
  if (in.empty()) return out;
  // The two extra bytes are not announced to OSTranslate, which is told only outSize.
  out.bytes = std::make_unique_for_overwrite<char[]>(outSize + 2);
  out.size = OSTranslate(mode, in.data(), static_cast<DWORD>(in.size()), out.bytes.get(), static_cast<DWORD>(outSize));
  return out;
}

std::string translate(WORD mode, std::string_view in, std::size_t outSize) {
  const Translated out = translateInto(mode, in, outSize);
  return std::string(out.bytes.get(), out.size);
}

}  // namespace

// The second byte selects the header: 0 means a 32-bit length follows, 0xFF a 16-bit length, and
// another value is the length itself. Returns 0 when the header does not fit in the bytes left.
// The size returned is not checked against them, so the caller has to do that.
std::size_t CompositeRecordSize(const unsigned char* p, std::size_t left) {
  if (left < 2) return 0;
  std::size_t length, header;
  if (p[1] == 0) {
    if (left < 6) return 0;
    length = static_cast<std::size_t>(p[2] | (p[3] << 8) | (p[4] << 16)) | (static_cast<std::size_t>(p[5]) << 24);
    header = 6;
  } else if (p[1] == 0xFF) {
    if (left < 4) return 0;
    length = readWord(p + 2);
    header = 4;
  } else {
    length = p[1];
    header = 2;
  }
  // A length shorter than its own header is raised to it, so that a walk over the records moves
  // on.
  if (length < header) length = header;
  // Records start at even offsets: a length of 7 takes up 8 bytes.
  return length + (length & 1);
}

namespace {

// Where a value may be cut into items of at most kItemValueLimit bytes. Each
// piece is given as the bytes to write (lists and ranges get headers of their own).
std::vector<std::string> splitValue(WORD type, std::string_view value) {
  std::vector<std::string> pieces;
  const std::size_t limit = kItemValueLimit;
  // The fallback for values whose structure can't be used: plain cuts at the limit. An empty value
  // gives no piece.
  auto byBytes = [&] {
    for (std::size_t pos = 0; pos < value.size(); pos += limit) pieces.emplace_back(value.substr(pos, limit));
  };
  switch (type) {
    case TYPE_TEXT: {
      std::u16string wide = text::lmbcsToUtf16(Lmbcs(std::string(value)));
      // Cutting by characters re-encodes the text, so it is used only if the round trip gives back
      // the same bytes. Otherwise the stored text would change.
      if (text::utf16ToLmbcs(wide).bytes() != value) {
        byBytes();
        break;
      }
      std::u16string_view rest(wide);
      while (!rest.empty()) {
        std::string all = text::utf16ToLmbcs(rest).bytes();
        if (all.size() <= limit) {
          pieces.push_back(std::move(all));
          break;
        }
        // The longest prefix of whole characters that fits.
        std::size_t lo = 1, hi = rest.size();
        // Binary search on the encoded size. The middle is rounded up because lo moves to it: with
        // lo 4 and hi 5, rounding down would give 4 again and never end.
        while (lo < hi) {
          std::size_t mid = (lo + hi + 1) / 2;
          if (text::utf16ToLmbcs(rest.substr(0, mid)).bytes().size() <= limit)
            lo = mid;
          else
            hi = mid - 1;
        }
        // The test for lo > 1 keeps at least one unit in the piece, so that the loop advances.
        if (lo < rest.size() && lo > 1 && rest[lo] >= 0xDC00 && rest[lo] <= 0xDFFF) --lo;  // keep pairs whole
        pieces.push_back(text::utf16ToLmbcs(rest.substr(0, lo)).bytes());
        rest.remove_prefix(lo);
      }
      break;
    }
    case TYPE_COMPOSITE: {
      auto p = reinterpret_cast<const unsigned char*>(value.data());
      std::size_t start = 0, pos = 0;
      while (pos < value.size()) {
        std::size_t size = CompositeRecordSize(p + pos, value.size() - pos);
        if (size == 0 || pos + size > value.size()) size = value.size() - pos;  // a damaged tail stays whole
        // Closes the piece before the record that would overflow it. The test for pos > start
        // prevents an empty piece, so a record larger than the limit gets a piece to itself.
        if (pos > start && pos + size - start > limit) {
          pieces.emplace_back(value.substr(start, pos - start));
          start = pos;
        }
        pos += size;
      }
      if (pos > start) pieces.emplace_back(value.substr(start, pos - start));
      break;
    }
    case TYPE_TEXT_LIST: {
      auto entries = notesapi::decodeTextList(value);
      if (!entries) {
        byBytes();
        break;
      }
      std::vector<std::string> part;
      // Counts the encoded size: 2 bytes for the number of entries, then 2 for each entry's length
      // plus its text. Entries of 3 and 5 bytes make 2 + 5 + 7 = 14.
      std::size_t size = 2;
      for (auto& e : *entries) {
        if (!part.empty() && size + 2 + e.size() > limit) {
          pieces.push_back(notesapi::encodeTextList(part));
          part.clear();
          size = 2;
        }
        // The size has to be taken before the entry is moved from.
        size += 2 + e.size();
        part.push_back(std::move(e));
      }
      // An empty list still gives one piece, so the item is written.
      if (!part.empty() || pieces.empty()) pieces.push_back(notesapi::encodeTextList(part));
      break;
    }
    case TYPE_NUMBER_RANGE:
    case TYPE_TIME_RANGE: {
      auto p = reinterpret_cast<const unsigned char*>(value.data());
      // Only a plain list is cut: a count word, a zero word for the pairs, then 8 bytes per
      // element, so three elements take exactly 28 bytes.
      if (value.size() < 4 || readWord(p + 2) != 0 || value.size() != 4 + std::size_t{readWord(p)} * 8) {
        pieces.emplace_back(value);  // ranges with pairs are written whole
        break;
      }
      // Leaves room for the 4-byte header in each piece. A limit of 100, for example, would allow
      // (100 - 4) / 8 = 12 elements.
      std::size_t n = readWord(p), perItem = (limit - 4) / 8;
      for (std::size_t first = 0; first < n; first += perItem) {
        std::size_t count = std::min(perItem, n - first);
        // The second word stays zero, since the piece holds no pairs; the count goes into the
        // first, low byte first.
        std::string piece(4, '\0');
        piece[0] = static_cast<char>(count & 0xFF);
        piece[1] = static_cast<char>(count >> 8);
        piece.append(value.substr(4 + first * 8, count * 8));
        pieces.push_back(std::move(piece));
      }
      break;
    }
    default:
      byBytes();
  }
  return pieces;
}

}  // namespace

// ---- Character sets ----------------------------------------------------------------

std::string LMBCSToNative(const Lmbcs& s) {
  return translate(OS_TRANSLATE_LMBCS_TO_NATIVE, s.bytes(), s.bytes().size() * 2 + 4);
}

// Allows three output bytes for each input byte, where the opposite direction allows two.
Lmbcs NativeToLMBCS(std::string_view s) { return Lmbcs(translate(OS_TRANSLATE_NATIVE_TO_LMBCS, s, s.size() * 3 + 4)); }

std::u16string LMBCSToWide(const Lmbcs& s) {
  const Translated utf16 = translateInto(OS_TRANSLATE_LMBCS_TO_UNICODE, s.bytes(), s.bytes().size() * 2 + 4);
  const char* bytes = utf16.bytes.get();
  // An odd last byte is dropped: 5 bytes give 2 units. For empty input the pointer is null, but
  // the loop does not run.
  std::u16string out(utf16.size / 2, u'\0');
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return out;
}

// Writes each unit low byte first whatever the host's byte order, matching how LMBCSToWide reads
// them.
Lmbcs WideToLMBCS(std::u16string_view s) {
  std::string in(s.size() * 2, '\0');
  for (std::size_t i = 0; i < s.size(); ++i) {
    in[2 * i] = static_cast<char>(s[i] & 0xFF);
    in[2 * i + 1] = static_cast<char>(s[i] >> 8);
  }
  return Lmbcs(translate(OS_TRANSLATE_UNICODE_TO_LMBCS, in, s.size() * 3 + 4));
}

// ---- Times ---------------------------------------------------------------------------

TIMEDATE DateTimeToTIMEDATE(TDateTime value) {
  TIME t{};
  int ms = 0;
  classlib::DecodeDate(value, t.year, t.month, t.day);
  classlib::DecodeTime(value, t.hour, t.minute, t.second, ms);
  // Cuts off rather than rounds: 987 ms become 98 hundredths, which come back as 980 ms.
  t.hundredth = ms / 10;
  t.weekday = 0;
  // The zone must be filled in before the conversion, which uses it to get from local time to GM.
  OSCurrentTimeZone(&t.zone, &t.dst);
  TimeLocalToGM(&t);
  return t.GM;
}

// Returns 0 when a conversion fails, which a caller can't tell from a value with neither date nor
// time.
TDateTime TIMEDATEToDateTime(const TIMEDATE& value) {
  TIME t{};
  t.GM = value;
  OSCurrentTimeZone(&t.zone, &t.dst);
  if (TimeGMToLocal(&t)) return 0;
  TDateTime date = 0, time = 0;
  // A part that is not set is skipped and adds 0, so a time alone gives just the fraction of a day
  // and a date alone a whole number.
  if (t.year > 0 && !classlib::TryEncodeDate(t.year, t.month, t.day, date)) return 0;
  if (t.hour >= 0 && !classlib::TryEncodeTime(t.hour, t.minute, t.second, t.hundredth * 10, time)) return 0;
  return date + time;
}

// ---- Identifiers ----------------------------------------------------------------------

std::string UNIDToHex(const UNID& unid, bool withSeparators) {
  // The longer form needs 36 bytes: 32 digits, 3 separators and the terminator.
  char out[40];
  std::snprintf(out, sizeof out, withSeparators ? "%08X:%08X-%08X:%08X" : "%08X%08X%08X%08X",
                static_cast<unsigned>(unid.File.Innards[1]), static_cast<unsigned>(unid.File.Innards[0]),
                static_cast<unsigned>(unid.Note.Innards[1]), static_cast<unsigned>(unid.Note.Innards[0]));
  return out;
}

// The pointer is valid only until the matching UnlockBlockId, so the calls must be paired.
void* LockBlockId(BLOCKID id) { return OSLockBlock(id); }
void UnlockBlockId(BLOCKID id) { OSUnlockBlock(id); }

// ---- Multi-strings ----------------------------------------------------------------------

std::string MultiStringToText(std::string_view buffer) {
  std::string out;
  std::size_t offset = 0;
  const std::size_t length = buffer.size();
  while (offset < length) {
    std::size_t end = buffer.find('\0', offset);
    if (end == std::string_view::npos) end = length;
    std::size_t piece = end - offset;
    // A NUL inside the buffer becomes a line break, and so does one at its very end: "a", NUL, "b"
    // gives two lines, while "a", NUL gives "a" and a break.
    if (offset + piece < length) {
      out.append(buffer.substr(offset, piece));
      out.append("\r\n");
      offset += piece + 1;
    } else {
      out.append(buffer.substr(offset, length - offset));
      break;
    }
  }
  return out;
}

// The CR alone makes the break and LF is dropped, so "a\r\nb" becomes a, NUL, b, NUL, NUL with
// size 5. Text without breaks gets a single NUL: "a" has size 2. The size includes the
// terminators.
MultiString TextToMultiString(std::string_view text) {
  MultiString m;
  m.buffer.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '\n') continue;
    if (c == '\r') {
      m.hasBreaks = true;
      c = '\0';
    }
    m.buffer.push_back(c);
  }
  m.buffer.push_back('\0');
  if (m.hasBreaks) m.buffer.push_back('\0');
  m.size = m.buffer.size();
  return m;
}

// ---- Items ----------------------------------------------------------------------------------

bool ItemIsPresent(NOTEHANDLE note, const Lmbcs& name) {
  // Passes no output pointers, as only the status matters. A status other than NOERROR counts as
  // absent.
  return NSFItemInfo(note, name.bytes().data(), static_cast<WORD>(name.bytes().size()), nullptr, nullptr, nullptr,
                     nullptr) == NOERROR;
}

void AppendItemValue(NOTEHANDLE note, WORD flags, const Lmbcs& name, WORD type, std::string_view value) {
  const std::string& n = name.bytes();
  if (value.size() <= kItemValueLimit) {
    CheckNotesStatus(NSFItemAppend(note, flags, n.data(), static_cast<WORD>(n.size()), type, value.data(),
                                   static_cast<DWORD>(value.size())));
    return;
  }
  // The pieces are appended in order under the same name, flags and type. If the check throws at a
  // later piece, the earlier ones are already in the note.
  for (const std::string& piece : splitValue(type, value))
    CheckNotesStatus(NSFItemAppend(note, flags, n.data(), static_cast<WORD>(n.size()), type, piece.data(),
                                   static_cast<DWORD>(piece.size())));
}

// The length includes the leading type word. Values too short for their type give Null, whereas an
// unhandled type gives an empty Variant.
Variant ItemValueToVariant(const void* value, std::size_t length) {
  if (value == nullptr || length < 2) return Variant::Null();
  auto p = static_cast<const unsigned char*>(value);
  WORD type = readWord(p);
  switch (type) {
    case TYPE_NUMBER:
      if (length < 10) return Variant::Null();
      return Variant(readDouble(p + 2));
    case TYPE_NUMBER_RANGE:
    case TYPE_TIME_RANGE: {
      if (length < 6) return Variant::Null();
      std::size_t n = readWord(p + 2);
      // The elements start after the type, count and pair words, so 3 elements need 6 + 24 = 30
      // bytes. Pairs are not read, and a range with nothing but pairs gives Null.
      if (n == 0 || 6 + n * 8 > length) return Variant::Null();
      auto element = [&](std::size_t i) {
        const unsigned char* e = p + 6 + i * 8;
        return type == TYPE_NUMBER_RANGE ? Variant(readDouble(e))
                                         : Variant::FromDateTime(TIMEDATEToDateTime(readTimeDate(e)));
      };
      // A single element comes back as a plain value, so callers must be ready for both a scalar
      // and an array.
      if (n == 1) return element(0);
      std::vector<Variant> elements;
      for (std::size_t i = 0; i < n; ++i) elements.push_back(element(i));
      return Variant::Array(std::move(elements));
    }
    case TYPE_TIME:
      if (length < 10) return Variant::Null();
      return Variant::FromDateTime(TIMEDATEToDateTime(readTimeDate(p + 2)));
    case TYPE_TEXT: {
      std::string_view bytes(reinterpret_cast<const char*>(p + 2), length - 2);
      return Variant(LMBCSToNative(Lmbcs(MultiStringToText(bytes))));
    }
    case TYPE_TEXT_LIST: {
      auto entries = notesapi::decodeTextList(std::string_view(reinterpret_cast<const char*>(p + 2), length - 2));
      if (!entries || entries->empty()) return Variant::Null();
      // A single entry becomes a native string, while several become an array of wide strings.
      if (entries->size() == 1) return Variant(LMBCSToNative(Lmbcs(MultiStringToText((*entries)[0]))));
      std::vector<Variant> elements;
      elements.reserve(entries->size());
      for (const auto& e : *entries) {
        Variant element(LMBCSToWide(Lmbcs(MultiStringToText(e))));
        elements.push_back(std::move(element));
      }
      return Variant::Array(std::move(elements));
    }
    default:
      return Variant();
  }
}

// ---- Summary buffers ----------------------------------------------------------------------

void WalkSummaryBuffer(const void* buffer, SummaryCallback callback, void* context) {
  // The first four bytes are read before the sizes are checked, so a buffer that is not null must
  // hold at least those.
  if (buffer == nullptr || callback == nullptr) return;
  auto p = static_cast<const unsigned char*>(buffer);
  std::size_t total = readWord(p);
  std::size_t items = readWord(p + 2);
  // Names and values follow the table of length pairs: with two items they start at 4 + 2 * 4 =
  // 12.
  std::size_t offset = 4 + items * 4;
  if (total < 4 || offset > total) return;
  for (std::size_t i = 0; i < items; ++i) {
    std::size_t nameLength = readWord(p + 4 + i * 4);
    std::size_t valueLength = readWord(p + 6 + i * 4);
    // Stops at the first item that would pass the end; the callback has already seen the ones
    // before it.
    if (offset + nameLength + valueLength > total) break;
    std::string name = LMBCSToNative(Lmbcs(std::string(reinterpret_cast<const char*>(p + offset), nameLength)));
    offset += nameLength;
    Variant value = ItemValueToVariant(p + offset, valueLength);
    offset += valueLength;
    callback(name, value, context);
  }
}

// The context must point to a std::string. Each line starts with its break, and array elements
// each end in a semicolon: Tags with a and b adds "Tags=a;b;".
void AppendSummaryLine(const std::string& name, const Variant& value, void* context) {
  std::string text;
  try {
    if (value.IsArray()) {
      for (const Variant& e : value.Elements()) text += classlib::VarToStr(e) + ";";
    } else {
      text = classlib::VarToStr(value);
    }
  } catch (const std::exception&) {
    // A failed conversion drops the elements gathered so far, too, and leaves the name with an
    // empty value.
    text.clear();
  }
  auto& out = *static_cast<std::string*>(context);
  out += "\r\n" + name + "=" + text;
}

std::string FormulaQuote(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // The trail byte of a double-byte character may be a backslash: keep it.
    if (text::isCp932LeadByte(static_cast<unsigned char>(c)) && i + 1 < text.size()) {
      // Copies both bytes and skips the second, so 0x83 0x5C stays as it is; a lone backslash,
      // 0x5C, would be doubled.
      out.push_back(c);
      out.push_back(text[++i]);
      continue;
    }
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// ---- Fonts -------------------------------------------------------------------------------------

void FontSetFaceId(FONTID& id, BYTE face) { id = (id & 0xFFFFFF00u) | face; }
// A font id packs four bytes: face lowest, then style, colour and size. Each setter clears just
// its own byte, so the order of calls does not matter.
void FontSetStyle(FONTID& id, BYTE attributes) { id = (id & 0xFFFF00FFu) | (DWORD{attributes} << 8); }
void FontSetColor(FONTID& id, BYTE colour) { id = (id & 0xFF00FFFFu) | (DWORD{colour} << 16); }
void FontSetSize(FONTID& id, BYTE size) { id = (id & 0x00FFFFFFu) | (DWORD{size} << 24); }
BYTE FontGetColor(FONTID id) { return static_cast<BYTE>(id >> 16); }
// Takes the low word of a font id, where the style byte fills the upper half: style bit 0x01 is
// tested as 0x0100.
bool FontIsBold(WORD low) { return (low & 0x0100) != 0; }
bool FontIsItalic(WORD low) { return (low & 0x0200) != 0; }
bool FontIsUnderline(WORD low) { return (low & 0x0400) != 0; }
bool FontIsStrikeout(WORD low) { return (low & 0x0800) != 0; }
// The top bit, 0x8000, changes what the bits below it mean, so these four masks include it. 0x2000
// alone is subscript, but 0xA000 is extrude, and 0x8000 without 0x1000 and 0x2000 is shadow.
bool FontIsSuperscript(WORD low) { return (low & 0x9000) == 0x1000; }
bool FontIsSubscript(WORD low) { return (low & 0xA000) == 0x2000; }
bool FontIsShadow(WORD low) { return (low & 0xB000) == 0x8000; }
bool FontIsExtrude(WORD low) { return (low & 0xA000) == 0xA000; }

// Face 1 at size 10 with no style and colour 0, which makes 0x0A000001.
FONTID DefaultFontId() {
  FONTID id = 0;
  FontSetFaceId(id, 1);
  FontSetSize(id, 10);
  return id;
}

}  // namespace parvane::notes
