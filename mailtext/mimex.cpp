#include "mailtext/mimex.h"

#include "mailtext/base64.h"
#include "mailtext/headerfold.h"
#include "mailtext/headerwords.h"
#include "mailtext/mimetext.h"
#include "platform/classlib/stream.h"
#include "platform/os/paths.h"
#include "platform/text/cp932.h"
#include "platform/text/utf.h"
#include "widestr/paths.h"

namespace parvane::mailtext {
namespace {

std::u16string lowerAscii(std::u16string s) {
  for (char16_t& c : s) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return s;
}

bool isQuotedPrintable(std::string_view encoding) {
  const size_t first = encoding.find_first_not_of(" \t");
  if (first == std::string_view::npos) return false;
  encoding.remove_prefix(first);
  encoding = encoding.substr(0, encoding.find_last_not_of(" \t") + 1);
  constexpr std::string_view qp = "quoted-printable";
  if (encoding.size() != qp.size()) return false;
  for (size_t i = 0; i < qp.size(); ++i) {
    char c = encoding[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != qp[i]) return false;
  }
  return true;
}

// A character of a file name as an RFC 2231 value: attribute characters as
// they are, every other UTF-8 byte as "%" and two hexadecimal digits.
std::u16string percentEncoded(std::u16string_view character) {
  static constexpr std::string_view kAttrChars = "!#$&+-.^_`|~";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::u16string out;
  for (const char byte : text::utf16ToUtf8(character)) {
    const auto b = static_cast<unsigned char>(byte);
    if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
        (b < 0x80 && kAttrChars.find(byte) != std::string_view::npos)) {
      out += static_cast<char16_t>(b);
    } else {
      out += {u'%', static_cast<char16_t>(kHex[b >> 4]), static_cast<char16_t>(kHex[b & 15])};
    }
  }
  return out;
}

// The file name's characters, each percent-encoded (a surrogate pair whole).
std::vector<std::u16string> percentEncodedCharacters(std::u16string_view name) {
  std::vector<std::u16string> out;
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t length =
        text::isHighSurrogate(name[i]) && i + 1 < name.size() && text::isLowSurrogate(name[i + 1]) ? 2 : 1;
    out.push_back(percentEncoded(name.substr(i, length)));
    i += length;
  }
  return out;
}

// The lines of a header field (with its continuation lines) appended to
// target; kField is the lower-case name with ": ".
void copyField(const widestr::TUniStringList& header, std::u16string_view kField, widestr::TUniStringList& target) {
  for (int i = 0; i < header.Count(); ++i) {
    if (lowerAscii(header.Get(i).substr(0, kField.size())) != kField) continue;
    target.Add(header.Get(i));
    for (++i; i < header.Count() && !header.Get(i).empty() && (header.Get(i)[0] == u' ' || header.Get(i)[0] == u'\t'); ++i) {
      target.Add(header.Get(i));
    }
    return;
  }
}

const char16_t* textContentType(bool sevenBit) {
  return sevenBit ? u"text/plain; charset=us-ascii" : u"text/plain; charset=iso-2022-jp";
}

// The header of a file part shown under displayName: Content-Type with the
// legacy name=, Content-Transfer-Encoding and Content-Disposition with the
// RFC 2231 filename*.
void setFilePartHeader(TMIMEPart& part, std::u16string_view displayName, std::string_view mainType,
                       std::string_view subType) {
  const std::string type = std::string(mainType.empty() ? "application" : mainType) + "/" +
                           std::string(subType.empty() ? "octet-stream" : subType);
  // The legacy name= holds the whole name in UTF-8 encoded words, one a line
  // of at most 76 characters, for readers that know no filename*. The words
  // are mail text already, so the header is written as it stands.
  part.SetHeader("Content-Type", text::cp932ToUtf16(type + ";"));
  for (const std::string& line : QuotedWordsParameter("name", displayName, HeaderCharset::Utf8))
    part.Header().Add(text::cp932ToUtf16(line));
  part.HeaderIsMailText = true;
  part.SetHeader("Content-Transfer-Encoding", u"base64");

  // filename*=UTF-8''... on the field's own line when it fits in 78
  // characters, else on the next line, else in numbered sections, one per
  // line, each cut between characters.
  const std::vector<std::u16string> characters = percentEncodedCharacters(displayName);
  std::u16string whole = u"attachment; filename*=UTF-8''";
  for (const auto& c : characters) whole += c;
  if (std::string_view("Content-Disposition: ").size() + whole.size() <= kPreferredLineLength) {
    part.SetHeader("Content-Disposition", whole);
  } else {
    part.SetHeader("Content-Disposition", u"attachment;");
    std::vector<std::u16string> sections;
    std::u16string section;
    for (const auto& c : characters) {
      const std::u16string head = u" filename*" + text::cp932ToUtf16(std::to_string(sections.size())) + u"*=" +
                                  (sections.empty() ? u"UTF-8''" : u"");
      if (!section.empty() && head.size() + section.size() + c.size() + 1 > kPreferredLineLength) {
        sections.push_back(head + section + u";");
        section.clear();
      }
      section += c;
    }
    if (sections.empty()) {
      sections.push_back(u" filename*=UTF-8''" + section);
    } else {
      sections.push_back(u" filename*" + text::cp932ToUtf16(std::to_string(sections.size())) + u"*=" + section);
    }
    for (const auto& line : sections) part.Header().Add(line);
  }
  part.ParseHeader();
}

}  // namespace

TMIMEx::TMIMEx(bool decodeAsHeader)
    : DecodeAsHeader(decodeAsHeader),
      lines_(std::make_unique<widestr::TUniStringList>()),
      root_(std::make_unique<TMIMEPart>()) {
  root_->DecodeAsHeader = decodeAsHeader;
}

TMIMEx::~TMIMEx() = default;

void TMIMEx::Clear() {
  lines_->Clear();
  root_->Clear();
}

// A new child of the root, which is made multipart first.
TMIMEPart& TMIMEx::appendChild() {
  MakeMultipart();
  root_->Children.push_back(std::make_unique<TMIMEPart>());
  return *root_->Children.back();
}

void TMIMEx::AddFile(std::u16string_view fileName, std::string_view mainType, std::string_view subType) {
  std::string main(mainType), sub(subType);
  if (main.empty()) {
    const std::u16string ext = lowerAscii(widestr::WidePathExt(fileName));
    if (ext == u".jpg" || ext == u".jpeg") {
      main = "image";
      sub = "jpeg";
    } else if (ext == u".gif") {
      main = "image";
      sub = "gif";
    } else if (ext == u".txt") {
      widestr::TUniStringList text;
      text.LoadFromFile(fileName);
      AddText(nullptr, &text);
      return;
    } else {
      main = "application";
    }
  }
  if (sub.empty()) sub = "octet-stream";
  TMIMEPart& part = root_->Header().Count() == 0 ? *root_ : appendChild();
  part.SetHeader("Content-Type", text::cp932ToUtf16(main + "/" + sub + "; name=\"") +
                                     widestr::WidePathName(fileName) + u"\"");
  part.SetHeader("Content-Transfer-Encoding", u"base64");
  part.ParseHeader();
  part.LoadBase64File(fileName, Base64LineBytes);
}

void TMIMEx::AddFile(std::u16string_view fileName, std::u16string_view displayName, std::string_view mainType,
                     std::string_view subType) {
  if (displayName.empty()) return AddFile(fileName, widestr::WidePathName(fileName), mainType, subType);
  TMIMEPart& part = root_->Header().Count() == 0 ? *root_ : appendChild();
  setFilePartHeader(part, displayName, mainType, subType);
  part.LoadBase64File(fileName, Base64LineBytes);
}

void TMIMEx::WriteFilePart(std::u16string_view fileName, std::u16string_view displayName, std::string_view mainType,
                           std::string_view subType, const std::function<void(std::string_view)>& write) const {
  WriteFilePart(fileName, displayName, mainType, subType, write, write);
}

void TMIMEx::WriteFilePart(std::u16string_view fileName, std::u16string_view displayName, std::string_view mainType,
                           std::string_view subType, const std::function<void(std::string_view)>& write,
                           const std::function<void(std::string_view)>& writeBase64) const {
  classlib::TFileStream stream(os::resolveWidePath(fileName), classlib::fmOpenRead | classlib::fmShareDenyWrite);
  TMIMEPart part;
  setFilePartHeader(part, displayName.empty() ? widestr::WidePathName(fileName) : std::u16string(displayName),
                    mainType, subType);
  widestr::TUniStringList lines;
  part.SaveHeaderToLines(lines);
  std::string header;
  for (int i = 0; i < lines.Count(); ++i) {
    if (i > 0) header += "\r\n";
    text::appendUtf16AsCp932(header, lines.Get(i));
  }
  write(header);
  write("");
  TBase64List::EncodeStreamBlocks(stream, writeBase64, Base64LineBytes);
}

void TMIMEx::AddText(const widestr::TUniStringList* headerLines, const widestr::TUniStringList* bodyLines) {
  if (headerLines == nullptr && bodyLines == nullptr) return;
  const bool sevenBit = (bodyLines == nullptr || IsSevenBit(*bodyLines)) &&
                        (headerLines == nullptr || IsSevenBit(*headerLines));
  TMIMEPart& part = root_->Header().Count() == 0 && root_->Body().Count() == 0 ? *root_ : appendChild();
  if (headerLines != nullptr) part.Header().AddStrings(*headerLines);
  part.SetHeader("Content-Type", textContentType(sevenBit));
  part.SetHeader("Content-Transfer-Encoding", u"7bit");
  part.ParseHeader();
  if (bodyLines != nullptr) part.Body().AddStrings(*bodyLines);
}

void TMIMEx::MakeMultipart() {
  if (root_->MainType == "multipart") return;
  std::u16string type = root_->GetHeader("Content-Type");
  if (type.empty()) type = textContentType(IsSevenBit(root_->Header()) && IsSevenBit(root_->Body()));
  std::u16string encoding = root_->GetHeader("Content-Transfer-Encoding");
  if (encoding.empty()) encoding = u"7bit";

  auto child = std::make_unique<TMIMEPart>();
  child->Body().Assign(root_->Body());
  root_->Body().Clear();
  if (root_->HeaderIsMailText) {
    // Encoded words folded onto lines of their own move line by line:
    // unfolding would join them.
    copyField(root_->Header(), u"content-type: ", child->Header());
    copyField(root_->Header(), u"content-transfer-encoding: ", child->Header());
    child->HeaderIsMailText = true;
    root_->HeaderIsMailText = false;
  } else {
    child->SetHeader("Content-Type", type);
    child->SetHeader("Content-Transfer-Encoding", encoding);
  }
  // An attachment's disposition goes with its content, not to the multipart.
  copyField(root_->Header(), u"content-disposition: ", child->Header());
  root_->DeleteHeader("Content-Disposition");
  child->ParseHeader();

  root_->SetHeader("Content-Type", u"multipart/mixed; Boundary=\"" + text::cp932ToUtf16(root_->Boundary()) + u"\"");
  root_->DeleteHeader("Content-Transfer-Encoding");
  root_->Children.push_back(std::move(child));
  root_->ParseHeader();
}

void TMIMEx::Encode() {
  lines_->Clear();
  root_->SetMimeVersion("1.0");
  root_->SaveToLines(*lines_);
}

void TMIMEx::Decode(const widestr::TUniStringList& source) {
  lines_->Assign(source);
  std::vector<std::string> raw;
  raw.reserve(static_cast<size_t>(source.Count()));
  for (int i = 0; i < source.Count(); ++i) raw.push_back(text::utf16ToCp932(source.Get(i)));
  parse(raw);
}

void TMIMEx::DecodeBytes(const std::vector<std::string>& lines) {
  lines_->Clear();
  for (const auto& line : lines) lines_->Add(text::cp932ToUtf16(line));
  parse(lines);
}

// A single-part quoted-printable message has its soft line breaks joined here,
// before the lines reach the part.
void TMIMEx::parse(const std::vector<std::string>& lines) {
  root_->Clear();
  std::string joined;
  bool joining = false;
  for (const std::string& line : lines) {
    if (root_->InHeader || !isQuotedPrintable(root_->TransferEncoding)) {
      root_->AddRawLine(line);
      continue;
    }
    joined += line;
    if (!line.empty() && line.back() == '=') {
      joined.pop_back();
      joining = true;
      continue;
    }
    root_->AddRawLine(joined);
    joined.clear();
    joining = false;
  }
  if (joining) root_->AddRawLine(joined);
  root_->FinishBody();
}

std::vector<std::string> TMIMEx::SplitLines(std::string_view mail) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < mail.size(); ++i) {
    if (mail[i] != '\r' && mail[i] != '\n') continue;
    lines.emplace_back(mail.substr(start, i - start));
    if (mail[i] == '\r' && i + 1 < mail.size() && mail[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < mail.size()) lines.emplace_back(mail.substr(start));
  return lines;
}

}  // namespace parvane::mailtext
