/*
 * Reads and writes a note's rich-text item as a stream of composite records. Construction walks
 * the stored records and joins what they name with the note's "$FILE" and "$Links" items to build
 * the attachment and link lists. The Add methods and NewParagraph only collect records in buffer_,
 * putting a paragraph style before text when one is pending; Update attaches the waiting files and
 * appends the buffer to the note in pieces cut between records. Pictures take another way, through
 * a Notes import filter and a temporary file, and force an Update first to keep the order.
 */
#include "notes/richtext.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <filesystem>

#include "notes/errors.h"
#include "notes/note.h"
#include "notes/session.h"
#include "platform/classlib/ansistr.h"
#include "platform/notesapi/notesapi.h"
#include "platform/os/paths.h"
#include "platform/os/tempfiles.h"
#include "platform/text/cp932.h"
#include "platform/text/utf.h"

namespace parvane::notes {
namespace {

// Not a hard cap: a piece ends with the record that reaches this size, so it can run past it by
// part of that record.
constexpr std::size_t kSegmentLimit = 40000;
// Text runs are cut so that their length fits the record's WORD.
constexpr std::size_t kRunUnits = 6000;
// Indexed by the bit number in ParagraphFlags. 0x0100 is left out, so from bit 8 on the result
// lies one place higher: bit 8 gives 0x0200 and bit 14 gives 0x8000.
constexpr WORD kParagraphSwitchFlags[15] = {0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x0040, 0x0080,
                                            0x0200, 0x0400, 0x0800, 0x1000, 0x2000, 0x4000, 0x8000};
// Indexed by alignment_, giving the record's JustifyMode: alignment 2 becomes 3. Values above 4
// use the first entry.
constexpr WORD kJustification[5] = {4, 0, 3, 1, 2};
constexpr BYTE kStyleBits[9] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x80, 0x90, 0xA0};
constexpr BYTE kStandardFaces[3] = {0, 1, 4};

WORD readWord(const unsigned char* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

// The NUL-terminated strings of [p, p + length), in order.
std::vector<std::string> strings(const char* p, std::size_t length) {
  // strnlen keeps an unterminated last string within the record. Empty strings are kept, because
  // callers tell the strings apart by position: "a", NUL, NUL, "b" gives three entries.
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < length) {
    const char* start = p + pos;
    std::size_t n = strnlen(start, length - pos);
    out.emplace_back(start, n);
    pos += n + 1;
  }
  return out;
}

// Calls `action` for every record of every item of the name, from `first` on.
template <typename Action>
void walkItems(NOTEHANDLE note, const Lmbcs& name, BLOCKID firstValue, DWORD firstLength, BLOCKID firstItem,
               Action action) {
  // EnumCompositeBuffer takes a plain function pointer, so the lambda cannot capture; the action
  // travels through the void pointer instead.
  struct Context {
    Action* action;
  } context{&action};
  auto trampoline = [](const char* record, WORD signature, DWORD length, void* c) -> STATUS {
    (*static_cast<Context*>(c)->action)(record, signature, length);
    return NOERROR;
  };
  EnumCompositeBuffer(firstValue, firstLength, trampoline, &context);
  // A long rich text is stored as several items of one name. The caller supplies the first, and
  // each step continues from the item found last; items of another type are passed over.
  BLOCKID item = firstItem, value{};
  WORD type = 0;
  DWORD length = 0;
  const std::string& n = name.bytes();
  while (NSFItemInfoNext(note, item, n.data(), static_cast<WORD>(n.size()), &item, &type, &value, &length) ==
         NOERROR) {
    if (type == TYPE_COMPOSITE) EnumCompositeBuffer(value, length, trampoline, &context);
  }
}

bool allZero(const void* p, std::size_t n) {
  auto b = static_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < n; ++i)
    if (b[i] != 0) return false;
  return true;
}

BYTE classify(const NOTELINK& link) {
  // The order matters: a document link may have its view filled in as well, so the note part is
  // tested first. With both parts zero only the database is left.
  if (!allZero(&link.Note, sizeof link.Note)) return LINK_DOCUMENT;
  if (allZero(&link.View, sizeof link.View)) return LINK_DATABASE;
  return LINK_VIEW;
}

std::string trimmedText(std::string_view s) {
  // Control characters count as blanks too. The cast keeps bytes from 0x80 up, as in Japanese
  // text, from turning negative and being trimmed.
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

std::string fileNamePart(const std::string& path) {
  std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

template <typename T>
std::string odsBytes(WORD type, const T& value) {
  // The record is written in its on-disk layout, whose length can differ from sizeof(T) through
  // padding; this is why headers here are filled from ODSLength. ODSWriteMemory advances the
  // pointer it is given, hence the separate p.
  std::string out(ODSLength(type), '\0');
  void* p = out.data();
  ODSWriteMemory(&p, type, &value, 1);
  return out;
}

}  // namespace

std::vector<std::size_t> CompositeSegments(std::string_view records, std::size_t limit) {
  // The pieces add up to the whole input, and an empty input gives none. With limit 100 and
  // records of 60, 60 and 30 bytes, the first piece takes two records (120) and the remaining 30
  // form the second. The limit must be above 0, or the outer loop would not advance.
  std::vector<std::size_t> pieces;
  auto p = reinterpret_cast<const unsigned char*>(records.data());
  std::size_t pos = 0;
  while (records.size() - pos > limit) {
    std::size_t taken = 0;
    while (taken < limit && pos + taken < records.size()) {
      std::size_t size = CompositeRecordSize(p + pos + taken, records.size() - pos - taken);
      // A record whose size cannot be read, or that claims to run past the end, takes all the rest
      // with it, so no byte is dropped and the loop ends.
      if (size == 0 || pos + taken + size > records.size()) size = records.size() - pos - taken;
      taken += size;
    }
    pieces.push_back(taken);
    pos += taken;
  }
  if (pos < records.size()) pieces.push_back(records.size() - pos);
  return pieces;
}

// ---- Construction -----------------------------------------------------------------------

TNotesRichTextItem::TNotesRichTextItem(TNotesNote* note, std::string_view name) : TNotesItem(note, name) {
  // Checked before the lists are read, because those walks take the value to be composite records.
  if (itemType_ != TYPE_COMPOSITE) throw ELotusNotes(0, "This item is not Rich-text: " + std::string(name));
  initWriter();
  readAttachments();
  readLinks();
}

TNotesRichTextItem::TNotesRichTextItem(TNotesNote* note, std::string_view name, NewTag)
    : TNotesItem(note, name, NewTag{}) {
  // There is no stored item yet, so the type is set by hand and nothing is read.
  itemType_ = TYPE_COMPOSITE;
  initWriter();
}

TNotesRichTextItem::TNotesRichTextItem(const TNotesRichTextItem& other, int) : TNotesItem(other, 0) {
  if (itemType_ != TYPE_COMPOSITE) throw ELotusNotes(0, "This item is not Rich-text: " + name_);
  initWriter();
  // The copy builds its own list instead of sharing pointers, since each object deletes its
  // TAttachInfo entries in its destructor.
  readAttachments();
  readLinks();
}

std::unique_ptr<TNotesRichTextItem> TNotesRichTextItem::CreateNew(TNotesNote* note, std::string_view name) {
  return std::unique_ptr<TNotesRichTextItem>(new TNotesRichTextItem(note, name, NewTag{}));
}

std::unique_ptr<TNotesItem> TNotesRichTextItem::CreateFromInfo() const {
  return std::unique_ptr<TNotesItem>(new TNotesRichTextItem(*this, 0));
}

TNotesRichTextItem::~TNotesRichTextItem() {
  for (int i = 0; i < attachments_.Count(); ++i) delete attachments_.GetObject(i);
}

void TNotesRichTextItem::initWriter() {
  SetFlag(ITEM_SUMMARY, false);
  // By index: spacing after, spacing before, first-line left margin, left margin, right margin,
  // line spacing. SetParagraphValue uses the same indexes, and writeParagraphStyle treats a left
  // margin of 1440 specially.
  paragraphValues_ = {0, 0, 1440, 1440, 0, 0};
  StandardFace = 1;
  FontSize = 10;
  PlainText = true;
  ParagraphFlags = 0;
}

// ---- Reading ----------------------------------------------------------------------------

void TNotesRichTextItem::readAttachments() {
  for (int i = 0; i < attachments_.Count(); ++i) delete attachments_.GetObject(i);
  attachments_.Clear();
  // Two passes are needed: the records give the names a reader sees, while only the "$FILE" items
  // give the block needed for extraction. The unique name joins the two.
  std::vector<std::pair<std::string, std::string>> hotspots;  // unique name, display name (LMBCS)
  std::vector<std::pair<std::string, std::string>> oles;      // attachment name, class
  walkItems(noteHandle(), lmbcsName(), valueBlockId_, valueLength_, itemBlockId_,
            [&](const char* record, WORD signature, DWORD length) {
              auto p = reinterpret_cast<const unsigned char*>(record);
              if (signature == SIG_CD_HOTSPOTBEGIN && length >= 12) {
                WORD type = readWord(p + 4);
                if (type != HOTSPOTREC_TYPE_FILE && type != 10) return;
                auto parts = strings(record + 12, length - 12);
                if (parts.size() >= 2) hotspots.emplace_back(parts[0], parts[1]);
              } else if (signature == SIG_CD_OLEBEGIN && length >= 18) {
                std::size_t nameLength = readWord(p + 12), classLength = readWord(p + 14);
                // Both lengths come from the record itself, so they are checked against its real
                // size before the names are read.
                if (18 + nameLength + classLength > length) return;
                oles.emplace_back(MultiStringToText(record + 18, nameLength),
                                  MultiStringToText(record + 18 + nameLength, classLength));
              }
            });
  BLOCKID item{}, value{};
  WORD type = 0;
  DWORD length = 0;
  STATUS s = NSFItemInfo(noteHandle(), "$FILE", 5, &item, &type, &value, &length);
  while (s == NOERROR) {
    auto p = static_cast<const unsigned char*>(LockBlockId(value));
    if (p != nullptr) {
      if (length >= 38) {
        // The name follows 38 fixed bytes, and its stated length is held to what the value has
        // left: 20 stated in a 50-byte value reads 12.
        std::size_t nameLength = std::min<std::size_t>(readWord(p + 8), length - 38);
        std::string fileName(reinterpret_cast<const char*>(p + 38), nameLength);
        // An object that no hot spot names is not listed here; TNotesDocument offers those as
        // unlisted attachments.
        for (const auto& [unique, display] : hotspots) {
          if (unique != fileName) continue;
          auto* info = new TAttachInfo;
          info->ItemBlockId = item;
          info->DisplayName = display;
          info->FileObjectName = fileName;
          attachments_.AddObject(LMBCSToNative(Lmbcs(display)), info);
          break;
        }
      }
      UnlockBlockId(value);
    }
    s = NSFItemInfoNext(noteHandle(), item, "$FILE", 5, &item, &type, &value, &length);
  }
  // OLE objects come after the files and get no "$FILE" block. A filled OleName is what makes
  // ExtractAttachment take the OLE call.
  for (const auto& [name, cls] : oles) {
    auto* info = new TAttachInfo;
    info->OleName = name;
    info->DisplayName = name + ".file";
    info->OleClass = cls;
    attachments_.AddObject(classlib::AnsiUpperCase(LMBCSToNative(Lmbcs(info->DisplayName))), info);
  }
}

// The reference points into an object this item owns, and it ends when the list is read again or
// the item is destroyed.
const TAttachInfo& TNotesRichTextItem::GetAttachmentInfo(int index) const {
  return *static_cast<const TAttachInfo*>(attachments_.GetObject(index));
}

void TNotesRichTextItem::ExtractAttachment(int index, const std::string& fileName) {
  const TAttachInfo& info = GetAttachmentInfo(index);
  std::string target = fileName;
  Lmbcs path;
  // A given name is UTF-8, while the list key is native text, so each needs its own conversion to
  // LMBCS. Without a name the attachment is written under its display name.
  if (!target.empty()) {
    path = WideToLMBCS(text::utf8ToUtf16(target));
  } else {
    std::string key = attachments_.Get(index);
    path = key.empty() ? Lmbcs(info.DisplayName) : NativeToLMBCS(key);
  }
  // A sealed note's objects are enciphered: they need the key its decryption gave.
  ENCRYPTION_KEY* key = note_ == nullptr ? nullptr : note_->DecryptionKeyRef();
  if (!info.OleName.empty()) {
    // There is no object server here to load the object and save it again,
    // so the object is written as Notes stores it.
    CheckNotesStatus(
        NSFNoteExtractOLE2Object(noteHandle(), info.OleName.c_str(), path.bytes().c_str(), key, -1, 0));
    return;
  }
  CheckNotesStatus(NSFNoteExtractFile(noteHandle(), info.ItemBlockId, path.bytes().c_str(), key));
}

void TNotesRichTextItem::readLinks() {
  links_.clear();
  walkItems(noteHandle(), lmbcsName(), valueBlockId_, valueLength_, itemBlockId_,
            [&](const char* record, WORD signature, DWORD length) {
              LinkDefI link;
              std::size_t start;
              // This kind of record holds only an index into "$Links" after its 4-byte header. The
              // other kind carries the 40-byte link itself, so its strings start at 44, and index
              // -1 marks it as needing no lookup.
              if (signature == SIG_CD_LINK2 && length >= 6) {
                link.LinkIndex = readWord(reinterpret_cast<const unsigned char*>(record) + 4);
                start = 6;
              } else if (signature == SIG_CD_LINKEXPORT2 && length >= 44) {
                const void* p = record + 4;
                ODSReadMemory(&p, _NOTELINK, &link.Link, 1);
                link.LinkIndex = -1;
                start = 44;
              } else {
                return;
              }
              auto parts = strings(record + start, length - start);
              if (!parts.empty()) link.Comment = LMBCSToNative(Lmbcs(parts[0]));
              // The second string counts as a server hint only when it is empty or starts with
              // 'C'; otherwise it and the third, the anchor, are ignored.
              if (parts.size() >= 2 && (parts[1].empty() || parts[1][0] == 'C')) {
                link.ServerHint = LMBCSToNative(Lmbcs(parts[1]));
                if (parts.size() >= 3) link.Anchor = LMBCSToNative(Lmbcs(parts[2]));
              }
              // An anchor settles the kind at once. The steps below replace only
              // LINK_UNCLASSIFIED, so it is kept even after the target is filled in.
              link.Kind = link.Anchor.empty() ? LINK_UNCLASSIFIED : LINK_ANCHOR;
              links_.push_back(std::move(link));
            });
  if (links_.empty()) return;
  if (note_ != nullptr && note_->HasItem("$Links")) {
    std::string raw = note_->GetItem("$Links").GetRawValue();
    if (raw.size() >= 4) {
      std::size_t count = readWord(reinterpret_cast<const unsigned char*>(raw.data()) + 2);
      // The stated count is cut to the 40-byte entries that really fit after the 4-byte head: 100
      // bytes hold at most 2. A link whose index lies beyond that stays unclassified.
      count = std::min(count, (raw.size() - 4) / 40);
      for (LinkDefI& link : links_) {
        if (link.LinkIndex < 0 || static_cast<std::size_t>(link.LinkIndex) >= count) continue;
        const void* p = raw.data() + 4 + static_cast<std::size_t>(link.LinkIndex) * 40;
        ODSReadMemory(&p, _NOTELINK, &link.Link, 1);
        if (link.Kind == LINK_UNCLASSIFIED) link.Kind = classify(link.Link);
      }
    }
  }
  // Links that carried their own target are classified here, outside the block above, because they
  // do not depend on "$Links" being present.
  for (LinkDefI& link : links_)
    if (link.LinkIndex == -1 && link.Kind == LINK_UNCLASSIFIED) link.Kind = classify(link.Link);
}

LinkDef TNotesRichTextItem::GetLink(int index) const {
  if (index < 0 || index >= GetLinkCount()) return LinkDef{};
  return links_[static_cast<std::size_t>(index)];
}

// Walks only the value this object stands for, not further items of the same name as walkItems
// does. The callback's status is handed back to the enumeration; an empty callback lets every
// record pass.
STATUS TNotesRichTextItem::EnumRecords(RecordCallback callback) {
  struct Context {
    TNotesRichTextItem* item;
    RecordCallback* callback;
  } context{this, &callback};
  auto trampoline = [](const char* record, WORD signature, DWORD length, void* c) -> STATUS {
    auto* ctx = static_cast<Context*>(c);
    if (!*ctx->callback) return NOERROR;
    return (*ctx->callback)(*ctx->item, record, signature, length);
  };
  return EnumCompositeBuffer(valueBlockId_, valueLength_, trampoline, &context);
}

// ---- Writing ----------------------------------------------------------------------------

void TNotesRichTextItem::ensureBuffer() {
  if (!hasBuffer_) Clear();
}

void TNotesRichTextItem::writeRecord(const std::string& record) {
  if (!hasBuffer_) Clear();
  buffer_ += record;
  // Records start at even offsets. The pad byte is not counted in the record's header: 11 bytes
  // take 12 in the buffer but still say 11.
  if (record.size() & 1) buffer_.push_back('\0');
}

void TNotesRichTextItem::Clear() {
  buffer_.clear();
  // Must be set before writeParagraphStyle, whose writeRecord would otherwise find no buffer and
  // call Clear again without end. Files waiting for Update are dropped together with the records
  // that name them.
  hasBuffer_ = true;
  pendingFiles_.clear();
  pabChanged_ = true;
  fontsChanged_ = false;
  writeParagraphStyle();
}

void TNotesRichTextItem::writeParagraphStyle() {
  if (!hasBuffer_) {
    buffer_.clear();
    hasBuffer_ = true;
  }
  WORD flags = 0;
  for (int i = 0; i < 15; ++i)
    if (ParagraphFlags & (1u << i)) flags |= kParagraphSwitchFlags[i];
  // Each style gets a new number, so text already written keeps the style it refers to.
  ++pabCount_;
  // With either of these flags, a left or first-line margin still at 1440 becomes 1800. Another
  // value, such as 2000, is taken as chosen and kept; the right margin is not touched.
  bool indented = (flags & (0x0400 | 0x1000)) != 0;
  auto margin = [&](std::int32_t v) { return static_cast<WORD>(indented && v == 1440 ? 1800 : v); };
  CDPABDEFINITION pab{};
  pab.Header.Signature = SIG_CD_PABDEFINITION;
  pab.Header.Length = ODSLength(_CDPABDEFINITION);
  pab.PABID = static_cast<WORD>(pabCount_);
  pab.JustifyMode = kJustification[alignment_ <= 4 ? alignment_ : 0];
  pab.LineSpacing = static_cast<WORD>(paragraphValues_[5]);
  pab.ParagraphSpacingBefore = static_cast<WORD>(paragraphValues_[1]);
  pab.ParagraphSpacingAfter = static_cast<WORD>(paragraphValues_[0]);
  pab.LeftMargin = margin(paragraphValues_[3]);
  pab.RightMargin = static_cast<WORD>(paragraphValues_[4]);
  pab.FirstLineLeftMargin = margin(paragraphValues_[2]);
  pab.Tabs = 0;
  pab.Tab[0] = 720;
  pab.Flags = flags;
  writeRecord(odsBytes(_CDPABDEFINITION, pab));
  pabChanged_ = false;
  // A definition alone changes nothing; the reference after it makes the following text use that
  // style, so it must carry the same number.
  CDPABREFERENCE ref{};
  ref.Header.Signature = static_cast<BYTE>(SIG_CD_PABREFERENCE);
  ref.Header.Length = static_cast<BYTE>(ODSLength(_CDPABREFERENCE));
  ref.PABID = static_cast<WORD>(pabCount_);
  writeRecord(odsBytes(_CDPABREFERENCE, ref));
}

void TNotesRichTextItem::SetAlignment(BYTE alignment) {
  if (alignment == alignment_) return;
  alignment_ = alignment;
  // Only marks the change. The style is written with the next text or paragraph, so several
  // settings in a row cost one definition.
  pabChanged_ = true;
}

void TNotesRichTextItem::SetParagraphValue(int index, std::int32_t value) {
  // at() raises std::out_of_range for a bad index; a negative one becomes huge through the cast
  // and is caught as well.
  auto& slot = paragraphValues_.at(static_cast<std::size_t>(index));
  if (slot == value) return;
  slot = value;
  pabChanged_ = true;
}

void TNotesRichTextItem::NewParagraph() {
  ensureBuffer();
  CDPARAGRAPH p{};
  p.Header.Signature = static_cast<BYTE>(SIG_CD_PARAGRAPH);
  p.Header.Length = static_cast<BYTE>(ODSLength(_CDPARAGRAPH));
  // The paragraph record goes first, so that a pending style applies to the paragraph it opens and
  // not to the one it ends.
  writeRecord(odsBytes(_CDPARAGRAPH, p));
  if (pabChanged_) writeParagraphStyle();
}

void TNotesRichTextItem::writeTextRun(const std::string& lmbcs, FONTID font) {
  CDTEXT t{};
  t.Header.Signature = SIG_CD_TEXT;
  // The text follows the fixed part without a NUL, so its length is known only from this header.
  // The sum has to fit a WORD, which callers must see to.
  t.Header.Length = static_cast<WORD>(ODSLength(_CDTEXT) + lmbcs.size());
  t.FontID = font;
  writeRecord(odsBytes(_CDTEXT, t) + lmbcs);
}

FONTID TNotesRichTextItem::currentFont() {
  BYTE attributes = 0;
  for (std::size_t i = 0; i < StyleFlags.size(); ++i)
    if (StyleFlags[i]) attributes |= kStyleBits[i];
  FONTID font = 0;
  FontSetStyle(font, attributes);
  FontSetSize(font, static_cast<BYTE>(FontSize));
  FontSetColor(font, static_cast<BYTE>(FontColor));
  // A standard face needs no entry in the document's font table; an item without a document falls
  // back to one below, having no table to add to.
  if (FontName.empty()) {
    FontSetFaceId(font, kStandardFaces[StandardFace <= 2 ? StandardFace : 1]);
    return font;
  }
  TNotesDocument* doc = GetDocument();
  if (doc == nullptr) {
    FontSetFaceId(font, kStandardFaces[StandardFace <= 2 ? StandardFace : 1]);
    return font;
  }
  // FaceList() is null until the table has been loaded, so this call has to come before the loop.
  doc->LoadFontTable();
  // At this point font still has face id 0, so the comparison covers size, style and colour along
  // with the name. The same face in another size therefore takes a further id.
  for (const auto& face : *doc->FaceList())
    if (face.name == FontName && (face.value & 0xFFFFFF00u) == font) return face.value;
  // 254 is the last id given out: a highest id of 253 still passes, 254 raises. Starting from 4,
  // the first new face gets 5.
  if (doc->HighestFaceId + 1 >= 255) throw ELotusNotes(-1, "Too many fonts defined");
  ++doc->HighestFaceId;
  FontSetFaceId(font, static_cast<BYTE>(doc->HighestFaceId));
  doc->FaceList()->push_back({FontName, font});
  fontsChanged_ = true;
  return font;
}

void TNotesRichTextItem::AddWideText(std::u16string_view text) {
  ensureBuffer();
  if (pabChanged_) writeParagraphStyle();
  FONTID font = currentFont();
  // Long texts become several runs, cut between characters.
  std::size_t pos = 0;
  // The loop runs at least once, so empty text still writes an empty run. 13000 units become runs
  // of 6000, 6000 and 1000; where a cut would split a surrogate pair, the run stops one unit
  // earlier and the pair moves whole to the next.
  do {
    std::size_t n = std::min(kRunUnits, text.size() - pos);
    if (pos + n < text.size() && n > 1 && text::isLowSurrogate(text[pos + n])) --n;
    writeTextRun(WideToLMBCS(text.substr(pos, n)).bytes(), font);
    pos += n;
  } while (pos < text.size());
}

void TNotesRichTextItem::AddText(std::string_view native) { AddWideText(text::cp932ToUtf16(native)); }

void TNotesRichTextItem::AddLines(std::u16string_view text) {
  // "a\r\nb" gives a run, a paragraph and a run. Text ending in a line break ends with the new
  // paragraph, empty text writes nothing, and a lone line feed stays inside its run.
  std::size_t pos = 0;
  while (true) {
    std::size_t end = text.find(u"\r\n", pos);
    if (end == std::u16string_view::npos) break;
    AddWideText(text.substr(pos, end - pos));
    NewParagraph();
    pos = end + 2;
  }
  if (pos < text.size()) AddWideText(text.substr(pos));
}

void TNotesRichTextItem::AddAttachment(const std::string& path, bool withIcon) {
  if (!os::fileExists(path)) throw ELotusNotes(0, "File " + path + " does not exist");
  ensureBuffer();
  std::string display = WideToLMBCS(text::utf8ToUtf16(fileNamePart(path))).bytes();
  TNotesDocument* doc = GetDocument();
  // The counter is shared by the whole document, because the unique names must differ across all
  // of its rich-text items, not just within this one.
  WORD& counter = doc != nullptr ? doc->AttachmentCounter : ownAttachmentCounter_;
  char name[16];
  std::snprintf(name, sizeof name, "file%.4d", static_cast<int>(counter));
  ++counter;

  // Unique name first, display name second, each NUL-terminated: the order in which
  // readAttachments takes them apart again.
  std::string data = std::string(name) + '\0' + display + '\0';
  CDHOTSPOTBEGIN begin{};
  begin.Header.Signature = SIG_CD_HOTSPOTBEGIN;
  begin.Header.Length = static_cast<WORD>(ODSLength(_CDHOTSPOTBEGIN) + data.size());
  begin.Type = HOTSPOTREC_TYPE_FILE;
  begin.Flags = 1;
  begin.DataLength = static_cast<WORD>(data.size());
  writeRecord(odsBytes(_CDHOTSPOTBEGIN, begin) + data);
  pendingFiles_.emplace_back(path, name);

  // importIcon ends in ImportFile, whose Update sends the opening record and the file to the note
  // before the picture. The closing record below then starts a fresh buffer.
  bool pictured = withIcon && importIcon(path);
  if (!pictured) {
    FONTID font = 0;
    FontSetFaceId(font, 4);
    FontSetSize(font, 10);
    FontSetStyle(font, 4);
    FontSetColor(font, 4);
    writeTextRun("<" + display + ">", font);
  }
  CDHOTSPOTEND end{};
  end.Header.Signature = static_cast<BYTE>(SIG_CD_HOTSPOTEND);
  end.Header.Length = static_cast<BYTE>(ODSLength(_CDHOTSPOTEND));
  writeRecord(odsBytes(_CDHOTSPOTEND, end));
  Update();
}

bool TNotesRichTextItem::importIcon(const std::string& path) {
  std::string bmp = FileIconBitmap(path);
  if (bmp.empty()) return false;
  std::string picture = os::createTempFile(os::tempFolder(), "ndl", ".bmp");
  struct Remove {
    std::string path;
    ~Remove() { std::remove(path.c_str()); }
  } remove{picture};
  {
    // The inner block closes the stream, so the bitmap is completely on disk before the filter
    // opens it.
    std::ofstream out(picture, std::ios::binary);
    out.write(bmp.data(), static_cast<std::streamsize>(bmp.size()));
  }
  ImportFile(picture);
  return true;
}

ImportFilter FindImportFilter(std::string_view fileType, const std::string& file) {
  std::string wanted = classlib::AnsiUpperCase(fileType);
  for (int n = 1; n <= 255; ++n) {
    char buffer[256] = {};
    std::string key = "EDITIMP" + std::to_string(n);
    // A missing number is skipped rather than taken as the end of the list, so gaps in the
    // numbering do no harm.
    if (!OSGetEnvironmentString(key.c_str(), buffer, 255)) continue;
    std::string entry = trimmedText(LMBCSToNative(Lmbcs(buffer)));
    std::vector<std::string> fields;
    std::size_t pos = 0;
    // Four fields are split off and the rest, commas included, stays whole as the fifth.
    // "A,0,_IFL,,.BMP,.PCX" gives library "_IFL", later "NIFL", an empty second library and the
    // types ".BMP,.PCX".
    for (int f = 0; f < 4; ++f) {
      std::size_t comma = entry.find(',', pos);
      if (comma == std::string::npos) comma = entry.size();
      fields.push_back(trimmedText(std::string_view(entry).substr(pos, comma - pos)));
      // Held to the entry's length so that a short entry yields empty fields; one position
      // further, substr would raise.
      pos = std::min(entry.size(), comma + 1);
    }
    fields.push_back(entry.substr(pos));
    if (classlib::AnsiUpperCase(fields[4]).find(wanted) == std::string::npos) continue;
    ImportFilter filter{fields[2], fields[3]};
    for (std::string* name : {&filter.library, &filter.secondLibrary})
      if (!name->empty() && (*name)[0] == '_') (*name)[0] = 'N';
    // Compared after the underscore was replaced, so "_IW4W" is recognised too. The second library
    // then does the work in its place.
    if (classlib::AnsiUpperCase(filter.library) == "NIW4W" && !filter.secondLibrary.empty()) {
      filter.library = filter.secondLibrary;
      filter.secondLibrary.clear();
    }
    if (filter.library.find_first_of("/\\") == std::string::npos)
      filter.library = NotesProgramFolder() + filter.library;
    return filter;
  }
  throw ELotusNotes(-1, "Filter was not found for file " + file);
}

void TNotesRichTextItem::ImportFile(const std::string& file) {
  ImportFilter filter = FindImportFilter(".BMP", file);
  HMODULE module = nullptr;
  void* entry = nullptr;
  CheckNotesStatus(OSLoadLibrary(NativeToLMBCS(filter.library).bytes().c_str(), 0, &module, &entry));
  // Declared only after the load succeeded, so just a loaded module is freed. It also outlives the
  // call below and is released when that raises.
  struct Free {
    HMODULE m;
    ~Free() { OSFreeLibrary(m); }
  } freeLibrary{module};
  if (entry == nullptr) throw ELotusNotes(-1, "Invalid import DLL");
  std::string output = os::createTempFile(os::tempFolder(), "ndl");
  struct Remove {
    std::string path;
    ~Remove() { std::remove(path.c_str()); }
  } remove{output};
  IMPORT_RECORD record{};
  std::strncpy(record.OutputFile, output.c_str(), sizeof record.OutputFile - 1);
  record.Font = DefaultFontId();
  auto call = reinterpret_cast<IMPORTPROC>(entry);
  CheckNotesStatus(call(&record, 0, 0, filter.secondLibrary.c_str(), file.c_str()));
  // Puts the buffered records into the note first; the picture is appended directly to the note
  // and would otherwise end up ahead of them.
  Update();
  AppendCompositeFile(noteHandle(), lmbcsName(), output);
}

int AppendCompositeFile(NOTEHANDLE note, const Lmbcs& itemName, const std::string& path) {
  // Negative results are this function's own failures, 0 is success, and anything else is the
  // status from NSFItemAppend. Pieces appended before a failure stay in the note.
  if (note == NULLHANDLE) return -7;
  if (!os::fileExists(path)) return -8;
  std::ifstream in(path, std::ios::binary);
  if (!in) return -9;
  constexpr std::size_t kBuffer = 64000, kLimit = 40000;
  const std::string& n = itemName.bytes();
  auto append = [&](const char* data, std::size_t size) {
    return NSFItemAppend(note, 0, n.data(), static_cast<WORD>(n.size()), TYPE_COMPOSITE, data,
                         static_cast<DWORD>(size));
  };
  std::string buffer(kBuffer, '\0');
  std::uint64_t offset = 0;
  while (true) {
    // Reading up to the end of the file leaves the fail state set, and seekg would then refuse to
    // move.
    in.clear();
    if (!in.seekg(static_cast<std::streamoff>(offset))) return -13;
    in.read(buffer.data(), kBuffer);
    std::size_t got = static_cast<std::size_t>(in.gcount());
    if (in.bad()) return -14;
    // Fewer bytes than the limit means the file ends in this window, so the rest goes in as one
    // item. Nothing read means the previous piece ended exactly at the end.
    if (got < kLimit) return got == 0 ? 0 : append(buffer.data(), got);
    auto p = reinterpret_cast<const unsigned char*>(buffer.data());
    std::size_t start = 0, kept = 0;
    while (start < got) {
      std::size_t size = CompositeRecordSize(p + start, got - start);
      if (size == 0 || start + size > got) break;
      kept = start + size;
      // Assumes the next record is as long as this one and stops if that would reach the limit.
      // With records of 15000 bytes, the second gives 15000 + 30000 = 45000, so 30000 bytes are
      // appended.
      if (start + 2 * size >= kLimit) break;
      start += size;
    }
    if (kept == 0) {
      // One record larger than the buffer: appended alone, read whole.
      std::size_t size = CompositeRecordSize(p, got);
      // Also catches size 0, where no record could be recognised.
      if (size <= got) return -14;
      std::string record(size, '\0');
      in.clear();
      in.seekg(static_cast<std::streamoff>(offset));
      in.read(record.data(), static_cast<std::streamsize>(size));
      if (static_cast<std::size_t>(in.gcount()) != size) return -14;
      if (STATUS s = append(record.data(), size)) return s;
      offset += size;
      continue;
    }
    if (STATUS s = append(buffer.data(), kept)) return s;
    // The window starts again right behind the last whole record, so a record cut off by the
    // buffer's end is read again in full.
    offset += kept;
  }
}

void TNotesRichTextItem::Update() {
  ensureBuffer();
  std::string keepFont = FontName;
  // The closing empty run uses a standard face, so that it cannot take up an id in the document's
  // font table.
  FontName.clear();
  writeTextRun("", currentFont());
  FontName = keepFont;

  for (const auto& [path, name] : pendingFiles_) {
    if (!os::fileExists(path)) throw ELotusNotes(0, "File " + path + " does not exist");
    Lmbcs l = WideToLMBCS(text::utf8ToUtf16(path));
    // Stored under the unique name written in the hot spot, which is how readAttachments later
    // finds the object for it.
    CheckNotesStatus(NSFNoteAttachFile(noteHandle(), "$FILE", 5, l.bytes().c_str(), name.c_str(), 0x1F01));
  }
  pendingFiles_.clear();

  Lmbcs itemName = lmbcsName();
  const std::string& n = itemName.bytes();
  std::size_t pos = 0;
  // The pieces go in as items of the same name in buffer order; readers rely on that order to get
  // one continuous text.
  for (std::size_t piece : CompositeSegments(buffer_, kSegmentLimit)) {
    CheckNotesStatus(NSFItemAppend(noteHandle(), 0, n.data(), static_cast<WORD>(n.size()), TYPE_COMPOSITE,
                                   buffer_.data() + pos, static_cast<DWORD>(piece)));
    pos += piece;
  }
  if (fontsChanged_) {
    if (TNotesDocument* doc = GetDocument()) doc->SaveFontTable();
  }
  buffer_.clear();
  // The next write starts through Clear with a paragraph style of its own, and that also resets
  // fontsChanged_.
  hasBuffer_ = false;
  if (!exists_) {
    ReadInfo(BLOCKID{});
    exists_ = true;
  }
}

// ---- Lines ---------------------------------------------------------------------------------

// The rich-text-format filters are looked up as notes.ini names them; no such
// filter exists for this system, so the lookup ends in "not found".
std::string FindRtfExportLibrary() {
  std::string fallback = "NXRTF.DLL";
  // The name is the outer loop, so a match for the first name at any number wins over an earlier
  // entry with the second.
  for (const char* wanted : {"MicrosoftWord RTF", "Microsoft RTF"}) {
    for (int n = 1; n <= 255; ++n) {
      char buffer[256] = {};
      std::string key = "EDITEXP" + std::to_string(n);
      if (!OSGetEnvironmentString(key.c_str(), buffer, 255)) continue;
      std::string entry = trimmedText(LMBCSToNative(Lmbcs(buffer)));
      std::vector<std::string> fields;
      std::size_t pos = 0;
      // Unlike the import lookup, a short entry gives fewer fields here, hence the size check
      // before fields[2] is used.
      while (pos <= entry.size() && fields.size() < 4) {
        std::size_t comma = entry.find(',', pos);
        if (comma == std::string::npos) comma = entry.size();
        fields.push_back(trimmedText(std::string_view(entry).substr(pos, comma - pos)));
        pos = comma + 1;
      }
      if (fields.size() >= 3 && fields[0] == wanted) {
        std::string library = fields[2];
        if (!library.empty() && library[0] == '_') library[0] = 'N';
        return library;
      }
    }
  }
  return fallback;
}

namespace {

[[noreturn]] void rtfFilterMissing(const std::string& library, const std::string& item) {
  std::string path = library.find_first_of("/\\") == std::string::npos ? NotesProgramFolder() + library : library;
  HMODULE module = nullptr;
  void* entry = nullptr;
  STATUS s = OSLoadLibrary(NativeToLMBCS(path).bytes().c_str(), 0, &module, &entry);
  // Both outcomes raise; loading only decides the message. A library without an entry point is
  // reported as a wrong DLL, and the module is freed before either exception.
  if (s == NOERROR) {
    OSFreeLibrary(module);
    if (entry == nullptr) throw ELotusNotes(-1, "Wrong export DLL");
  }
  throw ELotusNotes(-1, "Filter was not found for file " + item);
}

}  // namespace

widestr::TUniStringList& TNotesRichTextItem::GetLines() {
  // Only plain text returns lines. The other path ends in a function that does not return, so no
  // return statement is needed after it.
  if (PlainText) return TNotesItem::GetLines();
  rtfFilterMissing(FindRtfExportLibrary(), name_);
}

void TNotesRichTextItem::SetLines(const widestr::TWideStrings& lines) {
  if (PlainText) {
    TNotesItem::SetLines(lines);
    return;
  }
  rtfFilterMissing(FindRtfExportLibrary(), name_);
}

}  // namespace parvane::notes
