#include "platform/notesapi/emlimport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sstream>

#include "platform/mailsyntax/addresses.h"
#include "platform/mailsyntax/charsets.h"
#include "platform/mailsyntax/parameters.h"
#include "platform/mailsyntax/transfer.h"
#include "platform/notesapi/composite.h"
#include "platform/notesapi/fixture.h"
#include "platform/notesapi/mime.h"
#include "platform/notesapi/notesapi.h"
#include "platform/notesapi/values.h"
#include "platform/text/lmbcs.h"
#include "platform/text/utf.h"

namespace parvane::notesapi {
namespace {

// The header fields, unfolded; the body after the empty line, or from the
// first line that is no header field when a sender left the empty line out.
struct Message {
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::string> body;
  // The message as MIME text: an mbox "From " line taken off, the empty line
  // before the body put in where it was missing.
  std::string mimeText;
  std::string header(std::string_view name) const {
    for (const auto& [n, v] : headers)
      if (itemNameEquals(n, name)) return v;
    return {};
  }
  // An address field that a sender wrote more than once, as one list.
  std::string addressList(std::string_view name) const {
    std::string out;
    for (const auto& [n, v] : headers)
      if (itemNameEquals(n, name)) out += (out.empty() ? "" : ", ") + v;
    return out;
  }
};

// The length of the field name of a header line ("Name:"), 0 when the line
// is no header field: a name is printable ASCII without blanks or colons.
size_t fieldNameLength(std::string_view line) {
  size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) return 0;
  for (size_t i = 0; i < colon; ++i)
    if (line[i] < 33 || line[i] > 126) return 0;
  return colon;
}

Message parseMessage(std::string_view raw) {
  Message m;
  size_t headersStart = 0, pos = 0;
  bool separated = false;
  while (pos < raw.size()) {
    size_t end = raw.find('\n', pos);
    size_t next = end == std::string_view::npos ? raw.size() : end + 1;
    std::string_view line = raw.substr(pos, next - pos);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty()) {
      separated = true;
      pos = next;
      break;
    }
    if (pos == 0 && line.substr(0, 5) == "From ") {
      headersStart = next;  // the mbox envelope line, no part of the message
    } else if (line[0] == ' ' || line[0] == '\t') {
      // Unfolding takes out the line break alone: the blank or TAB stays.
      if (!m.headers.empty()) m.headers.back().second += line;
    } else if (size_t colon = fieldNameLength(line)) {
      size_t value = line.find_first_not_of(' ', colon + 1);
      m.headers.emplace_back(line.substr(0, colon), value == std::string_view::npos ? "" : line.substr(value));
    } else {
      break;  // no header field: the body begins here
    }
    pos = next;
  }
  const std::string_view body = raw.substr(pos);
  m.mimeText = std::string(raw.substr(headersStart, pos - headersStart)) + (separated ? "" : "\r\n") + std::string(body);
  std::istringstream lines{std::string(body)};
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    m.body.push_back(line);
  }
  return m;
}

// ---- Header texts: encoded words, address lists, the Date.

// One entry of an address field as Notes keeps it: encoded words decoded. A
// display name that holds encoded words is decoded on its own and quoted
// where it needs quotes, so that a comma it decodes to parts no addresses.
std::string decodedEntry(std::string_view entry) {
  if (entry.find("=?") == std::string_view::npos) return std::string(entry);
  const std::u16string wide = text::utf8ToUtf16(entry);
  const mailsyntax::ParsedAddress parsed = mailsyntax::ParseAddress(wide);
  if (parsed.kind != mailsyntax::ParsedAddress::Kind::Mailbox)
    return mailsyntax::DecodeEncodedWords(entry);
  const std::string address = text::utf16ToUtf8(parsed.mailbox.addrSpec);
  std::string name = mailsyntax::DecodeEncodedWords(text::utf16ToUtf8(parsed.mailbox.displayName));
  // A TAB, line break or other control character decoded into a name is
  // shown as a blank.
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  if (name.empty()) return address;
  if (name.find_first_of("()<>[]:;@\\,.\"") == std::string::npos) return name + " <" + address + ">";
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\" <" + address + ">";
}

// The same on one line: a line break left in an entry (a bare CR), or
// decoded into it, would cut it in two where Notes shows it.
std::string decodedAddress(std::string_view entry) {
  std::string line = decodedEntry(entry);
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  return line;
}

// The Date header (RFC 5322, with the obsolete zone names) as a TIMEDATE that
// keeps the sender's zone; nothing for a text that is no date.
std::optional<TIMEDATE> parseMailDate(std::string_view value) {
  std::string text(value);
  if (size_t comma = text.find(','); comma != std::string::npos) text.erase(0, comma + 1);
  for (char& c : text)
    if (c == ':') c = ' ';
  std::istringstream in(text);
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  std::string monthName, zone;
  in >> day >> monthName >> year >> hour >> minute;
  if (!in) return std::nullopt;
  // The seconds are optional: what follows the minutes is a number or the zone.
  std::string next;
  in >> next;
  if (!next.empty() && std::isdigit(static_cast<unsigned char>(next[0]))) {
    second = std::atoi(next.c_str());
    in >> zone;
  } else {
    zone = next;
  }
  static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
  int month = 0;
  for (int m = 0; m < 12; ++m)
    if (itemNameEquals(monthName, kMonths[m])) month = m + 1;
  if (year < 100) year += year < 50 ? 2000 : 1900;  // two-digit years of old mailers
  int zoneMinutes = 0;
  static const std::pair<const char*, int> kZones[] = {{"UT", 0},       {"GMT", 0},      {"Z", 0},
                                                       {"EST", -300},   {"EDT", -240},   {"CST", -360},
                                                       {"CDT", -300},   {"MST", -420},   {"MDT", -360},
                                                       {"PST", -480},   {"PDT", -420}};
  if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-') &&
      std::all_of(zone.begin() + 1, zone.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    int hhmm = std::atoi(zone.c_str() + 1);
    if (hhmm % 100 >= 60) return std::nullopt;
    zoneMinutes = (hhmm / 100 * 60 + hhmm % 100) * (zone[0] == '-' ? -1 : 1);
  } else {
    auto known = std::find_if(std::begin(kZones), std::end(kZones),
                              [&](const auto& z) { return itemNameEquals(zone, z.first); });
    if (known == std::end(kZones)) return std::nullopt;
    zoneMinutes = known->second;
  }
  if (month == 0 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  try {
    return fixture::timeDate(year, month, day, hour, minute, std::min(second, 59), zoneMinutes);
  } catch (const std::exception&) {
    return std::nullopt;  // no such day, e.g. 31 Feb
  }
}

// The text of a plain-text mail, read by its transfer encoding and declared
// charset; nothing for any other. A type nobody can read is text/plain; a
// body sent as an attachment, or that names a file, is that file and no
// text, whatever its type: its name must reach the document.
std::optional<std::vector<std::u16string>> plainText(const Message& m) {
  const std::string contentType = m.header("Content-Type"), disposition = m.header("Content-Disposition");
  const mailsyntax::MediaType media = mailsyntax::ParseMediaType(contentType);
  if (media.type != "text" || media.subtype != "plain") return std::nullopt;
  if (mailsyntax::ParseHeaderParameters(disposition).value == "attachment" ||
      !mailsyntax::AttachmentFileName(contentType, disposition).empty())
    return std::nullopt;
  const mailsyntax::HeaderParameters type = mailsyntax::ParseHeaderParameters(contentType);
  std::string encoding = mailsyntax::ParseHeaderParameters(m.header("Content-Transfer-Encoding")).value;
  std::string bytes;
  for (size_t i = 0; i < m.body.size(); ++i) bytes += (i == 0 ? "" : "\r\n") + m.body[i];
  if (encoding == "base64") {
    bytes = mailsyntax::DecodeBase64(bytes);
  } else if (encoding == "quoted-printable") {
    bytes = mailsyntax::DecodeQuotedPrintable(bytes);
  } else if (!encoding.empty() && encoding != "7bit" && encoding != "8bit" && encoding != "binary") {
    return std::nullopt;
  }
  const std::string charset = type.Get("charset").value_or("");
  std::optional<std::u16string> text;
  if (!charset.empty()) {
    text = mailsyntax::DecodeCharset(charset, bytes);
  } else if (mailsyntax::IsUtf8(bytes)) {
    text = text::utf8ToUtf16(bytes);  // none declared: ASCII, or UTF-8 as mailers send it
  }
  if (!text) return std::nullopt;
  std::vector<std::u16string> lines;
  size_t start = 0;
  for (size_t i = 0; i <= text->size(); ++i) {
    if (i < text->size() && (*text)[i] != u'\n') continue;
    size_t end = i > start && (*text)[i - 1] == u'\r' ? i - 1 : i;
    lines.push_back(text->substr(start, end - start));
    start = i + 1;
  }
  return lines;
}

// The first API call that fails, raised to the end of SaveEmlMemo.
struct Failed {
  STATUS status;
};

void check(STATUS s) {
  if (s != NOERROR) throw Failed{s};
}


void setText(NOTEHANDLE note, const char* item, std::string_view utf8) {
  const std::string l = text::utf8ToLmbcs(utf8).bytes();
  check(NSFItemSetText(note, item, l.data(), static_cast<WORD>(l.size())));
}

void setNames(NOTEHANDLE note, const char* item, const std::vector<std::string>& utf8) {
  if (utf8.empty()) return;
  std::vector<std::string> entries;
  for (const std::string& e : utf8) entries.push_back(text::utf8ToLmbcs(e).bytes());
  const std::string value = encodeTextList(entries);
  check(NSFItemAppend(note, ITEM_SUMMARY | ITEM_NAMES, item, static_cast<WORD>(std::strlen(item)), TYPE_TEXT_LIST,
                      value.data(), static_cast<DWORD>(value.size())));
}

// A part's byte count is a WORD: a longer part takes several items.
void appendMimeParts(NOTEHANDLE note, const std::vector<std::string>& parts) {
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string_view rest = parts[i];
    do {
      std::string_view piece = rest.substr(0, 0xFFFF);
      rest.remove_prefix(piece.size());
      const std::string value = mimePartValue(piece, i == 0 ? MIME_PART_PRIME : MIME_PART_BODY);
      check(NSFItemAppend(note, ITEM_SUMMARY, "Body", 4, TYPE_MIME_PART, value.data(), static_cast<DWORD>(value.size())));
    } while (!rest.empty());
  }
}

void appendRichText(NOTEHANDLE note, const std::vector<std::u16string>& lines) {
  std::string body;
  for (const std::u16string& line : lines) body += text::utf16ToLmbcs(line).bytes() + "\r\n";
  DHANDLE compound = NULLHANDLE;
  check(CompoundTextCreate(note, "Body", &compound));
  const STATUS added = CompoundTextAddText(compound, DEFAULT_STYLE, 0x0A000001, body.data(),
                                           static_cast<DWORD>(body.size()), "\r\n", 0, nullptr);
  if (added != NOERROR) CompoundTextDiscard(compound);
  check(added);
  check(CompoundTextClose(compound, nullptr, nullptr, nullptr, 0));
}

std::vector<std::string> addresses(const std::string& field) {
  std::vector<std::string> entries;
  const std::u16string wide = text::utf8ToUtf16(field);
  for (std::u16string_view e : mailsyntax::SplitAddressList(wide))
    if (!e.empty()) entries.push_back(decodedAddress(text::utf16ToUtf8(e)));
  return entries;
}

// The message with CR LF line ends.
std::string withCrLf(std::string_view text) {
  std::string crlf;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) crlf += '\r';
    crlf += text[i];
  }
  return crlf;
}

}  // namespace

EmlMemo ReadEml(std::string_view mail) {
  const Message m = parseMessage(mail);
  EmlMemo memo;
  memo.from = decodedAddress(m.header("From"));
  memo.sendTo = addresses(m.addressList("To"));
  memo.copyTo = addresses(m.addressList("Cc"));
  memo.subject = mailsyntax::DecodeEncodedWords(m.header("Subject"));
  if (std::string date = m.header("Date"); !date.empty()) {
    memo.posted = parseMailDate(date);
    if (!memo.posted) memo.unreadableDate = date;
  }
  memo.messageId = m.header("Message-ID");
  memo.inReplyTo = m.header("In-Reply-To");
  memo.references = m.header("References");
  for (const auto& [name, value] : m.headers)
    if (itemNameEquals(name, "Received")) memo.received.push_back(value);
  memo.text = plainText(m);
  if (!memo.text) memo.mimeParts = splitMimeMessage(withCrLf(m.mimeText));
  return memo;
}

STATUS SaveEmlMemo(DBHANDLE db, const EmlMemo& memo, NOTEID* id) {
  NOTEHANDLE note = NULLHANDLE;
  if (STATUS s = NSFNoteCreate(db, &note); s != NOERROR) return s;
  try {
    setText(note, "Form", "Memo");
    setText(note, "From", memo.from);
    setNames(note, "SendTo", memo.sendTo);
    setNames(note, "CopyTo", memo.copyTo);
    setText(note, "Subject", memo.subject);
    if (memo.posted) check(NSFItemSetTime(note, "PostedDate", &*memo.posted));
    if (!memo.messageId.empty()) setText(note, "$MessageID", memo.messageId);
    if (!memo.inReplyTo.empty()) setText(note, "In_Reply_To", memo.inReplyTo);
    if (!memo.references.empty()) setText(note, "References", memo.references);
    for (const std::string& received : memo.received) {
      const std::string l = text::utf8ToLmbcs(received).bytes();
      check(NSFItemAppend(note, ITEM_SUMMARY, "Received", 8, TYPE_TEXT, l.data(), static_cast<DWORD>(l.size())));
    }
    appendMimeParts(note, memo.mimeParts);
    TIMEDATE now{};
    OSCurrentTIMEDATE(&now);
    check(NSFItemSetTime(note, "DeliveredDate", &now));
    if (memo.text) appendRichText(note, *memo.text);
    check(NSFNoteUpdate(note, 0));
  } catch (const Failed& failed) {
    NSFNoteClose(note);
    return failed.status;
  }
  NSFNoteGetInfo(note, _NOTE_ID, id);
  NSFNoteClose(note);
  return NOERROR;
}

}  // namespace parvane::notesapi
