/*
 * Turns a mail file into a Notes document and, as the settings ask, signs, saves and sends it.
 * L_SendMail reads the bytes, and MailFileContent parses them and works out in its constructor
 * what the document needs: converted addresses, body pieces and the leaves to attach. SendMode
 * then copies these results into items and writes the rich text through a temporary work folder.
 * One unknown address in From, To, Cc or Bcc changes how the address items of the whole mail are
 * filled. The mail file is deleted last, once the document was sent or saved and the size check
 * did not refuse it.
 */
#include "forwarder/sendmode.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>
#include <utility>

#include "forwarder/mailtext.h"
#include "mailtext/qelcommon.h"
#include "notes/conversions.h"
#include "notes/database.h"
#include "notes/errors.h"
#include "notes/note.h"
#include "notes/richtext.h"
#include "platform/classlib/datetime.h"
#include "platform/classlib/exception.h"
#include "platform/classlib/stream.h"
#include "platform/notesapi/notesapi.h"
#include "platform/os/paths.h"
#include "platform/os/tempfiles.h"
#include "platform/text/cp932.h"
#include "platform/text/utf.h"
#include "widestr/charset.h"
#include "widestr/text.h"
#include "widestr/unistrings.h"

namespace parvane::forwarder {

namespace {

using text::cp932;

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string trim(std::u16string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && isBlank(s[b])) ++b;
  while (e > b && isBlank(s[e - 1])) --e;
  return std::u16string(s.substr(b, e - b));
}

char16_t asciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// Folds a to z alone, so letters outside ASCII, full-width ones included, must match exactly.
bool equalsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (asciiUpper(a[i]) != asciiUpper(b[i])) return false;
  return true;
}

std::u16string join(const std::vector<std::u16string>& parts, std::u16string_view separator) {
  std::u16string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// Eight digits and the terminator fill the buffer exactly; a 32-bit value cannot need more.
std::string hex8(DWORD v) {
  char buffer[9];
  std::snprintf(buffer, sizeof buffer, "%08X", static_cast<unsigned>(v));
  return buffer;
}

void setList(notes::TNotesDocument& doc, std::string_view item, const std::vector<std::u16string>& values) {
  widestr::TUniStringList list;
  for (const auto& v : values) list.Add(v);
  doc.GetItem(item).SetValues(&list);
}

std::string cp932Lines(const std::vector<std::u16string>& lines) { return text::utf16ToCp932(join(lines, u"\r\n")); }

}  // namespace

// ---- Addresses ----------------------------------------------------------------------------

std::u16string StripAddressComment(std::u16string_view value) {
  // Doubled quotes go first, so that an empty pair is not taken for a display name. Then one
  // quoted name, one comment and the brackets are peeled off in that order: "A B" (C) <d@e>
  // becomes (C) <d@e>, then <d@e>, then d@e. A quote, parenthesis or bracket without its partner
  // is left in the text.
  std::u16string s;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == u'"' && i + 1 < value.size() && value[i + 1] == u'"') {
      ++i;
      continue;
    }
    s += value[i];
  }
  // A quoted display name goes; a quoted local part ("a b"@host) stays.
  if (std::size_t open = s.find(u'"'); open != std::u16string::npos) {
    std::size_t close = s.find(u'"', open + 1);
    if (close != std::u16string::npos && (close + 1 >= s.size() || s[close + 1] != u'@'))
      s = trim(s.substr(0, open) + s.substr(close + 1));
  }
  if (std::size_t open = s.find(u'('); open != std::u16string::npos) {
    std::size_t close = s.find(u')', open + 1);
    if (close != std::u16string::npos) s = trim(s.substr(0, open) + s.substr(close + 1));
  }
  if (std::size_t open = s.find(u'<'); open != std::u16string::npos) {
    std::size_t close = s.find(u'>', open + 1);
    if (close != std::u16string::npos) return trim(s.substr(open + 1, close - open - 1));
  }
  return trim(s);
}

// A quote or a comment opens only when it closes later in the list, so a
// stray '"' or '(' does not swallow the addresses after it.
std::vector<std::u16string> CutAddressList(std::u16string_view list) {
  // Empty entries are kept, because the converters below join their results again and must keep
  // the positions. For example, "A, B" <c@d>; e@f, gives three entries: the first with its quoted
  // comma, then e@f, then an empty one. An empty list gives one empty entry.
  std::vector<std::u16string> entries;
  std::u16string current;
  bool quoted = false;
  int comment = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const char16_t c = list[i];
    if (quoted) {
      // Inside quotes a backslash takes the next character along unread, so an escaped quote does
      // not end the quoted part.
      if (c == u'\\' && i + 1 < list.size()) {
        current += c;
        current += list[++i];
        continue;
      }
      if (c == u'"') quoted = false;
    } else if (c == u'"') {
      quoted = list.find(u'"', i + 1) != std::u16string_view::npos;
    } else if (c == u'(') {
      if (list.find(u')', i + 1) != std::u16string_view::npos) ++comment;
    } else if (c == u')' && comment > 0) {
      --comment;
    } else if ((c == u',' || c == u';') && comment == 0) {
      entries.push_back(trim(current));
      current.clear();
      continue;
    }
    current += c;
  }
  entries.push_back(trim(current));
  return entries;
}

// The same cut without the empty entries, for item values and checks where position does not
// matter: a@b,,c@d gives two tokens.
std::vector<std::u16string> AddressTokens(std::u16string_view list) {
  std::vector<std::u16string> tokens;
  for (auto& entry : CutAddressList(list))
    if (!entry.empty()) tokens.push_back(std::move(entry));
  return tokens;
}

// Expects an address already stripped by StripAddressComment; the stored side is stripped here, so
// both compare in the same bare form. The scan moves the table's own cursor and leaves it on the
// matching row, so a caller must not count on the cursor position.
std::optional<std::u16string> InetAddressBook::NotesNameOf(std::u16string_view bareAddress) {
  if (bareAddress.empty()) return std::nullopt;
  // The fields are looked up once and read the row the cursor stands on, so each step back gives
  // them new values.
  classlib::TField* adrs = adrs_.FieldByName("ADRS");
  classlib::TField* inetAdrs = adrs_.FieldByName("INETADRS");
  // Later rows are the newer conversions: they win.
  adrs_.Last();
  while (!adrs_.Bof() && adrs_.RecordCount() > 0) {
    const std::u16string stored = StripAddressComment(text::cp932ToUtf16(inetAdrs->AsString()));
    if (equalsIgnoringAsciiCase(stored, bareAddress)) return text::cp932ToUtf16(adrs->AsString());
    adrs_.Prior();
  }
  return std::nullopt;
}

// An entry without a match stays as written, display name included. If the table maps a@b to N,
// then "X" <a@b>,,c@d becomes N,,c@d.
std::u16string InetAddressBook::InetToNotesNames(std::u16string_view list) {
  if (list.empty()) return {};
  std::vector<std::u16string> out;
  for (const auto& entry : CutAddressList(list)) {
    if (entry.empty()) {
      out.emplace_back();
      continue;
    }
    std::optional<std::u16string> name = NotesNameOf(StripAddressComment(entry));
    out.push_back(name ? *name : entry);
  }
  return join(out, u",");
}

// Tells known from unknown addresses instead of translating them: a match gives its bare Internet
// address, not the Notes name, and anything else gives a dot. With a@b known, "X" <a@b>,,c@d
// becomes a@b,,. and the constructor of MailFileContent takes the dot as the sign of an external
// address.
std::u16string InetAddressBook::InetToNotesNamesOrDot(std::u16string_view list) {
  if (list.empty()) return {};
  std::vector<std::u16string> out;
  for (const auto& entry : CutAddressList(list)) {
    if (entry.empty()) {
      out.emplace_back();
      continue;
    }
    const std::u16string bare = StripAddressComment(entry);
    out.push_back(NotesNameOf(bare) ? bare : std::u16string(u"."));
  }
  return join(out, u",");
}

// Joins the file and note halves of the originator ID and the current time, each as two
// hexadecimal words with Innards[1] first. The fixed LocalDomain ending is what the second search
// in findAnswered looks for, so the two must change together. The text is plain ASCII, which makes
// the widening by character correct.
std::u16string MakeLocalMessageId(const ORIGINATORID& oid, const TIMEDATE& now) {
  const std::string id = "<OF" + hex8(oid.File.Innards[1]) + "." + hex8(oid.File.Innards[0]) + "-ON" +
                         hex8(oid.Note.Innards[1]) + "." + hex8(oid.Note.Innards[0]) + "-" + hex8(now.Innards[1]) +
                         "." + hex8(now.Innards[0]) + "@LocalDomain>";
  return std::u16string(id.begin(), id.end());
}

// ---- Body ----------------------------------------------------------------------------------

// Each line is cut at the first part (by number) whose marker it holds; the
// text on either side is cut again the same way. The pieces are worked off a
// stack of ranges, so a line full of markers needs no deeper call stack, and
// every marker of the line is found once up front, so a range asks each part
// with a binary search instead of searching the text again.
std::vector<BodyPiece> PlaceInlinePictures(const std::vector<std::u16string>& lines,
                                           const std::vector<std::u16string>& leafFileNames,
                                           std::set<int>& embedded) {
  // Names and lines are both upper-cased, so a marker matches in any case. The offsets found in
  // the upper-cased line also cut the original line, which requires that upper-casing keeps the
  // length. If leaf 2 is named a.gif, the line x>A.GIF<y gives the text x, picture 2, the text y
  // and a paragraph; the marker itself disappears.
  std::vector<std::pair<int, std::u16string>> markers;
  for (std::size_t n = 0; n < leafFileNames.size(); ++n)
    if (!leafFileNames[n].empty())
      markers.emplace_back(static_cast<int>(n), widestr::WideTextUpper(u">" + leafFileNames[n] + u"<"));

  struct Occurrences {
    int part;
    std::size_t length;
    std::vector<std::size_t> starts;  // ascending
  };
  struct Range {
    std::size_t begin, end;
    int picture;  // >= 0: the picture of that part, no text
  };
  std::vector<BodyPiece> pieces;
  for (const std::u16string& line : lines) {
    const std::u16string upper = widestr::WideTextUpper(line);
    std::vector<Occurrences> present;
    for (const auto& [part, marker] : markers) {
      std::vector<std::size_t> starts;
      // The search moves on by one character, so overlapping finds are recorded too; whether one
      // fits is decided later for each range.
      for (std::size_t at = upper.find(marker); at != std::u16string::npos; at = upper.find(marker, at + 1))
        starts.push_back(at);
      if (!starts.empty()) present.push_back({part, marker.size(), std::move(starts)});
    }
    if (present.empty()) {
      pieces.push_back({BodyPiece::Kind::Lines, line, -1});
      pieces.push_back({BodyPiece::Kind::Paragraph, {}, -1});
      continue;
    }
    // The first part, by number, with a marker inside [begin, end), and where.
    auto firstMarker = [&](std::size_t begin, std::size_t end, std::size_t& at) -> const Occurrences* {
      for (const Occurrences& o : present) {
        // The starts ascend and share one length, so when the first start at or after begin runs
        // past the end, the later ones do as well and a single test is enough.
        auto it = std::lower_bound(o.starts.begin(), o.starts.end(), begin);
        if (it != o.starts.end() && *it + o.length <= end) {
          at = *it;
          return &o;
        }
      }
      return nullptr;
    };
    std::vector<Range> stack{{0, line.size(), -1}};
    while (!stack.empty()) {
      const Range r = stack.back();
      stack.pop_back();
      if (r.picture >= 0) {
        pieces.push_back({BodyPiece::Kind::Picture, {}, r.picture});
        // The constructor reads this set to keep pictures shown in the body out of the
        // attachments.
        embedded.insert(r.picture);
        continue;
      }
      std::size_t at = 0;
      const Occurrences* found = firstMarker(r.begin, r.end, at);
      if (found == nullptr) {
        pieces.push_back({BodyPiece::Kind::Text, line.substr(r.begin, r.end - r.begin), -1});
        continue;
      }
      const std::size_t after = at + found->length;
      // Pushed in reverse, because the stack hands back the last range first: the text on the
      // left, then the picture, then the rest. Empty sides are not pushed, so no empty text piece
      // arises and every range left is shorter than the one it came from.
      if (after < r.end) stack.push_back({after, r.end, -1});
      stack.push_back({0, 0, found->part});
      if (at > r.begin) stack.push_back({r.begin, at, -1});
    }
    pieces.push_back({BodyPiece::Kind::Paragraph, {}, -1});
  }
  return pieces;
}

// Accepts one to three digits up to 255 and answers 10 for everything else: "12" gives 12, while
// "300", "1.5" and a blank text give 10. The length limit comes before the loop, so the value
// cannot pass 999 and cannot overflow.
int SendMailFontSize(std::string_view text) {
  std::string_view s = text;
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  if (s.empty() || s.size() > 3) return 10;
  int value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 10;
    value = value * 10 + (c - '0');
  }
  return value <= 255 ? value : 10;
}

// ---- The mail file ------------------------------------------------------------------------

std::vector<bool> BodyRenderings(mailtext::TMIMEPart& root) {
  // Gives one flag per leaf, depth first, and the constructor reads it by leaf number, so this
  // walk must visit leaves in the order LeafByIndex counts them. The flag is inherited: an HTML
  // leaf in a multipart/related inside a multipart/alternative still counts as another form of the
  // text.
  std::vector<bool> renderings;
  auto walk = [&renderings](auto& self, mailtext::TMIMEPart& part, bool inAlternative) -> void {
    if (part.Children.empty()) {
      renderings.push_back(inAlternative && part.MainType == "text" &&
                           (part.SubType == "plain" || part.SubType == "html"));
      return;
    }
    const bool alternative = part.MainType == "multipart" && part.SubType == "alternative";
    for (auto& child : part.Children) self(self, *child, inAlternative || alternative);
  };
  walk(walk, root, false);
  return renderings;
}

// Asked about leaf 0 when it has no name, to tell a mail that is nothing but a picture or a PDF
// from one that starts with its text.
bool IsMediaPart(const mailtext::TMIMEPart& part) {
  for (std::string_view type : {"application", "image", "audio", "video", "message"})
    if (part.MainType == type) return true;
  return false;
}

std::u16string GeneratedPartName(int number, const mailtext::TMIMEPart& part) {
  struct Extension {
    std::string_view type, extension;
  };
  static constexpr Extension kExtensions[] = {
      {"message/rfc822", ".eml"}, {"application/pdf", ".pdf"}, {"text/plain", ".txt"}, {"text/html", ".html"},
      {"image/jpeg", ".jpg"},     {"image/png", ".png"},       {"image/gif", ".gif"},  {"text/calendar", ".ics"},
  };
  // Compared exactly, in lower case. Leaf 3 of type application/pdf becomes ATT00003.pdf, and a
  // type outside the table gets .bin.
  const std::string type = part.MainType + "/" + part.SubType;
  std::string_view extension = ".bin";
  for (const Extension& e : kExtensions)
    if (e.type == type) extension = e.extension;
  char name[32];
  // The extension is a string_view, which promises no terminator, so its length is passed as the
  // precision.
  std::snprintf(name, sizeof name, "ATT%05d%.*s", number, static_cast<int>(extension.size()), extension.data());
  return text::cp932ToUtf16(name);
}

// A mail program writes a mail file as the mail's bytes. A file that begins
// with a byte-order mark was saved as text by an editor (in UTF-16 or UTF-8):
// its lines are parsed in their system code page form, the form the same
// mail has without the mark. A file without a mark is parsed as it is, even
// when its bytes read as UTF-8: an ordinary mail with 8-bit UTF-8 parts
// labels them so, and their characters outside the code page must stay.
void MailFileContent::decode(std::string_view bytes) {
  if (!widestr::MarkedCharSet(bytes)) {
    const std::vector<std::string> lines = mailtext::TMIMEx::SplitLines(bytes);
    mime_.DecodeBytes(lines);
    lineCount_ = lines.size();
    return;
  }
  classlib::TMemoryStream stream;
  stream.WriteBuffer(bytes);
  // Back to the start, since writing left the position at the end and the load would find nothing
  // there.
  stream.SetPosition(0);
  widestr::TUniStringList lines;
  lines.LoadFromStream(stream);
  mime_.Decode(lines);
  lineCount_ = static_cast<std::size_t>(lines.Count());
  takeUtf8Texts(lines);
}

// In a file saved as text, a part labelled UTF-8 holds characters like the
// rest; its code page form, read as UTF-8, would garble them. Such leaves
// take their text from a parse of the UTF-8 form of the same lines.
void MailFileContent::takeUtf8Texts(const widestr::TUniStringList& lines) {
  std::vector<std::string> utf8;
  utf8.reserve(static_cast<std::size_t>(lines.Count()));
  for (int i = 0; i < lines.Count(); ++i) utf8.push_back(text::utf16ToUtf8(lines.Get(i)));
  mailtext::TMIMEx asUtf8;
  asUtf8.DecodeBytes(utf8);
  mailtext::TMIMEPart& root = mime_.Root();
  mailtext::TMIMEPart& other = asUtf8.Root();
  const int count = root.LeafCount();
  // Leaves are paired by number. If the two parses disagree on the count, the pairs would mix
  // texts of different parts, so the code page texts stay as they are.
  if (other.LeafCount() != count) return;
  for (int n = 0; n < count; ++n) {
    mailtext::TMIMEPart* leaf = root.LeafByIndex(n);
    const mailtext::TMIMEPart* same = other.LeafByIndex(n);
    if (leaf != nullptr && same != nullptr && leaf->Charset == "utf-8" && same->Charset == "utf-8")
      leaf->Body().Assign(same->Body());
  }
}

MailFileContent::MailFileContent(std::string_view bytes, InetAddressBook& book) {
  decode(bytes);
  // Each line counts two more for its line end. L_SendMail later holds the finished document's
  // size against this sum.
  for (int i = 0; i < mime_.Lines().Count(); ++i) textLength_ += mime_.Lines().Get(i).size() + 2;

  mailtext::TMIMEPart& root = mime_.Root();
  for (int n = 0, count = root.LeafCount(); n < count; ++n) {
    mailtext::TMIMEPart* leaf = root.LeafByIndex(n);
    if (leaf == nullptr) break;
    leaves_.push_back(leaf);
    // An unnamed leaf adds an empty name, so that a position in this list is also the leaf number
    // used by the body pieces, the embedded set and the attachment list.
    leafNames_.push_back(leaf->FileName());
  }
  std::vector<std::u16string> bodyLines;
  if (!leaves_.empty()) {
    const widestr::TUniStringList& body = leaves_.front()->Body();
    for (int i = 0; i < body.Count(); ++i) bodyLines.push_back(body.Get(i));
  }
  if (!bodyLines.empty()) firstBodyLine_ = bodyLines.front();

  inReplyTo_ = trim(Header("In-Reply-To"));
  for (const char* name : {"X-Confirm-Reading-To", "Disposition-Notification-To", "Return-Receipt-To"})
    if (!Header(name).empty()) returnReceipt_ = true;

  // The four headers are checked together before any is converted, as a single dot decides for all
  // of them. From counts too: a sender missing from the table makes the mail external even when
  // every recipient is known.
  const std::u16string from = Header("From"), to = Header("To"), cc = Header("Cc"), bcc = Header("Bcc");
  for (const std::u16string* header : {&from, &to, &cc, &bcc}) {
    for (auto& token : AddressTokens(book.InetToNotesNamesOrDot(*header))) {
      if (token == u".") external_ = true;
      checkedTokens_.push_back(std::move(token));
    }
  }
  // Must run after the loop above, because it reads the final external_. An external mail keeps
  // its header texts unchanged; otherwise known addresses become Notes names.
  auto converted = [&](const std::u16string& header) { return external_ ? header : book.InetToNotesNames(header); };
  to_ = converted(to);
  cc_ = converted(cc);
  bcc_ = converted(bcc);

  // The sender's list keeps its bare address even in an external mail; the masking below is for
  // the recipient lists. With a@b known and c@d not, To gives two dots, whereas two known
  // addresses stay as they are.
  inetFrom_ = AddressTokens(book.InetToNotesNamesOrDot(from));
  auto inetTokens = [&](const std::u16string& header) {
    std::vector<std::u16string> tokens = AddressTokens(book.InetToNotesNamesOrDot(header));
    // With an external address the router takes the list as it stands; the
    // Internet items only say that they hold none of their own.
    if (external_)
      for (auto& t : tokens)
        if (t.find(u'@') != std::u16string::npos) t = u".";
    return tokens;
  };
  inetSendTo_ = inetTokens(to);
  inetCopyTo_ = inetTokens(cc);
  inetBlindCopyTo_ = inetTokens(bcc);

  subject_ = Header("Subject");
  // Each such character is replaced by one space, which keeps the subject a single line of the
  // same length.
  for (char16_t& c : subject_)
    if (c == u'\r' || c == u'\n' || c == u'\0') c = u' ';

  std::set<int> embedded;
  body_ = PlaceInlinePictures(bodyLines, leafNames_, embedded);
  const std::vector<bool> renderings = BodyRenderings(root);
  for (int n = 0; n < LeafCount(); ++n) {
    const auto at = static_cast<std::size_t>(n);
    if (!leafNames_[at].empty()) {
      // A named leaf is either shown in the body or attached, not both. This includes leaf 0: if
      // it has a name and no marker refers to it, it is attached although its lines also form the
      // body.
      if (!embedded.contains(n)) attachedParts_.push_back(n);
    } else if (!renderings[at] && (n > 0 ? leaves_[at]->MainType != "multipart" : IsMediaPart(*leaves_[at]))) {
      // A part without a name (a PDF, a forwarded message) is content all
      // the same: it goes into the document under a name made for it. The
      // first leaf is the text, unless it is plainly something else.
      const std::u16string name = GeneratedPartName(n, *leaves_[at]);
      // Set on the leaf itself, because writeBody later saves that leaf. The separate map records
      // which names were made up, so that writeBody can log them.
      leaves_[at]->Name = name;
      generatedNames_.emplace(n, name);
      attachedParts_.push_back(n);
    }
  }
}

std::u16string MailFileContent::Header(std::string_view name) { return mime_.Root().GetHeader(name); }

// ---- Work folder ----------------------------------------------------------------------------

SendWorkFolder::SendWorkFolder(RunLog& log, const std::string& programFolder) : log_(log) {
  try {
    folder_ = std::make_unique<WorkFolder>(programFolder);
  } catch (const std::exception& e) {
    throw classlib::EInOutError(cp932(u"作業フォルダを作成できません: ") + text::utf8ToCp932(e.what()));
  }
}

SendWorkFolder::~SendWorkFolder() {
  // The path is copied first, as the folder object is gone when the check needs it. A folder that
  // remains, or that cannot be checked, is logged and not thrown, since this destructor may run
  // while another exception is on its way.
  const std::string path = folder_->Path();
  folder_.reset();
  std::error_code error;
  if (std::filesystem::exists(path, error) || error)
    log_.Log(kSendModeEvent, cp932(u"作業フォルダを削除できません: ") + text::utf8ToCp932(path));
}

std::vector<std::string> SendWorkFolder::SaveLeaf(mailtext::TMIMEPart& leaf, int number, ui::UiServices& ui) {
  // Each leaf gets a folder named after its number, so two parts with the same file name do not
  // overwrite each other and the listing below finds the files of this leaf alone.
  const std::string folder = os::joinPath(Path(), std::to_string(number));
  std::error_code error;
  std::filesystem::create_directory(folder, error);
  if (error)
    throw classlib::EInOutError(cp932(u"作業フォルダを作成できません: ") + text::utf8ToCp932(folder));
  leaf.SaveFile(text::utf8ToCp932(folder) + "/", ui);
  // The file that was written, whatever name the part's own name was made
  // into on the way (and every block of a uuencoded part).
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  // Directory order is unspecified; sorting gives the attachments a stable order.
  std::sort(files.begin(), files.end());
  return files;
}

// ---- The send mode ---------------------------------------------------------------------------

SendMode::SendMode(SendModeEnvironment environment) : env_(std::move(environment)) {}

void SendMode::log(std::string_view event, std::string_view detail) { env_.log->Log(event, detail); }

std::unique_ptr<notes::TNotesDocument> SendMode::findAnswered(const std::u16string& inReplyTo) {
  if (inReplyTo.empty()) return nullptr;
  auto found = env_.mailDb->FindDocument("$MessageID = " + notes::FormulaQuote(text::utf16ToCp932(inReplyTo)));
  if (found) return found;
  // A document sent from here keeps "@LocalDomain" in its identifier; the
  // mail that went out carried the real domain instead.
  const std::size_t at = inReplyTo.find(u'@');
  if (at == std::u16string::npos) return nullptr;
  // The part up to and including the @ is kept and the domain replaced: <x@y> is looked up as
  // <x@LocalDomain>. An identifier without an @ has nothing to replace and counts as not found.
  return env_.mailDb->FindDocument(
      "$MessageID = " + notes::FormulaQuote(text::utf16ToCp932(inReplyTo.substr(0, at + 1)) + "LocalDomain>"));
}

std::unique_ptr<notes::TNotesDocument> SendMode::newDocument(const std::u16string& inReplyTo) {
  std::unique_ptr<notes::TNotesDocument> doc;
  // The answered document is closed at the end of this branch, so everything the reply takes from
  // it is copied here. Without a match, an In-Reply-To header still leads to an ordinary memo.
  if (auto answered = findAnswered(inReplyTo)) {
    doc = notes::TNotesDocument::CreateReply(env_.mailDb, *answered);
    doc->UnicodeItems = true;
    doc->GetItem("In_Reply_To").SetText(answered->GetItem("$MessageID").GetText());
    doc->GetItem("InheritedAltFrom").SetText(answered->GetMailItem(MAIL_FROM_ITEM_NUM));
    doc->GetItem("InheritedFromDomain").SetText(u"");
    doc->GetItem("InheritedReplyTo").SetText(answered->GetItem("ReplyTo").GetText());
    doc->SetMailItem(MAIL_FORM_ITEM_NUM, u"Reply");
  } else {
    doc = notes::TNotesDocument::CreateNew(env_.mailDb);
    doc->UnicodeItems = true;
    doc->SetMailItem(MAIL_FORM_ITEM_NUM, u"Memo");
  }
  return doc;
}

void SendMode::setAddresses(notes::TNotesDocument& doc, MailFileContent& mail) {
  doc.SetMailItem(MAIL_FROM_ITEM_NUM, text::cp932ToUtf16(notes::TNotesDatabase::UserName()));
  // Read back from the item just written, so AltFrom and Principal follow what the document holds
  // as its sender.
  const std::vector<std::u16string> from = AddressTokens(doc.GetMailItem(MAIL_FROM_ITEM_NUM));
  setList(doc, "AltFrom", from);
  setList(doc, "Principal", from);

  std::vector<std::u16string> recipients;
  auto addressItem = [&](const std::u16string& converted, std::string_view item) {
    // An absent or empty header writes no item and adds nothing to Recipients. The tokens are
    // collected in the order To, Cc, Bcc, and an address named twice appears twice.
    if (converted.empty()) return;
    const std::vector<std::u16string> tokens = AddressTokens(converted);
    setList(doc, item, tokens);
    recipients.insert(recipients.end(), tokens.begin(), tokens.end());
  };
  log("To", text::utf16ToCp932(mail.ConvertedTo()));
  addressItem(mail.ConvertedTo(), "SendTo");
  log("Cc", text::utf16ToCp932(mail.ConvertedCc()));
  addressItem(mail.ConvertedCc(), "CopyTo");
  addressItem(mail.ConvertedBcc(), "BlindCopyTo");
  setList(doc, "Recipients", recipients);
}

void SendMode::writeBody(notes::TNotesDocument& doc, MailFileContent& mail) {
  // Declared before the rich text so that it is destroyed after it; the files must exist until
  // Update at the end has read them.
  SendWorkFolder work(*env_.log, env_.programFolder);
  auto rt = notes::TNotesRichTextItem::CreateNew(&doc, "Body");
  if (!env_.settings->SendMailFont.empty()) rt->FontName = env_.settings->SendMailFont;
  if (!env_.settings->SendMailFontSize.empty()) rt->FontSize = SendMailFontSize(env_.settings->SendMailFontSize);
  rt->SetAlignment(1);
  rt->Clear();

  // Remembers the files written for each leaf, so a picture that the text names twice is saved
  // once and placed twice.
  std::map<int, std::vector<std::string>> saved;
  for (const BodyPiece& piece : mail.Body()) {
    switch (piece.kind) {
      case BodyPiece::Kind::Lines:
        rt->AddLines(piece.text);
        break;
      case BodyPiece::Kind::Text:
        rt->AddWideText(piece.text);
        break;
      case BodyPiece::Kind::Paragraph:
        rt->NewParagraph();
        break;
      case BodyPiece::Kind::Picture: {
        auto it = saved.find(piece.part);
        if (it == saved.end())
          it = saved.emplace(piece.part, work.SaveLeaf(mail.Leaf(piece.part), piece.part, *env_.ui)).first;
        for (const std::string& path : it->second) rt->AddAttachment(path, true);
        break;
      }
    }
  }
  for (int part : mail.AttachedParts()) {
    if (auto generated = mail.GeneratedNames().find(part); generated != mail.GeneratedNames().end())
      log(kSendModeEvent, cp932(u"ファイル名のないMIMEパート(") + std::to_string(part) + ", " +
                              mail.Leaf(part).MainType + "/" + mail.Leaf(part).SubType +
                              cp932(u")を次の名前で添付: ") + text::utf16ToCp932(generated->second));
    for (const std::string& path : work.SaveLeaf(mail.Leaf(part), part, *env_.ui)) {
      log("Rt.Attach", text::utf8ToCp932(path));
      rt->AddAttachment(path, true);
      rt->NewParagraph();
    }
  }
  // The attached files are read here, while the work folder still holds them.
  rt->Update();
}

SendResult SendMode::L_SendMail(const std::string& mailFile) {
  const settings::ParvaneSettings& s = *env_.settings;
  SendResult result;
  log(kSendModeEvent, text::utf8ToCp932(mailFile));
  // The resolved path opens the file here and deletes it at the end, while messages show the name
  // as it was given.
  const std::string path = os::resolvePath(mailFile);
  std::string bytes;
  {
    // Binary mode keeps the bytes exact for the byte-order mark test, and the block closes the
    // file before it is deleted.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw classlib::EFOpenError(cp932(u"メールファイルを開けません: ") + text::utf8ToCp932(mailFile));
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) throw classlib::EReadError(cp932(u"メールファイルを読めません: ") + text::utf8ToCp932(mailFile));
  }
  InetAddressBook book(*env_.adrs);
  MailFileContent mail(bytes, book);
  log(cp932(u"ヘッダ取得"), "OK");
  if (mail.FirstBodyLine()) log("Bodies.Strings[0]", text::utf16ToCp932(*mail.FirstBodyLine()));

  std::unique_ptr<notes::TNotesDocument> doc = newDocument(mail.InReplyTo());
  doc->GetItem("$AltNameLanguageTags").SetText(u"");
  doc->GetItem("$KeepPrivate").SetText(u"");
  doc->GetItem("$Mailer").SetText(s.Mailer.empty() ? u"Parvane Ver " + text::cp932ToUtf16(kParvaneVersion)
                                                   : text::cp932ToUtf16(s.Mailer));
  // AltFrom is emptied here and gets its value later in setAddresses, so this loop has to stay
  // ahead of that call.
  for (const char* item : {"$StorageBcc", "$StorageCc", "$StorageTo", "AltCopyTo", "AltFrom", "InheritedFrom",
                           "InheritedSendTo", "origStat", "Query_String"})
    doc->GetItem(item).SetText(u"");
  if (mail.ReturnReceipt()) doc->GetItem("ReturnReceipt").SetText(u"1");

  log(cp932(u"ヘッダセット"), "OK");
  doc->ComputeWithForm(false);
  doc->ReadItemNames();

  log(cp932(u"外部アドレスの有無チェック"),
      std::string(mail.External() ? "-1" : "0") + ", " + cp932Lines(mail.CheckedTokens()));
  setAddresses(*doc, mail);

  log("Subject", text::utf16ToCp932(mail.Subject()));
  doc->SetMailItem(MAIL_SUBJECT_ITEM_NUM, mail.Subject());

  writeBody(*doc, mail);

  // The second run of the form, now with addresses, subject and body in place. This method does
  // not compute the form again, so the items set from here on keep the values given to them.
  doc->ComputeWithForm(false);
  std::u16string logo;
  // The logo is optional: if the profile cannot be read, the item is written empty and the mail
  // still goes on.
  try {
    logo = notes::TNotesDocument::CreateProfile(env_.mailDb, "CalendarProfile")->GetItem("DefaultLogo").GetText();
  } catch (const std::exception&) {
    logo.clear();
  }
  doc->GetItem("Logo").SetText(logo);
  doc->GetItem("Classification").SetText(u"");

  if (!mail.Header("To").empty()) setList(*doc, "EnterSendTo", AddressTokens(mail.ConvertedTo()));
  if (!mail.Header("Cc").empty()) setList(*doc, "EnterCopyTo", AddressTokens(mail.ConvertedCc()));
  if (!mail.Header("Bcc").empty()) setList(*doc, "EnterBlindCopyTo", AddressTokens(mail.ConvertedBcc()));

  setList(*doc, "INetFrom", mail.InetFrom());
  setList(*doc, "InetSendTo", mail.InetSendTo());
  setList(*doc, "InetCopyTo", mail.InetCopyTo());
  setList(*doc, "InetBlindCopyTo", mail.InetBlindCopyTo());
  doc->GetItem("SetClassification").SetText(u"");

  if (s.Send) doc->GetItem("PostedDate").SetAsDateTime(classlib::Now());

  // A new note has no originator ID until it is stored; the one made here
  // is the one it is stored under, so the identifier names the document.
  ORIGINATORID oid{};
  NSFNoteGetInfo(doc->Handle(), _NOTE_OID, &oid);
  if (oid.File.Innards[0] == 0 && oid.File.Innards[1] == 0 && oid.Note.Innards[0] == 0 && oid.Note.Innards[1] == 0) {
    notes::CheckNotesStatus(NSFDbGenerateOID(env_.mailDb->Handle(), &oid));
    NSFNoteSetInfo(doc->Handle(), _NOTE_OID, &oid);
  }
  TIMEDATE now{};
  OSCurrentTIMEDATE(&now);
  doc->GetItem("$MessageID").SetText(MakeLocalMessageId(oid, now));

  // Signing follows the last item change, since a later change would not be covered by the
  // signature, and precedes Update and Send, so both work on the signed document.
  if (s.Signed) doc->Sign();
  if (s.SaveSendMail) {
    doc->Update();
    result.saved = true;
    if (s.ReadSendMail) doc->SetRead(true);
  }

  if (s.Send) {
    const long long length = static_cast<long long>(mail.TextLength());
    const long long count = static_cast<long long>(mail.LineCount());
    const int docLength = doc->GetDocLength();
    // Refuses a document far smaller than its mail. With 10000 characters in 200 lines the limit
    // is 10000 / 2 - 200 = 4800: a size of 4799 is refused and 4800 is sent. Many very short lines
    // can make the limit negative, which lets the mail pass; the signed types are needed for that.
    if (docLength < length / 2 - count) {
      result.sizeRefused = true;
      log(kSendModeEvent, "size,SendDoc.Size=" + std::to_string(docLength) +
                              ",Length(LL.Text)=" + std::to_string(length) + ",LL.Count=" + std::to_string(count));
    } else {
      doc->Send(false);
      result.sent = true;
    }
  }
  doc.reset();

  // A mail the size check refused was not sent, whatever was saved: its file
  // is the only full copy of what the person meant to send, so it stays and
  // the run reports it.
  if (result.sizeRefused || (!result.sent && !result.saved)) {
    // Without a size refusal, this point is reached when the mail was neither sent nor saved, so
    // the settings are the cause named.
    const std::u16string why = !result.sizeRefused ? u"送信も保存もしない設定のため、メールファイルを残しました"
                               : result.saved
                                   ? u"サイズ検査で送信されなかったため(文書は保存済み)、メールファイルを残しました"
                                   : u"サイズ検査で送信されず、保存もされなかったため、メールファイルを残しました";
    const std::string message = cp932(why) + ": " + text::utf8ToCp932(mailFile);
    log(kSendModeEvent, message);
    // The caller gets this exception instead of a result, even when the document was saved; that
    // document stays in the database.
    throw classlib::Exception(message);
  }
  std::error_code error;
  // A failed deletion is logged and returned in the result but does not throw, because the mail
  // has already been sent or saved. A file that is already gone also counts as not deleted.
  result.fileDeleted = std::filesystem::remove(path, error);
  if (!result.fileDeleted)
    log(kSendModeEvent, cp932(u"メールファイルを削除できません: ") + text::utf8ToCp932(mailFile));
  log(kSendModeEvent, "exit");
  return result;
}

}  // namespace parvane::forwarder
