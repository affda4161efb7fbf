/*
 * Turns one Notes document into the text of an Internet mail: header lines, a single or multipart
 * body, a short title-only notice and the mbox separator line. BuildHeaderLines does the
 * preparation: it creates the shared state, encodes the text and HTML parts, picks boundaries
 * those parts do not contain, and decides whether the mail is multipart. WriteBody then streams
 * the prepared parts to the output, adds attachments and pictures from work files, ends the data
 * and drops the state. The header lines have to come first because they announce the boundary and
 * part headers the body relies on; WriteBody builds them itself when they were not built for the
 * same mail object. The title-only notice and the mbox line work on a state of their own and leave
 * the shared one alone.
 */
#include "forwarder/mailtext.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>

#include "forwarder/encoders.h"
#include "forwarder/exceptiontext.h"
#include "forwarder/headers.h"
#include "forwarder/rfcdate.h"
#include "mailtext/encodinglist.h"
#include "mailtext/mimex.h"
#include "mailtext/pzconv.h"
#include "notes/conversions.h"
#include "notes/database.h"
#include "notes/errors.h"
#include "notes/name.h"
#include "notes/note.h"
#include "notes/richtext.h"
#include "platform/classlib/datetime.h"
#include "platform/classlib/exception.h"
#include "platform/classlib/stream.h"
#include "platform/os/clock.h"
#include "platform/text/cp932.h"
#include "platform/text/utf.h"

namespace parvane::forwarder {
namespace {

using text::cp932;

constexpr std::string_view kOuterBoundary = "mixed000000000000000";
constexpr std::string_view kHtmlBoundary = "mixed1111111111111111";
// Written as it stands, without the search for a free variant: it separates file parts whose
// content is Base64, and the Base64 alphabet has no hyphen that could start a delimiter line.
constexpr std::string_view kFilesBoundary = "mixed2222222222222222";

const std::u16string kNonDelivery = u"NonDelivery Report";
const std::u16string kReturnReceipt = u"Return Receipt";

// Eight digits and the terminating zero fill the nine characters exactly. Leading zeros are kept,
// so 0x1A gives "0000001A" and identifiers built from several values have a fixed length.
std::string hex8(DWORD value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
  return text;
}

// The high half, Innards[1], comes first: 0x49256B00 and 0x00000001 give "49256B0000000001".
std::string hex16(const TIMEDATE& t) { return hex8(t.Innards[1]) + hex8(t.Innards[0]); }

// An all-zero UNID stands for "no parent document"; addReferences relies on this when $REF is
// missing.
bool isZero(const UNID& unid) {
  return unid.File.Innards[0] == 0 && unid.File.Innards[1] == 0 && unid.Note.Innards[0] == 0 &&
         unid.Note.Innards[1] == 0;
}

// A missing item reads as empty text, so callers cannot tell it from an item that is present but
// empty.
std::u16string itemText(notes::TNotesDocument& doc, std::string_view name) {
  if (!doc.HasItem(name)) return {};
  return doc.GetItem(name).GetText();
}

// A list of names among the mail items. A list too long for the mail-item
// buffer is cut between two names, never inside one, and the log says so.
std::u16string nameListItem(notes::TNotesDocument& doc, WORD number, std::string_view header, RunLog& log) {
  const notes::TNotesDocument::MailItemList list = doc.GetMailItemList(number);
  if (list.Cut())
    log.Log(header, cp932(u"宛先が多すぎるため、") + std::to_string(list.total) + cp932(u"件のうち先頭の") +
                        std::to_string(list.entries) + cp932(u"件だけを載せます(64KBまで)"));
  return list.text;
}

// Counts the files named in the document's text as well as those that are not, so a plain-text
// Body with files beside it qualifies too.
bool hasAttachments(notes::TNotesDocument& doc) {
  return doc.GetAttachmentCount() >= 1 || doc.GetUnlistedAttachmentCount() >= 1;
}

// The presence test has to come first, since the type is asked of the item itself.
bool isRichText(notes::TNotesDocument& doc, std::string_view name) {
  return doc.HasItem(name) && doc.GetItem(name).ItemType() == TYPE_COMPOSITE;
}

// The recipients of a failed mail as a report shows them: each entry of the
// list shortened on its own. Taken as one name, the entries run into each
// other's components, and a list that mixes in an Internet address or
// outgrows a name's size is refused, which would end the pass on every run.
std::u16string abbreviatedList(AddressConversion& addresses, std::u16string_view list) {
  // Splits at commas, trims spaces and skips empty entries: "A/X, ,B/Y" is handled as "A/X" and
  // "B/Y", and the results are joined by a bare comma.
  std::u16string shown;
  std::size_t start = 0;
  for (;;) {
    // With no further comma the entry runs to the end of the list, and comma equals the list's
    // size, which is what ends the loop below.
    const std::size_t comma = std::min(list.find(u',', start), list.size());
    std::u16string_view entry = list.substr(start, comma - start);
    while (!entry.empty() && entry.front() == u' ') entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == u' ') entry.remove_suffix(1);
    if (!entry.empty()) {
      if (!shown.empty()) shown += u',';
      try {
        shown += text::cp932ToUtf16(addresses.AbbreviateNotesName(entry));
      } catch (const notes::ELotusNotes&) {
        shown += entry;  // not a Notes name: shown as it stands
      }
    }
    if (comma == list.size()) return shown;
    start = comma + 1;
  }
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. An empty search text would match at each position, hence the early return.
void replaceAll(std::u16string& text, std::u16string_view from, std::u16string_view to) {
  if (from.empty()) return;
  for (std::size_t i = 0; (i = text.find(from, i)) != std::u16string::npos; i += to.size())
    text.replace(i, from.size(), to);
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (std::size_t i = 0; (i = text.find(from, i)) != std::string::npos; i += to.size())
    text.replace(i, from.size(), to);
}

std::u16string joinLines(const std::vector<std::u16string>& lines) {
  std::u16string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += u"\r\n";
    text += lines[i];
  }
  return text;
}

// RFC 2231 percent-encoding of UTF-8: attribute characters stay.
std::string percentEncoded(std::string_view utf8) {
  // For example, a space becomes "%20" and the three UTF-8 bytes E3 81 82 become "%E3%81%82".
  static const char* const hex = "0123456789ABCDEF";
  std::string out;
  for (char c : utf8) {
    // The unsigned value is needed for the shift below: a negative char would give a negative
    // index into the digits.
    const auto b = static_cast<unsigned char>(c);
    const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                       std::string_view("!#$&+-.^_`|~").find(c) != std::string_view::npos;
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 0xF];
    }
  }
  return out;
}

// The header lines of a file part: the legacy name= parameter for older
// readers and the RFC 2231 filename*, in numbered sections when long.
std::string filePartHeader(std::string_view type, std::u16string_view displayName, std::string_view disposition,
                           int encodeType) {
  // The result is one string of several lines joined by CR LF, with no line end after the last, as
  // PutMailLine accepts it. Callers may append further header lines.
  std::string header = "Content-Type: " + std::string(type) + ";";
  bool ascii = true;
  // Printable ASCII from space to "~" counts. A single control character or wider character sends
  // the whole name through the encoded form.
  for (char16_t c : displayName) ascii = ascii && c >= 0x20 && c < 0x7F;
  if (ascii) {
    header += "\r\n name=\"";
    for (char c : text::utf16ToCp932(displayName)) {
      // Inside a quoted string a quote or backslash has to be escaped, or the name would end early
      // or lose a character.
      if (c == '"' || c == '\\') header += '\\';
      header += c;
    }
    header += '"';
  } else {
    for (const std::string& line : QuotedNameWords(displayName, encodeType)) header += "\r\n" + line;
  }
  header += "\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: " + std::string(disposition) + ";";
  const std::string value = percentEncoded(text::utf16ToUtf8(displayName));
  constexpr std::size_t kSection = 60;
  // The unsplit form is used for values of up to 54 characters (54 + 26 = 80). Longer values go
  // into numbered sections of at most 60 characters.
  if (value.size() + 26 <= kSection + 20) {
    header += "\r\n filename*=UTF-8''" + value;
    return header;
  }
  // Seven hiragana make 63 characters, nine for each. The first cut at 60 falls before the last
  // byte's escape, steps back to 57 and then to 54, so section 0 holds six whole characters and
  // section 1 the remaining nine.
  std::size_t at = 0;
  for (int n = 0; at < value.size(); ++n) {
    std::size_t end = std::min(value.size(), at + kSection);
    // A section ends between characters: never inside a %XX escape, nor
    // before the escape of a UTF-8 continuation byte (readers decode each
    // section on its own).
    if (end < value.size() && value[end - 1] == '%') end -= 1;
    else if (end < value.size() && end >= 2 && value[end - 2] == '%') end -= 2;
    // UTF-8 continuation bytes are 0x80 to 0xBF, so the first hex digit of their escape is 8, 9, A
    // or B. The loop below steps back one escape at a time and stops while the section still holds
    // something, so that the outer loop advances.
    auto continuation = [&](std::size_t i) {
      return i + 2 < value.size() && value[i] == '%' && (value[i + 1] == '8' || value[i + 1] == '9' ||
                                                        value[i + 1] == 'A' || value[i + 1] == 'B');
    };
    while (end < value.size() && end > at + 3 && continuation(end)) end -= 3;
    // The character set prefix belongs to section 0 alone, and the semicolon is left out after the
    // last section because no parameter follows.
    header += "\r\n filename*" + std::to_string(n) + "*=" + (n == 0 ? "UTF-8''" : "") +
              value.substr(at, end - at) + (end < value.size() ? ";" : "");
    at = end;
  }
  return header;
}

// The part's header, an empty line and the file in Base64 lines of 76
// characters, written in large pieces.
void writeFilePart(MailOutput& output, const std::string& header, const std::string& path) {
  classlib::TFileStream in(path, classlib::fmOpenRead | classlib::fmShareDenyWrite);
  output.PutMailLine(header);
  output.PutMailLine("");
  mailtext::TBase64List::EncodeStreamBlocks(
      in, [&output](std::string_view lines) { output.PutBase64Lines(lines); }, mailtext::TMIMEx::kMailBase64LineBytes);
}

// An attachment as the shared MIME writer makes it, streamed to the output.
void writeAttachmentPart(MailOutput& output, const std::string& path, std::u16string_view name) {
  mailtext::TMIMEx mime;
  mime.Base64LineBytes = mailtext::TMIMEx::kMailBase64LineBytes;
  // Two callbacks keep the two kinds of lines apart: text goes through PutMailLine, which treats
  // it like other mail text, while the Base64 lines take the path an output may handle in bulk.
  mime.WriteFilePart(
      text::cp932ToUtf16(path), name, "application", "octet-stream",
      [&output](std::string_view lines) { output.PutMailLine(lines); },
      [&output](std::string_view lines) { output.PutBase64Lines(lines); });
}

// A boundary that no content line begins with: the fixed text, else its
// first free variant.
std::string freeBoundary(std::string_view fixed, const std::vector<std::string_view>& contents) {
  // Compares beginnings, not whole lines, because a reader may take a line that merely starts with
  // the delimiter for the delimiter itself.
  auto collides = [&](const std::string& boundary) {
    const std::string delimiter = "--" + boundary;
    for (std::string_view content : contents)
      for (std::string_view line : SplitTextLines(content))
        if (line.substr(0, delimiter.size()) == delimiter) return true;
    return false;
  };
  // Tries the fixed text first, then the text with "_1", "_2" and so on. The contents are finite,
  // so a free variant is found.
  std::string boundary(fixed);
  for (int n = 1; collides(boundary); ++n) boundary = std::string(fixed) + "_" + std::to_string(n);
  return boundary;
}

// The rich text is rendered once per mail. Records the renderer had to skip
// (damaged or out of order: outside input) are logged once for the document,
// so a damaged Body shows in the log without stopping the pass.
RichTextRendering& renderOnce(std::unique_ptr<RichTextRendering>& rendering, RichTextRenderer& renderer,
                              notes::TNotesDocument& doc, RunLog& log) {
  // The rendering stays in the caller's pointer, so the link list or HTML page and the later
  // pictures come from the same pass over the rich text. The returned reference is good as long as
  // that pointer holds the rendering.
  if (rendering) return *rendering;
  rendering = renderer.Render(doc);
  if (const int skipped = rendering->SkippedRecordCount(); skipped > 0)
    log.Log("RTF", "NoteID=" + std::to_string(doc.NoteID()) + ", SkippedRecords=" + std::to_string(skipped));
  return *rendering;
}

}  // namespace

// What is worked out for one mail, kept between the header lines and the body. The document and
// the mail are borrowed, so both have to outlive the state.
struct MailText::State {
  notes::TNotesDocument* doc = nullptr;
  const MailOfDocument* mail = nullptr;
  std::u16string form;
  bool nonDelivery = false;
  bool returnReceipt = false;
  bool mixed = false;
  std::string outer{kOuterBoundary};
  std::string related{kHtmlBoundary};
  HeaderEncoding encoding;
  // The parts, prepared before the headers so that the boundaries are free.
  EncodedText deliveryPart;
  // Only says that attachments are to be tried. With BodyRtf it can be set for a document without
  // files; writeAttachments then writes nothing.
  bool attachmentsPart = false;
  bool textStep = true;  // a text part; false: the return-receipt report
  EncodedText textPart;
  std::unique_ptr<RichTextRendering> rendering;
  bool htmlPart = false;
  EncodedText html;
  // Kept once worked out, so the Date header and the date inside a delivery report agree even when
  // both fall back to the current time.
  std::optional<std::string> date;
};

MailText::MailText(MailTextEnvironment environment) : env_(std::move(environment)) {}
// Defined here because State is complete in this file only, and destroying the owning pointer
// needs the complete type.
MailText::~MailText() = default;

// ---- Helpers of the whole document -------------------------------------------------------

std::string MakeMessageId(const UNID& unid, std::string_view localDomain) {
  // Gives "OF", eight digits, ".", eight digits, "-ON", eight digits, ".", eight digits, "@" and
  // the domain, without angle brackets. The same UNID and domain give the same identifier, which
  // lets replies name a parent that has none stored.
  return "OF" + hex8(unid.File.Innards[1]) + "." + hex8(unid.File.Innards[0]) + "-ON" + hex8(unid.Note.Innards[1]) +
         "." + hex8(unid.Note.Innards[0]) + "@" + std::string(localDomain);
}

std::string DocNotesUrl(notes::TNotesDocument& document) {
  notes::TNotesDatabase* db = document.Database();
  const std::string server = notes::TNotesName(db->Server()).GetComponent(0);
  // Nothing stands between the two slashes after the replica ID: that is the place of the view,
  // which DocLinkNotesUrl fills in and a link to the document itself leaves open.
  return "Notes://" + server + "/" + hex16(db->GetReplicaInfo().ID) + "//" +
         notes::UNIDToHex(document.GetUNID(), false);
}

std::string DocLinkNotesUrl(const notes::LinkDef& link) {
  const std::string server = notes::TNotesName(link.ServerHint).GetComponent(0);
  return "Notes://" + server + "/" + hex16(link.Link.File) + "/" + hex16(link.Link.View.File) + "/" +
         notes::UNIDToHex(link.Link.Note, false);
}

// ---- Preparing one document ----------------------------------------------------------------

std::unique_ptr<MailText::State> MailText::prepare(const MailOfDocument& mail) {
  // Reads the form and two settings and leaves the parts empty; prepareTextPart fills them later.
  // The address of the mail is stored too, and WriteBody uses it to recognise its own state.
  auto state = std::make_unique<State>();
  state->doc = mail.document;
  state->mail = &mail;
  state->form = state->doc->GetMailItem(MAIL_FORM_ITEM_NUM);
  state->nonDelivery = state->form == kNonDelivery;
  state->returnReceipt = state->form == kReturnReceipt;
  const settings::ParvaneSettings& s = *env_.settings;
  state->encoding.encodeType = s.EncodeType;
  state->encoding.onePerLine = s.AdrEdit;
  return state;
}

// A delivery report has a fixed sender. Otherwise a non-empty Principal wins over the From item,
// so a mail sent on someone's behalf shows that person.
std::u16string MailText::sender(State& state) {
  if (state.nonDelivery) return u"Mail Router";
  std::u16string principal = itemText(*state.doc, "Principal");
  if (!principal.empty()) return principal;
  return state.doc->GetMailItem(MAIL_FROM_ITEM_NUM);
}

std::string MailText::senderHeader(State& state, std::string_view name) {
  std::vector<MailAddress> addresses;
  if (state.nonDelivery) {
    // Added directly with an empty address, so this fixed name does not pass through address
    // conversion or the parser.
    addresses.push_back({u"Mail Router", {}});
  } else {
    addresses = ParseAddressList(env_.addresses->ConvertAddressList(CleanHeaderText(sender(state))));
  }
  return AddressHeader(name, addresses, state.encoding, "undisclosed-sender");
}

// The Date text of the document: its PostedDate (DeliveryDate for a return
// receipt), else its DeliveredDate, else now. The offset is the one the time
// was written with, daylight saving included.
std::string MailText::dateText(State& state) {
  if (state.date) return *state.date;
  const char* first = state.returnReceipt ? "DeliveryDate" : "PostedDate";
  // An item that exists but holds no usable time is passed over like a missing one, and the next
  // name is tried.
  for (const char* name : {first, "DeliveredDate"}) {
    if (!state.doc->HasItem(name)) continue;
    const std::optional<ZonedTime> t = ZonedTimeOf(state.doc->GetItem(name).GetAsTime());
    if (t) {
      state.date = FormatRfcDate(RfcZoneOfOffset(t->offsetMinutes), *t);
      return *state.date;
    }
  }
  state.date = FormatLocalRfcDate(os::now());
  return *state.date;
}

std::string MailText::localDomain() {
  return cp932(env_.addresses->GetPersonalAddr(u"LocalDomain", u"DOMAIN"));
}

// A stored message identifier with its "@LocalDomain" filled in and run
// through the address script; empty when the result is no msg-id.
std::string MailText::messageIdOf(std::u16string_view stored) {
  std::string id = cp932(CleanHeaderText(stored));
  replaceAll(id, "@LocalDomain", "@" + localDomain());
  id = env_.addresses->RunAddressScript(id);
  const std::vector<std::string> ids = MsgIdsOf(id);
  // Exactly one identifier is accepted. None or several count as unusable, and the caller then
  // makes one or goes without.
  if (ids.size() == 1) return ids.front();
  env_.log->Log(cp932(u"メールヘッダ作成"), cp932(u"メッセージIDではないため無視: ") + id);
  return {};
}

// The brackets are added after the script has run, so the script sees the bare identifier. The
// result is tested after the script, then without it, and the last resort replaces the domain as
// well.
std::string MailText::madeMessageId(const UNID& unid) {
  const std::string domain = localDomain();
  std::string id = "<" + env_.addresses->RunAddressScript(MakeMessageId(unid, domain)) + ">";
  if (IsMsgId(id)) return id;
  // A script or a local domain that gives no valid identifier: the made one
  // on a name that always is.
  id = "<" + MakeMessageId(unid, domain) + ">";
  if (IsMsgId(id)) return id;
  return "<" + MakeMessageId(unid, "localhost") + ">";
}

// Three sources in order: a stored References item, then the parent named by $REF, then
// In_Reply_To alone. An identifier from In_Reply_To is preferred for the In-Reply-To header in
// each case.
void MailText::addReferences(State& state, std::vector<std::string>& lines) {
  notes::TNotesDocument& doc = *state.doc;
  const std::u16string inReplyTo = itemText(doc, "In_Reply_To");
  const std::string own = inReplyTo.empty() ? std::string() : messageIdOf(inReplyTo);
  const std::u16string references = CleanHeaderText(itemText(doc, "References"));
  if (!references.empty()) {
    // References run from the oldest mail to the direct parent, so without an In_Reply_To the last
    // one is taken: "<a@x> <b@x>" gives In-Reply-To "<b@x>".
    const std::vector<std::string> ids = MsgIdsOf(cp932(references));
    if (!own.empty()) lines.push_back(MsgIdHeader("In-Reply-To", {own}));
    else if (!ids.empty()) lines.push_back(MsgIdHeader("In-Reply-To", {ids.back()}));
    if (!ids.empty()) lines.push_back(MsgIdHeader("References", ids));
    return;
  }
  // A missing $REF gives a zeroed UNID, which skips the parent lookup below.
  const UNID ref = doc.HasItem("$REF") ? doc.GetItem("$REF").GetAsUNID() : UNID{};
  if (!isZero(ref)) {
    std::string parentId;
    try {
      auto parent = notes::TNotesDocument::CreateByUNID(doc.Database(), ref);
      // A deleted or unreadable parent counts as having no stored identifier, so its text items
      // are not read.
      const std::u16string stored = parent->Deleted() || parent->NotReadable() ? std::u16string()
                                                                                 : itemText(*parent, "$MessageID");
      if (!stored.empty()) parentId = messageIdOf(stored);
    } catch (const std::exception&) {
      // A parent that cannot be opened is named by its UNID.
    }
    // This is the same function that names a document without a usable $MessageID when it is
    // mailed itself. With the same domain and script both sides arrive at the same identifier, and
    // readers can join the thread.
    if (parentId.empty()) parentId = madeMessageId(ref);
    lines.push_back(MsgIdHeader("In-Reply-To", {own.empty() ? parentId : own}));
    lines.push_back(MsgIdHeader("References", {parentId}));
    return;
  }
  if (!own.empty()) lines.push_back(MsgIdHeader("In-Reply-To", {own}));
}

// The text part's lines (Algorithm 2.3 b without the MIME text).
std::u16string MailText::bodyText(State& state) {
  notes::TNotesDocument& doc = *state.doc;
  RunLog& log = *env_.log;
  const settings::ParvaneSettings& s = *env_.settings;
  // For an appointment, failures while reading Body, Footer or the file list are tolerated, so the
  // mail still goes out with what could be read. For other documents a failing Body or Footer text
  // is raised.
  const bool appointment = !itemText(doc, "AppointmentType").empty();
  JoinedLines lines;

  log.Detail("LoadMultipleItems, Body");
  try {
    auto items = doc.HasItem("Body") ? doc.GetItemList("Body") : std::vector<std::unique_ptr<notes::TNotesItem>>();
    log.Detail("Count Body, " + std::to_string(items.size()));
    for (auto& item : items) lines.AddText(item->GetText());
  } catch (const std::exception&) {
    if (!appointment) throw;
    // Drops the lines of a Body that failed halfway. The Footer handler below does not clear,
    // because that would throw away a Body already read.
    lines.Clear();
  }
  log.Detail("LoadMultipleItems, Footer");
  try {
    auto items = doc.HasItem("Footer") ? doc.GetItemList("Footer") : std::vector<std::unique_ptr<notes::TNotesItem>>();
    log.Detail("Count Footer, " + std::to_string(items.size()));
    for (auto& item : items) lines.AddText(item->GetText());
  } catch (const std::exception&) {
    if (!appointment) throw;
  }

  const bool rich = isRichText(doc, "Body");
  // The links are listed in the plain text when no HTML page is made; with BodyHtml they are
  // filled into the page in prepareTextPart instead.
  if (!s.BodyHtml && !state.nonDelivery && rich && env_.renderer != nullptr) {
    env_.step->Set("0465");
    std::u16string links = renderOnce(state.rendering, *env_.renderer, doc, log).LinkList();
    replaceAll(links, u"[ParvaneLink:DOC]", u"[ParvaneLink:" + text::cp932ToUtf16(DocNotesUrl(doc)) + u"]");
    notes::TNotesRichTextItem body(&doc, "Body");
    // The renderer's link numbers have to match the item's link order. The closing bracket is part
    // of the searched text, so link 1 does not also hit the marker of link 12.
    for (int n = 0; n < body.GetLinkCount(); ++n)
      replaceAll(links, u"[ParvaneLink:" + text::cp932ToUtf16(std::to_string(n)) + u"]",
                 u"[ParvaneLink:" + text::cp932ToUtf16(DocLinkNotesUrl(body.GetLink(n))) + u"]");
    replaceAll(links, u"&nbsp;", u" ");
    if (!links.empty()) lines.Add(links);
  }

  env_.step->Set("0470");
  // Numbered in the order the attachment parts are written, so that a name
  // made for a file names the same file here and there.
  int number = 0;
  // Must count in step with writeAttachments: Body, Footer, then the unlisted files. A change of
  // order in one place has to be made in the other.
  auto listFile = [&](const std::string& name) {
    lines.Add(u"");
    lines.Add(u"(Parvane:See attached file: " + AttachmentFileName(text::cp932ToUtf16(name), ++number) + u")");
  };
  for (const char* name : {"Body", "Footer"}) {
    try {
      if (!isRichText(doc, name)) continue;
      notes::TNotesRichTextItem item(&doc, name);
      log.Detail(std::string("Count ") + name + " Attachment, " + std::to_string(item.GetAttachmentCount()));
      // The count has been logged by now; with FileList off the names are left out of the text
      // while the files can still be attached.
      if (!s.FileList) continue;
      for (int i = 0; i < item.GetAttachmentCount(); ++i) listFile(item.GetAttachmentName(i));
    } catch (const std::exception& e) {
      if (!appointment) log.Log(cp932(u"添付ファイル処理エラー"), ExceptionText(e));
    }
  }
  if (s.FileList) {
    for (int i = 0; i < doc.GetUnlistedAttachmentCount(); ++i) listFile(doc.GetUnlistedAttachmentName(i));
  }
  return lines.Take();
}

// Fills the parts of the state in one go and writes nothing. It has to be finished before
// chooseBoundaries, which looks through the encoded text of these parts.
void MailText::prepareTextPart(State& state) {
  notes::TNotesDocument& doc = *state.doc;
  const settings::ParvaneSettings& s = *env_.settings;

  if (state.nonDelivery) {
    const mailtext::TPzConv conv;
    std::vector<std::u16string> lines{u"Delivery Failure Report", u"", u"DeliveryStatus:"};
    const std::u16string status = itemText(doc, "SMTPDSNDeliveryStatus");
    // Decoded line by line, since the status can hold MIME encoded words that a person could not
    // read in the report.
    for (std::u16string_view line : SplitTextLines(std::u16string_view(status)))
      lines.push_back(text::cp932ToUtf16(conv.DecodeMimeHeader(cp932(line))));
    lines.emplace_back();
    lines.push_back(u"To: \t" + abbreviatedList(*env_.addresses, doc.GetMailItem(MAIL_SENDTO_ITEM_NUM)));
    lines.push_back(u"Cc: \t" + abbreviatedList(*env_.addresses, doc.GetMailItem(MAIL_COPYTO_ITEM_NUM)));
    lines.push_back(u"Date: \t" + text::cp932ToUtf16(dateText(state)));
    lines.push_back(u"Subject: \t" + doc.GetMailItem(MAIL_SUBJECT_ITEM_NUM));
    state.deliveryPart = EncodeBodyText(joinLines(lines), "plain", s);
  }

  // A return receipt that has a Body is treated like an ordinary mail. Without one, a short report
  // is generated from the subject, the recipient and the delivery date.
  state.textStep = !state.returnReceipt || doc.HasItem("Body");
  if (state.textStep) {
    env_.step->Set("0480");
    // A delivery report carries no files. For other mails BodyRtf sets this step by itself;
    // otherwise BodyOnly must be off and the document must have a file.
    state.attachmentsPart = !state.nonDelivery && (s.BodyRtf || (!s.BodyOnly && hasAttachments(doc)));
    // When the mail brings its own MIME text, no plain text is made and textPart stays empty;
    // WriteBody sends the MIME text in its place.
    if (state.mail->mimeBody.empty()) state.textPart = EncodeBodyText(bodyText(state), "plain", s);
  } else {
    std::u16string delivered;
    if (doc.HasItem("DeliveryDate")) {
      const classlib::TDateTime t = doc.GetItem("DeliveryDate").GetAsDateTime();
      // A zero date means no time, and the line is then left blank instead of showing the
      // calendar's starting day.
      if (t != 0) delivered = text::cp932ToUtf16(classlib::FormatDateTime("yyyy/mm/dd hh:nn:ss", t));
    }
    const std::vector<std::u16string> lines{
        u"受信確認レポート", u"", u"件名:   " + doc.GetMailItem(MAIL_SUBJECT_ITEM_NUM),
        u"開封者: " + text::cp932ToUtf16(env_.addresses->AbbreviateNotesName(itemText(doc, "IntendedRecipient"))),
        u"日付:   " + delivered};
    state.textPart = EncodeBodyText(joinLines(lines), "plain", s);
  }

  // The HTML alternative only for a rich-text Body that was rendered: an empty
  // page would be shown instead of the text.
  if (s.BodyHtml && !state.nonDelivery && env_.renderer != nullptr && isRichText(doc, "Body")) {
    env_.step->Set("0479.00");
    // The rendering remains in the state after this, because writePictures takes the page's
    // pictures from it.
    std::u16string html = renderOnce(state.rendering, *env_.renderer, doc, *env_.log).Html();
    replaceAll(html, u"[ParvaneLink:DOC]", text::cp932ToUtf16(DocNotesUrl(doc)));
    notes::TNotesRichTextItem body(&doc, "Body");
    for (int n = 0; n < body.GetLinkCount(); ++n)
      replaceAll(html, u"[ParvaneLink:" + text::cp932ToUtf16(std::to_string(n)) + u"]",
                 text::cp932ToUtf16(DocLinkNotesUrl(body.GetLink(n))));
    const std::vector<std::u16string> page{u"<HTML><HEAD>",
                                           u"<STYLE TYPE=\"text/css\">",
                                           u"<!--",
                                           u"BODY {font-size: x-small}",
                                           u"TABLE {font-size: x-small}",
                                           u"-->",
                                           u"</STYLE>",
                                           u"</HEAD><BODY>",
                                           html,
                                           u"</BODY></HTML>"};
    // The markers are filled in before the encoding: afterwards, in a transfer-encoded text, they
    // could no longer be found.
    state.html = EncodeBodyText(joinLines(page), "html", s);
    state.htmlPart = true;
  }
}

void MailText::chooseBoundaries(State& state) {
  // These are views into the mail and the state, so no part may change while they are in use.
  // Parts not prepared are empty and cannot collide. Extracted files are not searched, as they are
  // sent in Base64.
  const std::vector<std::string_view> contents{state.mail->mimeBody, state.deliveryPart.text, state.textPart.text,
                                               state.html.text};
  state.outer = freeBoundary(kOuterBoundary, contents);
  state.related = freeBoundary(kHtmlBoundary, contents);
}

// ---- Algorithm 1: the header lines ------------------------------------------------------

std::vector<std::string> MailText::BuildHeaderLines(const MailOfDocument& mail) {
  RunLog& log = *env_.log;
  StepCode& step = *env_.step;
  const settings::ParvaneSettings& s = *env_.settings;
  log.Detail(cp932(u"メールヘッダ作成"));
  // Replaces the state of any earlier mail, so headers and body have to be made for one mail
  // before the next is started.
  state_ = prepare(mail);
  State& state = *state_;
  notes::TNotesDocument& doc = *state.doc;
  const HeaderEncoding& enc = state.encoding;
  std::vector<std::string> lines;

  step.Set("0450");
  if (doc.HasItem("Received"))
    for (auto& item : doc.GetItemList("Received")) lines.push_back(EncodeHeaderText("Received", item->GetText(), enc));

  step.Set("0451");
  if (state.nonDelivery) {
    lines.push_back(senderHeader(state, "From"));
  } else {
    lines.push_back(senderHeader(state, "From"));
    // The three mail-item lists can be cut and log that; ReplyTo is read as a plain item. A
    // delivery report skips these headers and shows its To and Cc inside the report text.
    const std::pair<const char*, std::u16string> lists[] = {
        {"To", nameListItem(doc, MAIL_SENDTO_ITEM_NUM, "To", log)},
        {"Cc", nameListItem(doc, MAIL_COPYTO_ITEM_NUM, "Cc", log)},
        {"Bcc", nameListItem(doc, MAIL_BLINDCOPYTO_ITEM_NUM, "Bcc", log)},
        {"Reply-To", itemText(doc, "ReplyTo")},
    };
    for (const auto& [name, value] : lists) {
      // The value is tested after cleaning, so a list that holds nothing usable gives no header at
      // all.
      if (CleanHeaderText(value).empty()) continue;
      lines.push_back(AddressHeader(name, ParseAddressList(env_.addresses->ConvertAddressList(CleanHeaderText(value))),
                                    enc, "undisclosed-recipients"));
    }
  }
  lines.push_back("Date: " + dateText(state));

  // The parts are prepared here, before the boundaries are written.
  prepareTextPart(state);
  // Has to follow prepareTextPart and precede the Content-Type line below, which announces the
  // boundary chosen here.
  chooseBoundaries(state);

  step.Set("0452");
  const bool withFiles = hasAttachments(doc);
  // One plain part is enough when there is no report, HTML page, rich-text option, file or ready
  // MIME text. WriteBody depends on this same decision to know whether delimiters are needed.
  multipart_ = state.nonDelivery || state.htmlPart || s.BodyRtf || withFiles || !mail.mimeBody.empty();
  if (!multipart_) {
    // In a mail of one part, the part's headers belong to the mail itself, and WriteBody leaves
    // them out of the body.
    lines.insert(lines.end(), state.textPart.headerLines.begin(), state.textPart.headerLines.end());
  } else {
    // A delivery report is mixed too, so readers show the report and the Body.
    state.mixed = withFiles || state.nonDelivery;
    // "alternative" makes a reader show one version, text or HTML. With files or a report it has
    // to be "mixed", or a reader could hide parts that are not versions of each other.
    lines.push_back(std::string("Content-Type: multipart/") + (state.mixed ? "mixed" : "alternative") +
                    "; boundary=\"" + state.outer + "\"");
  }
  lines.push_back("MIME-Version: 1.0");

  step.Set("0453");
  std::u16string subject;
  if (state.nonDelivery) {
    subject = JoinVoicedKana(itemText(doc, "FailureReason"), s.EncodeType);
  } else {
    subject = (state.returnReceipt ? std::u16string(u"受信確認: ") : std::u16string()) +
              JoinVoicedKana(doc.GetMailItem(MAIL_SUBJECT_ITEM_NUM), s.EncodeType);
  }
  lines.push_back(EncodeHeaderText("Subject", subject, enc));

  const std::u16string storedId = itemText(doc, "$MessageID");
  // A blank stored identifier is sorted out first, so the log does not report an invalid
  // identifier for a document that simply has none.
  std::string messageId = CleanHeaderText(storedId).empty() ? std::string() : messageIdOf(storedId);
  if (messageId.empty()) messageId = madeMessageId(doc.GetUNID());
  lines.push_back(MsgIdHeader("Message-Id", {messageId}));

  step.Set("0454");
  addReferences(state, lines);

  step.Set("0455");
  // Reuses the sender's conversion under another header name, so the receipt is asked for at the
  // address shown in From.
  if (s.DispNotif && itemText(doc, "ReturnReceipt") == u"1")
    lines.push_back(senderHeader(state, "Disposition-Notification-To"));

  if (s.UseResent) {
    lines.push_back(AddressHeader("Resent-From", ParseAddressList(text::cp932ToUtf16(s.MailFrom)), enc,
                                  "undisclosed-sender"));
    std::u16string recipients;
    for (const std::string& line : s.RcptTo) {
      // Blank lines are skipped so that no empty entry gets into the list: "a@x", " " and "b@x"
      // become "a@x, b@x".
      if (line.find_first_not_of(" \t") == std::string::npos) continue;
      if (!recipients.empty()) recipients += u", ";
      recipients += text::cp932ToUtf16(line);
    }
    lines.push_back(AddressHeader("Resent-To", ParseAddressList(recipients), enc, "undisclosed-recipients"));
    // The time of this forwarding, while the Date header above keeps the time of the original
    // mail.
    lines.push_back("Resent-Date: " + FormatLocalRfcDate(os::now()));
  }

  step.Set("0457");
  notes::TNotesDatabase* db = doc.Database();
  // Unlike the address lists, these lines are added even when the document lacks the item.
  lines.push_back(EncodeHeaderText("X-Mailer-ORG", itemText(doc, "$Mailer"), enc));
  lines.push_back(EncodeHeaderText("X-SMTPOriginator", itemText(doc, "SMTPOriginator"), enc));
  lines.push_back(std::string("X-Mailer: Parvane") + kParvaneVersion);
  lines.push_back(EncodeHeaderText("X-Parvane-DatabaseServer", text::cp932ToUtf16(db->Server()), enc));
  lines.push_back(EncodeHeaderText("X-Parvane-DatabaseFileName", text::cp932ToUtf16(db->FilePath()), enc));
  lines.push_back(EncodeHeaderText("X-Parvane-DatabaseTitle", text::cp932ToUtf16(db->GetInfo(0)), enc));
  lines.push_back("X-Parvane-UniversalID: " + notes::UNIDToHex(doc.GetUNID(), false));
  lines.push_back(EncodeHeaderText("X-Parvane-Identifier", text::cp932ToUtf16(DocNotesUrl(doc)), enc));
  lines.push_back(EncodeHeaderText("X-Parvane-Encrypt", itemText(doc, "Encrypt"), enc));
  lines.push_back(EncodeHeaderText("X-Parvane-Form", state.form, enc));
  std::string folder = env_.programFolder;
  // Ends the folder with the kind of separator it already uses: "/opt/p" becomes "/opt/p/". A path
  // without a forward slash, the empty one included, gets a backslash.
  if (folder.empty() || (folder.back() != '\\' && folder.back() != '/'))
    folder += folder.find('/') != std::string::npos ? '/' : '\\';
  lines.push_back(EncodeHeaderText("X-Parvane-Path", text::cp932ToUtf16(folder), enc));
  return lines;
}

// ---- Algorithm 2: the body ------------------------------------------------------------------

void MailText::writeAttachments(State& state, MailOutput& output) {
  // Runs just after WriteBody has written an outer delimiter, so the first line written here
  // starts a part. On success a new delimiter is written at the end for the text part that
  // follows.
  notes::TNotesDocument& doc = *state.doc;
  RunLog& log = *env_.log;
  const settings::ParvaneSettings& s = *env_.settings;
  log.Detail(cp932(u"添付ファイル作成"));

  // Extracted first under short generated names, so that a failing
  // attachment is known before any part is written.
  struct Extracted {
    std::string path;
    std::u16string name;
  };
  std::vector<Extracted> files;
  // Deleting a file that is already gone does no harm, since the result is not looked at; the list
  // can therefore keep entries whose part has been written.
  auto removeAll = [&files] {
    for (const Extracted& f : files) ::unlink(f.path.c_str());
  };
  // With attachment errors ignored, a file that cannot be extracted loses
  // only itself.
  auto extract = [&](const std::u16string& name, const std::string& path, const std::function<void()>& write) {
    try {
      write();
      // Listed after the write succeeded, so the parts are made from complete files. A partly
      // written file is removed in the handler because removeAll does not know it.
      files.push_back({path, name});
    } catch (const std::exception& e) {
      ::unlink(path.c_str());
      if (!s.FileError) {
        removeAll();
        throw EAttachmentError(cp932(name) + "," + ExceptionText(e));
      }
      log.Log(cp932(u"添付ファイル処理エラー"), cp932(name) + "," + ExceptionText(e));
    }
  };
  // Every file reaches the mail: one whose name is empty or names no file
  // goes under a name made for it.
  int number = 0;
  auto fileName = [&](const std::string& name) {
    const std::u16string wide = text::cp932ToUtf16(name);
    bool generated = false;
    // The number goes up before the extraction, so a file that fails still uses one and later
    // generated names stay in step with the list in the body text.
    const std::u16string made = AttachmentFileName(wide, ++number, &generated);
    if (generated)
      log.Log(cp932(u"添付ファイル名"), cp932(u"ファイル名(") + cp932(EscapeFileName(wide)) +
                                         cp932(u")が使えないため次の名前で添付: ") + cp932(made));
    return made;
  };
  if (!s.BodyOnly) {
    for (const char* itemName : {"Body", "Footer"}) {
      if (!isRichText(doc, itemName)) continue;
      notes::TNotesRichTextItem item(&doc, itemName);
      for (int i = 0; i < item.GetAttachmentCount(); ++i) {
        const std::u16string name = fileName(item.GetAttachmentName(i));
        // Numbered by the files extracted so far. After a failure the next file takes the same
        // number, which is free because the failed file was deleted.
        const std::string path = state.mail->workFolder + "/att" + std::to_string(files.size() + 1) + ".bin";
        extract(name, path, [&] { item.ExtractAttachment(i, path); });
      }
    }
    // Files beside a plain-text Body, objects no hot spot names, and the
    // files of a MIME Body whose text could not be taken.
    for (int i = 0; i < doc.GetUnlistedAttachmentCount(); ++i) {
      const std::u16string name = fileName(doc.GetUnlistedAttachmentName(i));
      const std::string path = state.mail->workFolder + "/att" + std::to_string(files.size() + 1) + ".bin";
      extract(name, path, [&] { doc.ExtractUnlistedAttachment(i, path); });
    }
  }
  // Nothing has been written yet, so the delimiter already sent by WriteBody serves the text part
  // directly.
  if (files.empty()) return;

  try {
    // Several files are wrapped in a multipart of their own and so take up one part of the mail. A
    // single file is written directly as that part.
    const bool nested = files.size() > 1;
    if (nested) {
      output.PutMailLine("Content-Type: multipart/mixed; boundary=\"" + std::string(kFilesBoundary) + "\"");
      output.PutMailLine("");
    }
    for (const Extracted& f : files) {
      // Errors of the output itself always end the mail; only a file that
      // cannot be read is an attachment error.
      if (!std::ifstream(f.path, std::ios::binary)) {
        const classlib::EFOpenError e(cp932(u"ファイルを開けません: ") + f.path);
        if (!s.FileError) throw EAttachmentError(cp932(f.name) + "," + e.message());
        log.Log(cp932(u"添付ファイル処理エラー"), cp932(f.name) + "," + e.message());
        continue;
      }
      if (nested) output.PutMailLine("--" + std::string(kFilesBoundary));
      writeAttachmentPart(output, f.path, f.name);
      ::unlink(f.path.c_str());
    }
    if (nested) output.PutMailLine("--" + std::string(kFilesBoundary) + "--");
  } catch (...) {
    // Whatever went wrong, the remaining work files are deleted before the error is passed on.
    removeAll();
    throw;
  }
  // Closes the attachment part and opens the next one; WriteBody goes straight on with the text
  // part's headers.
  output.PutMailLine("--" + state.outer);
}

void MailText::writePictures(State& state, MailOutput& output) {
  StepCode& step = *env_.step;
  RichTextRendering& rendering = *state.rendering;
  step.Set("0479.10");
  for (int i = 0; i < rendering.PictureCount(); ++i) {
    const std::string file = rendering.PictureFileName(i);
    std::string path;
    try {
      // The step is set before each stage and goes into the log line on failure, so it shows which
      // picture failed and how far it got.
      step.Set("0479.11," + file);
      // The path stays empty until the save has succeeded, so the handler can tell whether there
      // is a file to delete.
      path = rendering.SavePicture(i, state.mail->workFolder);
      step.Set("0479.14");
      std::string header = filePartHeader("image/png", text::cp932ToUtf16(file), "inline", 0);
      // The picture's file name serves as both identifiers by which a reader matches a reference
      // in the HTML page to this part.
      header += "\r\nContent-ID: <" + file + ">\r\nContent-Location: " + file;
      step.Set("0479.16");
      output.PutMailLine("--" + state.related);
      writeFilePart(output, header, path);
      step.Set("0479.15");
      ::unlink(path.c_str());
    } catch (const std::exception& e) {
      if (!path.empty()) ::unlink(path.c_str());
      env_.log->Log(cp932(u"RTF.Graphicエラー"), "STEP=" + step.Get() + ", " + file + "," + ExceptionText(e));
    }
  }
}

void MailText::WriteBody(const MailOfDocument& mail, MailOutput& output) {
  // The mail is recognised by its address, not its content, so the same object has to be passed to
  // both calls. Otherwise the headers are built again here for their side effects, and the lines
  // are dropped.
  if (!state_ || state_->mail != &mail) BuildHeaderLines(mail);
  State& state = *state_;
  RunLog& log = *env_.log;
  StepCode& step = *env_.step;
  const std::string delimiter = "--" + state.outer;

  step.Set("0460");
  if (multipart_) output.PutMailLine(delimiter);

  if (state.nonDelivery) {
    log.Detail(cp932(u"配信エラー本文作成"));
    for (const std::string& line : state.deliveryPart.headerLines) output.PutMailLine(line);
    output.PutMailLine("");
    output.PutMailLine(state.deliveryPart.text);
    output.PutMailLine("");
    // Ends the report and opens the part for the Body, as a delivery report is followed by the
    // original text.
    output.PutMailLine(delimiter);
  }

  if (state.textStep) {
    step.Set("0480");
    if (state.attachmentsPart) writeAttachments(state, output);
    log.Detail(cp932(u"本文作成"));
    if (!mail.mimeBody.empty()) {
      log.Detail("from MIMEBody");
      // No part headers are added here, so the MIME text has to bring its own: whatever stands
      // before its first empty line is read as headers.
      output.PutMailLine(mail.mimeBody);
    } else {
      if (multipart_) {
        // Written for a multipart mail only; in a mail of one part these lines already stand among
        // the mail's headers.
        for (const std::string& line : state.textPart.headerLines) output.PutMailLine(line);
        output.PutMailLine("");
      }
      output.PutMailLine(state.textPart.text);
    }
  } else {
    log.Detail(cp932(u"受信確認本文作成"));
    if (multipart_) {
      for (const std::string& line : state.textPart.headerLines) output.PutMailLine(line);
      output.PutMailLine("");
    }
    output.PutMailLine(state.textPart.text);
  }

  if (state.htmlPart) {
    step.Set("0479.00");
    output.PutMailLine("");
    output.PutMailLine(delimiter);
    // The page and its pictures form a multipart of their own, so that together they count as one
    // part beside the plain text.
    output.PutMailLine("Content-Type: multipart/related; type=\"text/html\"; boundary=\"" + state.related + "\"");
    output.PutMailLine("");
    output.PutMailLine("--" + state.related);
    for (const std::string& line : state.html.headerLines) output.PutMailLine(line);
    output.PutMailLine("");
    output.PutMailLine(state.html.text);
    writePictures(state, output);
    // The inner multipart has to be closed before the outer one, whose closing delimiter comes
    // next.
    output.PutMailLine("--" + state.related + "--");
  }

  if (multipart_) output.PutMailLine(delimiter + "--");
  output.PutMailLine("");
  output.EndOfData();
  // Forgets the finished mail, so another one that happens to lie at the same address is not sent
  // with these parts.
  state_.reset();
}

// ---- Algorithm 3: the title-only notice ----------------------------------------------------

void MailText::SendTitleOnlyNotice(const MailOfDocument& mail, MailOutput& output) {
  env_.step->Set("0440");
  env_.log->Detail(cp932(u"タイトルのみ送付用ヘッダ作成"));
  // A local state, so a mail whose headers are already built is not disturbed.
  auto state = prepare(mail);
  notes::TNotesDocument& doc = *state->doc;
  const settings::ParvaneSettings& s = *env_.settings;

  std::vector<std::string> recipients;
  for (std::string_view line : SplitTextLines(std::string_view(s.RcptTo2))) recipients.emplace_back(line);
  // The To header shows the first recipient line that is not blank, while the whole list goes to
  // BeginMail for delivery.
  std::string firstRecipient;
  for (const std::string& r : recipients)
    if (r.find_first_not_of(" \t") != std::string::npos) {
      firstRecipient = r;
      break;
    }

  std::u16string subject;
  if (state->nonDelivery) subject = itemText(doc, "FailureReason");
  else
    subject = (state->returnReceipt ? std::u16string(u"受信確認: ") : std::u16string()) +
              doc.GetMailItem(MAIL_SUBJECT_ITEM_NUM);
  // The original date and subject stand in the body; the notice's own header has the current time
  // and a fixed subject.
  const EncodedText body = EncodeBodyText(
      u"Date: " + text::cp932ToUtf16(dateText(*state)) + u"\r\n件名: " + subject, "plain", s);

  std::vector<std::string> lines;
  lines.push_back(senderHeader(*state, "From"));
  lines.push_back(AddressHeader("To", ParseAddressList(text::cp932ToUtf16(firstRecipient)), state->encoding,
                                "undisclosed-recipients"));
  lines.push_back("Date: " + FormatLocalRfcDate(os::now()));
  lines.push_back("Subject: Parvane");
  lines.push_back("MIME-Version: 1.0");
  lines.insert(lines.end(), body.headerLines.begin(), body.headerLines.end());

  // Passing false keeps the notice out of the storage file, so it goes to the SMTP output alone.
  output.BeginMail(recipients, false);
  output.PutHeaderLines(lines);
  output.PutMailLine("");
  output.PutMailLine(body.text);
  output.EndOfData();
  output.EndMail();
}

// ---- Algorithm 4: the mbox separator line ---------------------------------------------------

std::string MailText::MboxFromLine(const MailOfDocument& mail) {
  auto state = prepare(mail);
  std::string address;
  if (!state->nonDelivery) {
    const std::u16string converted = env_.addresses->ConvertAddressList(CleanHeaderText(sender(*state)));
    const std::u16string found = ExtractMailAddress(FormatAddressLines(converted, env_.settings->AdrEdit));
    // Only the first address, as one token, so that readers find the date
    // where they expect it.
    const std::size_t end = found.find_first_of(u" \t\r\n,;>");
    address = text::cp932(std::u16string_view(found).substr(0, end));
    if (!address.empty() && address.front() == '<') address.erase(0, 1);
  }
  // Covers a delivery report, whose address is left empty, as well as a sender that gives no valid
  // address, such as a plain Notes name.
  if (!IsAddrSpec(address)) address = "MAILER-DAEMON";
  // The separator carries the time of writing, not the date of the mail.
  const ZonedTime now = LocalTimeAt(os::now());
  return "From " + address + " " + RfcDayName(DayOfWeek(now.year, now.month, now.day)) + " " +
         RfcMonthName(now.month) + " " + MboxDateText(now);
}

}  // namespace parvane::forwarder
