// Composite records: the walker, the on-disk layouts and the plain-text writer.
#include "platform/notesapi/composite.h"

#include <cstring>

#include "platform/notesapi/compositerecords.h"
#include "platform/notesapi/compositetext.h"
#include "platform/notesapi/handles.h"
#include "platform/notesapi/memory.h"
#include "platform/notesapi/notesapi.h"
#include "platform/notesapi/objects.h"
#include "platform/notesapi/ods.h"

namespace parvane::notesapi {
namespace {

// Upper bound in bytes for one composite item when CompoundTextClose spreads the records over
// several.
constexpr size_t kSegmentLimit = 40000;
// The record's length field is a WORD and also counts the 4-byte header and the 4-byte font: 65527
// + 8 = 65535.
constexpr size_t kMaxTextRun = 0xFFFF - 8;

// The picture records carry 32-bit lengths; every other 0x00nn signature is a
// byte-header record.
bool isLongSignature(WORD signature) {
  // A new record type with a 32-bit length has to be listed here. Otherwise appendRecord would
  // give it a byte header, which recordAt reads in another way.
  switch (signature) {
    case SIG_CD_IMAGESEGMENT:
    case SIG_CD_IMAGEHEADER:
    case SIG_CD_BITMAPHEADER:
    case SIG_CD_BITMAPSEGMENT:
    case SIG_CD_COLORTABLE:
    case SIG_CD_PATTERNTABLE:
    case SIG_CD_GRAPHIC:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Reads one record header and checks that the record fits. The high byte of the first word picks
// the form: 0 means a DWORD length follows, 0xFF a WORD length, and any other value is itself the
// length, with the signature in the low byte. A byte-header record can therefore be 2 to 254 bytes
// long.
std::optional<RecordSpan> recordAt(std::string_view records, size_t pos) {
  if (pos >= records.size()) return std::nullopt;
  OdsReader r(records.substr(pos));
  WORD word = 0;
  if (!r.word(word)) return std::nullopt;
  RecordSpan span{pos, word, 0};
  size_t header = 2;
  if ((word >> 8) == 0) {
    header = 6;
    if (!r.dword(span.length)) return std::nullopt;
  } else if ((word >> 8) == 0xFF) {
    header = 4;
    WORD length = 0;
    if (!r.word(length)) return std::nullopt;
    span.length = length;
  } else {
    span.signature = word & 0x00FF;
    span.length = word >> 8;
  }
  // The length includes the header. Refusing a shorter one also keeps the walkers moving, as a
  // length of 0 would hold them at the same position for ever.
  if (span.length < header || span.length > records.size() - pos) return std::nullopt;
  return span;
}

// All or nothing: one damaged record discards the spans found before it. Empty input gives an
// empty list, not a failure.
std::optional<std::vector<RecordSpan>> compositeRecords(std::string_view records) {
  std::vector<RecordSpan> out;
  size_t pos = 0;
  while (pos < records.size()) {
    auto span = recordAt(records, pos);
    if (!span) return std::nullopt;
    out.push_back(*span);
    // Records start at even offsets, and the filler byte is not part of the length. If the last
    // record is odd and has no filler, pos ends one past the size, which the loop test allows for.
    pos += span->length + (span->length & 1);
  }
  return out;
}

// `data` is what follows the header, and the length is worked out here. The caller keeps it within
// the header form: at most 65531 bytes for a WORD length and 252 for a byte length, since 255 in
// the high byte would be read back as a WORD header.
void appendRecord(std::string& out, WORD signature, std::string_view data) {
  OdsWriter w(out);
  DWORD length;
  if ((signature >> 8) == 0xFF) {
    length = static_cast<DWORD>(4 + data.size());
    w.word(signature);
    w.word(static_cast<WORD>(length));
  } else if (isLongSignature(signature)) {
    length = static_cast<DWORD>(6 + data.size());
    w.word(signature);
    w.dword(length);
  } else {
    length = static_cast<DWORD>(2 + data.size());
    w.byte(static_cast<BYTE>(signature));
    w.byte(static_cast<BYTE>(length));
  }
  w.bytes(data);
  if (length & 1) w.byte(0);
}

// Cuts only between records, so each piece can be walked on its own. With a limit of 100, records
// of 60, 30 and 50 bytes give pieces of 90 and 50. Records that cannot be walked come back as one
// piece, and empty input gives none. The pieces are views, valid only as long as the caller's
// buffer.
std::vector<std::string_view> segments(std::string_view records, size_t limit) {
  std::vector<std::string_view> out;
  auto spans = compositeRecords(records);
  if (!spans || records.size() <= limit) {
    if (!records.empty()) out.push_back(records);
    return out;
  }
  size_t start = 0, end = 0;
  for (const RecordSpan& s : *spans) {
    // The min covers a last record whose filler byte is absent.
    size_t next = std::min(records.size(), s.offset + s.length + (s.length & 1));
    // Without the second condition, a first record larger than the limit would put out an empty
    // piece. Such a record gets a piece to itself.
    if (next - start > limit && end > start) {
      out.push_back(records.substr(start, end - start));
      start = end;
    }
    end = next;
  }
  if (end > start) out.push_back(records.substr(start, end - start));
  return out;
}

namespace {

// ---- on-disk layouts ----

void writeLayout(OdsWriter& w, WORD type, const void* p) {
  switch (type) {
    case _TIMEDATE: w.timedate(*static_cast<const TIMEDATE*>(p)); break;
    case _UNID: w.unid(*static_cast<const UNID*>(p)); break;
    case _ORIGINATORID: w.originatorId(*static_cast<const ORIGINATORID*>(p)); break;
    case _NOTELINK: w.noteLink(*static_cast<const NOTELINK*>(p)); break;
    case _DBREPLICAINFO: w.replicaInfo(*static_cast<const DBREPLICAINFO*>(p)); break;
    case _BSIG:
    case _CDPARAGRAPH:
    case _CDHOTSPOTEND: {
      // These three types are two bytes on disk, just the header, so one view serves them all.
      auto* s = static_cast<const BSIG*>(p);
      w.byte(s->Signature);
      w.byte(s->Length);
      break;
    }
    case _WSIG: {
      auto* s = static_cast<const WSIG*>(p);
      w.word(s->Signature);
      w.word(s->Length);
      break;
    }
    case _LSIG: {
      auto* s = static_cast<const LSIG*>(p);
      w.word(s->Signature);
      w.dword(s->Length);
      break;
    }
    case _CDPABREFERENCE: {
      auto* r = static_cast<const CDPABREFERENCE*>(p);
      writeLayout(w, _BSIG, &r->Header);
      w.word(r->PABID);
      break;
    }
    case _CDPABDEFINITION: {
      auto* d = static_cast<const CDPABDEFINITION*>(p);
      writeLayout(w, _WSIG, &d->Header);
      for (WORD v : {d->PABID, d->JustifyMode, d->LineSpacing, d->ParagraphSpacingBefore, d->ParagraphSpacingAfter,
                     d->LeftMargin, d->RightMargin, d->FirstLineLeftMargin, d->Tabs})
        w.word(v);
      for (short t : d->Tab) w.word(static_cast<WORD>(t));
      w.word(d->Flags);
      w.dword(d->TabTypes);
      w.word(d->Flags2);
      break;
    }
    case _CDTEXT: {
      auto* t = static_cast<const CDTEXT*>(p);
      writeLayout(w, _WSIG, &t->Header);
      w.dword(t->FontID);
      break;
    }
    case _CDHOTSPOTBEGIN: {
      auto* h = static_cast<const CDHOTSPOTBEGIN*>(p);
      writeLayout(w, _WSIG, &h->Header);
      w.word(h->Type);
      w.dword(h->Flags);
      w.word(h->DataLength);
      break;
    }
    default: break;
  }
}

// Mirror of writeLayout, field for field. The results of the reads are not looked at, so the
// caller has to supply a reader that holds at least ODSLength(type) bytes.
void readLayout(OdsReader& r, WORD type, void* p) {
  switch (type) {
    case _TIMEDATE: r.timedate(*static_cast<TIMEDATE*>(p)); break;
    case _UNID: r.unid(*static_cast<UNID*>(p)); break;
    case _ORIGINATORID: r.originatorId(*static_cast<ORIGINATORID*>(p)); break;
    case _NOTELINK: r.noteLink(*static_cast<NOTELINK*>(p)); break;
    case _DBREPLICAINFO: r.replicaInfo(*static_cast<DBREPLICAINFO*>(p)); break;
    case _BSIG:
    case _CDPARAGRAPH:
    case _CDHOTSPOTEND: {
      auto* s = static_cast<BSIG*>(p);
      r.byte(s->Signature);
      r.byte(s->Length);
      break;
    }
    case _WSIG: {
      auto* s = static_cast<WSIG*>(p);
      r.word(s->Signature);
      r.word(s->Length);
      break;
    }
    case _LSIG: {
      auto* s = static_cast<LSIG*>(p);
      r.word(s->Signature);
      r.dword(s->Length);
      break;
    }
    case _CDPABREFERENCE: {
      auto* x = static_cast<CDPABREFERENCE*>(p);
      readLayout(r, _BSIG, &x->Header);
      r.word(x->PABID);
      break;
    }
    case _CDPABDEFINITION: {
      auto* d = static_cast<CDPABDEFINITION*>(p);
      readLayout(r, _WSIG, &d->Header);
      // Pointers, because a list of the values would hold copies and the fields would stay unset.
      for (WORD* v : {&d->PABID, &d->JustifyMode, &d->LineSpacing, &d->ParagraphSpacingBefore,
                      &d->ParagraphSpacingAfter, &d->LeftMargin, &d->RightMargin, &d->FirstLineLeftMargin, &d->Tabs})
        r.word(*v);
      for (short& t : d->Tab) {
        WORD w = 0;
        r.word(w);
        t = static_cast<short>(w);
      }
      r.word(d->Flags);
      r.dword(d->TabTypes);
      r.word(d->Flags2);
      break;
    }
    case _CDTEXT: {
      auto* t = static_cast<CDTEXT*>(p);
      readLayout(r, _WSIG, &t->Header);
      r.dword(t->FontID);
      break;
    }
    case _CDHOTSPOTBEGIN: {
      auto* h = static_cast<CDHOTSPOTBEGIN*>(p);
      readLayout(r, _WSIG, &h->Header);
      r.word(h->Type);
      r.dword(h->Flags);
      r.word(h->DataLength);
      break;
    }
    default: break;
  }
}

// ---- the plain-text writer ----

struct Compound {
  NOTEHANDLE note = NULLHANDLE;
  std::string itemName;
  std::string records;
};

HandleTable<Compound>& compounds() {
  static HandleTable<Compound> table;
  return table;
}

std::string layoutBytes(WORD type, const void* p) {
  std::string out;
  OdsWriter w(out);
  writeLayout(w, type, p);
  return out;
}

// Defines paragraph style 1 and then refers to it; the two IDs must agree. Fields not set here are
// zero. Both records have an even length, 70 and 4 bytes, so they can be joined without a filler
// byte.
void appendParagraphStyle(std::string& records) {
  CDPABDEFINITION pab{};
  pab.Header = WSIG{SIG_CD_PABDEFINITION, ODSLength(_CDPABDEFINITION)};
  pab.PABID = 1;
  pab.LeftMargin = 1440;
  pab.FirstLineLeftMargin = 1440;
  pab.Tab[0] = 720;
  records += layoutBytes(_CDPABDEFINITION, &pab);
  CDPABREFERENCE ref{BSIG{static_cast<BYTE>(SIG_CD_PABREFERENCE), 4}, 1};
  records += layoutBytes(_CDPABREFERENCE, &ref);
}

// Splits long text over several records, each with the font in front: 70000 bytes become runs of
// 65527 and 4473. The loop runs at least once, so an empty text would still add a record; the
// callers here pass only non-empty text.
void appendTextRun(std::string& records, FONTID font, std::string_view text) {
  do {
    std::string_view piece = text.substr(0, kMaxTextRun);
    text.remove_prefix(piece.size());
    std::string data;
    OdsWriter(data).dword(font);
    data += piece;
    appendRecord(records, SIG_CD_TEXT, data);
  } while (!text.empty());
}

}  // namespace
}  // namespace parvane::notesapi

using namespace parvane::notesapi;

extern "C" {

// The packed size on disk, which may differ from sizeof. 0 marks an unknown type, and the two
// memory functions below then return without moving the caller's pointer.
WORD ODSLength(WORD type) {
  switch (type) {
    case _TIMEDATE: return 8;
    case _UNID: return 16;
    case _ORIGINATORID: return 28;
    case _NOTELINK: return 40;
    case _DBREPLICAINFO: return 20;
    case _BSIG:
    case _CDPARAGRAPH:
    case _CDHOTSPOTEND: return 2;
    case _WSIG:
    case _CDPABREFERENCE: return 4;
    case _LSIG: return 6;
    case _CDPABDEFINITION: return 4 + 9 * 2 + 20 * 2 + 2 + 4 + 2;
    case _CDTEXT: return 8;
    case _CDHOTSPOTBEGIN: return 12;
    default: return 0;
  }
}

// Packs an array of structs and moves *dest past the bytes written, so calls can follow one
// another. No buffer size is passed: the caller provides iterations times ODSLength(type) bytes.
void ODSWriteMemory(void** dest, WORD type, const void* source, WORD iterations) {
  if (dest == nullptr || *dest == nullptr || source == nullptr) return;
  WORD size = ODSLength(type);
  if (size == 0) return;
  // The step between structs in memory. The disk side advances by the packed size instead, so the
  // two positions are kept apart.
  size_t stride = 0;
  switch (type) {
    case _TIMEDATE: stride = sizeof(TIMEDATE); break;
    case _UNID: stride = sizeof(UNID); break;
    case _ORIGINATORID: stride = sizeof(ORIGINATORID); break;
    case _NOTELINK: stride = sizeof(NOTELINK); break;
    case _DBREPLICAINFO: stride = sizeof(DBREPLICAINFO); break;
    case _BSIG: case _CDPARAGRAPH: case _CDHOTSPOTEND: stride = sizeof(BSIG); break;
    case _WSIG: stride = sizeof(WSIG); break;
    case _LSIG: stride = sizeof(LSIG); break;
    case _CDPABREFERENCE: stride = sizeof(CDPABREFERENCE); break;
    case _CDPABDEFINITION: stride = sizeof(CDPABDEFINITION); break;
    case _CDTEXT: stride = sizeof(CDTEXT); break;
    case _CDHOTSPOTBEGIN: stride = sizeof(CDHOTSPOTBEGIN); break;
  }
  auto* out = static_cast<char*>(*dest);
  auto* in = static_cast<const char*>(source);
  for (WORD i = 0; i < iterations; ++i) {
    std::string bytes = layoutBytes(type, in + i * stride);
    std::memcpy(out, bytes.data(), bytes.size());
    out += bytes.size();
  }
  *dest = out;
}

// The reverse of ODSWriteMemory: unpacks into an array of structs and moves *source on. Here too
// the caller vouches for the length, as nothing tells how much may be read.
void ODSReadMemory(const void** source, WORD type, void* dest, WORD iterations) {
  if (source == nullptr || *source == nullptr || dest == nullptr) return;
  WORD size = ODSLength(type);
  if (size == 0) return;
  size_t stride = 0;
  switch (type) {
    case _TIMEDATE: stride = sizeof(TIMEDATE); break;
    case _UNID: stride = sizeof(UNID); break;
    case _ORIGINATORID: stride = sizeof(ORIGINATORID); break;
    case _NOTELINK: stride = sizeof(NOTELINK); break;
    case _DBREPLICAINFO: stride = sizeof(DBREPLICAINFO); break;
    case _BSIG: case _CDPARAGRAPH: case _CDHOTSPOTEND: stride = sizeof(BSIG); break;
    case _WSIG: stride = sizeof(WSIG); break;
    case _LSIG: stride = sizeof(LSIG); break;
    case _CDPABREFERENCE: stride = sizeof(CDPABREFERENCE); break;
    case _CDPABDEFINITION: stride = sizeof(CDPABDEFINITION); break;
    case _CDTEXT: stride = sizeof(CDTEXT); break;
    case _CDHOTSPOTBEGIN: stride = sizeof(CDHOTSPOTBEGIN); break;
  }
  auto* in = static_cast<const char*>(*source);
  auto* out = static_cast<char*>(dest);
  for (WORD i = 0; i < iterations; ++i) {
    OdsReader r(in, size);
    readLayout(r, type, out + i * stride);
    in += size;
  }
  *source = in;
}

STATUS EnumCompositeBuffer(BLOCKID value, DWORD length, ActionRoutinePtr callback, void* context) {
  if (callback == nullptr) return ERR_INVALID_PARAMETER;
  auto block = blockBytes(value.pool);
  if (!block) return ERR_INVALID_HANDLE;
  // Never read past the block, whatever length the caller claims.
  if (value.block > block->size() || length > block->size() - value.block || length < 2) return ERR_BAD_COMPOSITE;
  // The value starts with its two-byte type word, which is skipped without being checked. A length
  // of exactly 2 means no records, and the result is NOERROR without a callback.
  std::string_view records = block->substr(value.block + 2, length - 2);
  // Walk as we go: records before a damaged one are still handed out.
  size_t pos = 0;
  while (pos < records.size()) {
    auto span = recordAt(records, pos);
    if (!span) return ERR_BAD_COMPOSITE;
    // The callback gets the record with its header, and a length without the filler byte. Any
    // non-zero status ends the walk and is returned as it is.
    if (STATUS s = callback(records.data() + pos, span->signature, span->length, context)) return s;
    pos += span->length + (span->length & 1);
  }
  return NOERROR;
}

STATUS CompoundTextCreate(NOTEHANDLE note, const char* itemName, DHANDLE* retCompound) {
  if (retCompound == nullptr || itemName == nullptr || *itemName == '\0') return ERR_INVALID_PARAMETER;
  *retCompound = NULLHANDLE;
  if (notes().find(note) == nullptr) return ERR_INVALID_HANDLE;
  auto c = std::make_unique<Compound>();
  c->note = note;
  c->itemName = itemName;
  // Every text starts with the style, so a compound closed without any text still yields these 74
  // bytes.
  appendParagraphStyle(c->records);
  *retCompound = compounds().add(std::move(c));
  return NOERROR;
}

// Adds text as runs, with a paragraph record in place of each delimiter: "a\n\nb" with "\n" gives
// run, paragraph, paragraph, run. A null or empty delimiter leaves the text undivided. A delimiter
// split over two calls is not recognised, as each call searches only its own text.
STATUS CompoundTextAddText(DHANDLE compound, DWORD, FONTID font, const char* text, DWORD textLength,
                           const char* lineDelimiter, DWORD, void*) {
  Compound* c = compounds().find(compound);
  if (c == nullptr) return ERR_INVALID_HANDLE;
  if (text == nullptr && textLength > 0) return ERR_INVALID_PARAMETER;
  std::string_view rest(text == nullptr ? "" : text, textLength);
  std::string_view delimiter = lineDelimiter == nullptr ? std::string_view() : std::string_view(lineDelimiter);
  while (!delimiter.empty()) {
    size_t at = rest.find(delimiter);
    if (at == std::string_view::npos) break;
    // Two delimiters in a row, or one at the start, leave nothing in between, and no empty run is
    // written.
    if (at > 0) appendTextRun(c->records, font, rest.substr(0, at));
    appendRecord(c->records, SIG_CD_PARAGRAPH, {});
    rest.remove_prefix(at + delimiter.size());
  }
  if (!rest.empty()) appendTextRun(c->records, font, rest);
  return NOERROR;
}

// Ends the compound in one of two ways: the records go into a new block if retBuffer is given,
// otherwise onto the note as items.
STATUS CompoundTextClose(DHANDLE compound, DHANDLE* retBuffer, DWORD* retSize, char*, WORD) {
  // Taking the compound out of the table first makes the handle invalid whatever happens next, so
  // a failed close cannot be repeated.
  std::unique_ptr<Compound> c = compounds().remove(compound);
  if (!c) return ERR_INVALID_HANDLE;
  if (retBuffer != nullptr) {
    *retBuffer = allocBlock(c->records);
    if (retSize != nullptr) *retSize = static_cast<DWORD>(c->records.size());
    return NOERROR;
  }
  // Each piece becomes an item of the same name, in order. If an append fails, the items added
  // before it are not taken back here. A text run can exceed the limit and then makes up an item
  // alone.
  for (std::string_view piece : segments(c->records, kSegmentLimit)) {
    STATUS s = NSFItemAppend(c->note, 0, c->itemName.data(), static_cast<WORD>(c->itemName.size()), TYPE_COMPOSITE,
                             piece.data(), static_cast<DWORD>(piece.size()));
    if (s != NOERROR) return s;
  }
  return NOERROR;
}

STATUS CompoundTextDiscard(DHANDLE compound) {
  // The removed compound is a temporary, so its records are freed at the end of this statement.
  return compounds().remove(compound) ? NOERROR : STATUS{ERR_INVALID_HANDLE};
}

// Turns a text or composite value into plain text in a new block. *retText is cleared early, so
// after a later failure it holds no handle.
STATUS ConvertItemToText(BLOCKID value, DWORD length, const char* lineDelimiter, WORD, DHANDLE* retText,
                         DWORD* retLength, BOOL stripTabs) {
  if (retText == nullptr) return ERR_INVALID_PARAMETER;
  *retText = NULLHANDLE;
  auto block = blockBytes(value.pool);
  if (!block) return ERR_INVALID_HANDLE;
  if (value.block > block->size() || length > block->size() - value.block || length < 2) return ERR_BAD_VALUE;
  std::string_view raw = block->substr(value.block, length);
  WORD type = 0;
  OdsReader(raw).word(type);
  // Only a null pointer selects CR LF. An empty delimiter is kept and joins the lines without a
  // break.
  std::string_view delimiter = lineDelimiter == nullptr ? "\r\n" : lineDelimiter;
  std::string text;
  if (type == TYPE_TEXT) {
    // In a text value NUL separates the lines: "a", NUL, "b" becomes "a\r\nb" with the default
    // delimiter.
    for (char ch : raw.substr(2)) {
      if (ch == '\0') text += delimiter;
      else text.push_back(ch);
    }
    // Runs after the delimiters are in place, so a tab within the delimiter is removed as well.
    if (stripTabs) std::erase(text, '\t');
  } else if (type == TYPE_COMPOSITE) {
    auto composite = compositeText(raw.substr(2), delimiter, stripTabs);
    if (!composite) return ERR_BAD_COMPOSITE;
    text = std::move(*composite);
  } else {
    return ERR_WRONG_ITEM_TYPE;
  }
  *retText = allocBlock(text);
  if (retLength != nullptr) *retLength = static_cast<DWORD>(text.size());
  return NOERROR;
}

}  // extern "C"
