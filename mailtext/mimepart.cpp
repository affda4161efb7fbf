#include "mailtext/mimepart.h"

#include <fcntl.h>
#include <unistd.h>
#include <unicode/ucnv.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>

#include "mailtext/encodinglist.h"
#include "mailtext/mimetext.h"
#include "mailtext/safename.h"
#include "platform/classlib/exception.h"
#include "platform/classlib/stream.h"
#include "platform/mailsyntax/parameters.h"
#include "platform/os/clock.h"
#include "platform/os/paths.h"
#include "platform/text/cp932.h"
#include "platform/text/utf.h"
#include "platform/ui/uiservices.h"

namespace parvane::mailtext {
namespace {

constexpr std::string_view kBoundaryPrefix = "_TMIMEx021_Boundary_";

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::u16string trimmedWide(std::u16string_view s) {
  const size_t first = s.find_first_not_of(u" \t");
  if (first == std::u16string_view::npos) return {};
  const size_t last = s.find_last_not_of(u" \t");
  return std::u16string(s.substr(first, last - first + 1));
}

std::string trimmedBytes(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = s.find_last_not_of(" \t");
  return std::string(s.substr(first, last - first + 1));
}

// The transfer encoding as a keyword: compared without regard to case or blanks.
std::string transferKeyword(std::string_view value) { return asciiLower(trimmedBytes(value)); }

// One leading and one trailing double quote removed.
std::u16string unquoted(std::u16string_view s) {
  if (!s.empty() && s.front() == u'"') s.remove_prefix(1);
  if (!s.empty() && s.back() == u'"') s.remove_suffix(1);
  return std::u16string(s);
}

bool startsWithIgnoringCase(std::u16string_view s, std::u16string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char16_t c = s[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    if (c != prefix[i]) return false;
  }
  return true;
}

// Mail output is 7-bit, so each byte is one UTF-16 unit.
std::u16string widenAscii(std::string_view bytes) {
  std::u16string out(bytes.size(), u'\0');
  for (size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<unsigned char>(bytes[i]);
  return out;
}

// A line of encoded output may hold folded continuation lines: each becomes an entry.
void addOutputLine(widestr::TUniStringList& target, std::string_view bytes) {
  size_t start = 0;
  while (true) {
    const size_t lf = bytes.find('\n', start);
    if (lf == std::string_view::npos) {
      target.Add(widenAscii(bytes.substr(start)));
      return;
    }
    target.Add(widenAscii(bytes.substr(start, lf - start)));
    start = lf + 1;
  }
}

// Text of a charset that has no conversion of its own here, through ICU; a name
// ICU does not know is read as CP932.
std::u16string decodeWithIcu(const std::string& charset, std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(charset.c_str(), &status);
  if (U_FAILURE(status)) return Iso2022jpToSjis(text::cp932ToUtf16(bytes));
  std::u16string out(bytes.size() * 2 + 2, u'\0');
  const int32_t n = ucnv_toUChars(cnv, reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                                  bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  ucnv_close(cnv);
  if (U_FAILURE(status)) return text::cp932ToUtf16(bytes);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string localTimeStamp() {
  const std::time_t t = std::chrono::system_clock::to_time_t(os::now());
  std::tm local{};
  localtime_r(&t, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &local);
  return buf;
}

// Creates folder/name only when no such file exists (O_EXCL, so a file that
// appears meanwhile, or a link planted under the name, is never written
// through) and writes into it. A write that fails removes the file again, so
// no half-written attachment is left behind.
int writeNewFile(std::string_view folder, std::u16string_view name,
                 const std::function<void(classlib::TStream&)>& write) {
  const std::string path = os::joinPath(os::resolveAnsiPath(folder), text::utf16ToUtf8(name));
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return 2;
    throw classlib::EFCreateError(text::cp932(u"ファイル ") + text::utf8ToCp932(path) + text::cp932(u" を作成できません"));
  }
  classlib::THandleStream stream(fd);
  try {
    write(stream);
  } catch (...) {
    ::close(fd);
    ::unlink(path.c_str());
    throw;
  }
  ::close(fd);
  return 1;
}

std::u16string safeOrGenerated(std::u16string_view name) {
  std::u16string safe = SafeBaseName(name);
  return safe.empty() ? std::u16string(kGeneratedAttachmentName) : safe;
}

}  // namespace

TMIMEPart::TMIMEPart() = default;
TMIMEPart::~TMIMEPart() = default;

void TMIMEPart::Clear() {
  params_.Clear();
  Header().Clear();
  HeaderIsMailText = false;
  Body().Clear();
  Children.clear();
  InHeader = true;
  Ended = false;
  MainType = "text";
  MimeVersion.clear();
  rawBody_.clear();
  parsedBody_ = false;
  softBreakText_.clear();
  base64_ = Base64StreamDecoder();
  base64Text_.clear();
}

void TMIMEPart::LoadFromLines(const widestr::TUniStringList& lines) {
  TBaseMessage::LoadFromLines(lines);
  ParseHeader();
}

void TMIMEPart::ParseHeader() {
  MimeVersion = text::utf16ToCp932(GetHeader("Mime-Version"));
  const std::u16string type = GetHeader("Content-Type");
  mailsyntax::MediaType media = mailsyntax::ParseMediaType(text::utf16ToCp932(type));
  MainType = std::move(media.type);
  SubType = std::move(media.subtype);
  if (const size_t semi = type.find(u';'); semi != std::u16string::npos) ParseParams(type.substr(semi + 1));
  TransferEncoding = text::utf16ToCp932(GetHeader("Content-Transfer-Encoding"));
}

// Parameters are split at ";" outside double quotes, so a quoted name may hold one.
void TMIMEPart::ParseParams(std::u16string_view text) {
  params_.Clear();
  const std::u16string all = trimmedWide(text);
  size_t start = 0;
  bool quoted = false;
  for (size_t i = 0; i <= all.size(); ++i) {
    if (i < all.size() && all[i] == u'"') quoted = !quoted;
    if (i == all.size() || (all[i] == u';' && !quoted)) {
      params_.Add(trimmedWide(std::u16string_view(all).substr(start, i - start)));
      start = i + 1;
    }
  }
  BoundaryText.clear();
  bool haveName = false, haveCharset = false, haveBoundary = false;
  for (int i = 0; i < params_.Count(); ++i) {
    const std::u16string p = params_.Get(i);
    if (!haveName && startsWithIgnoringCase(p, u"name=")) {
      Name = unquoted(std::u16string_view(p).substr(5));
      haveName = true;
    } else if (!haveCharset && startsWithIgnoringCase(p, u"charset=")) {
      Charset = asciiLower(text::utf16ToCp932(unquoted(std::u16string_view(p).substr(8))));
      haveCharset = true;
    } else if (!haveBoundary && startsWithIgnoringCase(p, u"boundary=")) {
      BoundaryText = text::utf16ToCp932(unquoted(std::u16string_view(p).substr(9)));
      haveBoundary = true;
    }
  }
}

void TMIMEPart::AddLine(std::u16string_view line) { AddRawLine(text::utf16ToCp932(line)); }

void TMIMEPart::AddRawLine(std::string_view line) {
  if (!InHeader) {
    addBodyLine(line);
    return;
  }
  if (line.empty()) {
    ParseHeader();
    InHeader = false;
    return;
  }
  Header().Add(Iso2022jpToSjis(DecodeHeaderBytes(line)));
}

void TMIMEPart::finishChild() {
  if (!Children.empty()) Children.back()->FinishBody();
}

void TMIMEPart::addBodyLine(std::string_view raw) {
  if (MainType == "multipart" && !Ended && nesting_ < kMaxNesting) {
    // Compared in place: every line of the mail passes every open multipart.
    const bool delimiter = raw.size() >= BoundaryText.size() + 2 && raw.starts_with("--") &&
                           raw.substr(2, BoundaryText.size()) == BoundaryText;
    const std::string_view after = delimiter ? raw.substr(BoundaryText.size() + 2) : std::string_view();
    if (delimiter && after == "--") {
      finishChild();
      Ended = true;
      return;
    }
    if (delimiter && after.empty()) {
      finishChild();
      auto child = std::make_unique<TMIMEPart>();
      child->SetMimeVersion(MimeVersion);
      child->DecodeAsHeader = DecodeAsHeader;
      child->nesting_ = nesting_ + 1;
      Children.push_back(std::move(child));
      return;
    }
    if (!Children.empty()) {
      Children.back()->AddRawLine(raw);
    } else {
      decodeTextLine(raw);  // the preamble
    }
    return;
  }
  rawBody_.emplace_back(raw);
  parsedBody_ = true;
  if (!MimeVersion.empty() && (MainType != "text" || SubType != "plain")) {
    Body().Add(text::cp932ToUtf16(raw));  // an attachment keeps its encoded lines
    return;
  }
  if (!MimeVersion.empty() && DecodeAsHeader) {
    Body().Add(Iso2022jpToSjis(DecodeHeaderBytes(raw)));
    return;
  }
  decodeTextLine(raw);
}

// Text body lines: the transfer encoding is undone first (a quoted-printable line
// joined over its soft line breaks; Base64 decoded as one stream, so characters
// cut between encoded lines survive), then the charset gives the characters.
void TMIMEPart::decodeTextLine(std::string_view raw) {
  const std::string encoding = transferKeyword(TransferEncoding);
  if (encoding == "quoted-printable") {
    if (!raw.empty() && raw.back() == '=') {
      softBreakText_ += raw.substr(0, raw.size() - 1);
      return;
    }
    softBreakText_ += raw;
    appendDecodedText(DecodeQuotedPrintable(softBreakText_));
    softBreakText_.clear();
  } else if (encoding == "base64") {
    // Only the bytes this line added can hold a new line break: text without
    // breaks (a mislabelled binary file) must not be searched again per line.
    const size_t held = base64Text_.size();
    base64_.feed(raw, base64Text_);
    const size_t added = std::string_view(base64Text_).substr(held).rfind('\n');
    if (added != std::string_view::npos) {
      const size_t lastBreak = held + added;
      appendDecodedText(std::string_view(base64Text_).substr(0, lastBreak));
      base64Text_.erase(0, lastBreak + 1);
    }
  } else {
    Body().Add(decodeCharset(raw));
  }
}

// Decoded bytes as body lines, split at LF or CR LF.
void TMIMEPart::appendDecodedText(std::string_view bytes) {
  size_t start = 0;
  while (true) {
    const size_t lf = bytes.find('\n', start);
    std::string_view line = bytes.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    Body().Add(decodeCharset(line));
    if (lf == std::string_view::npos) return;
    start = lf + 1;
  }
}

void TMIMEPart::FinishBody() {
  if (!softBreakText_.empty()) {
    appendDecodedText(DecodeQuotedPrintable(softBreakText_));
    softBreakText_.clear();
  }
  base64_.finish(base64Text_);
  if (!base64Text_.empty() && base64Text_.back() == '\n') base64Text_.pop_back();  // ends the last line
  if (!base64Text_.empty()) {
    appendDecodedText(base64Text_);
    base64Text_.clear();
  }
  finishChild();
}

std::u16string TMIMEPart::decodeCharset(std::string_view bytes) const {
  if (Charset == "utf-8") return text::utf8ToUtf16(bytes);
  if (Charset.empty() || Charset == "iso-2022-jp" || Charset == "shift_jis" || Charset == "us-ascii") {
    // Text without a charset is read as the system code page; ISO-2022-JP
    // escapes are resolved in any of these, since old mailers leave them unlabelled.
    return Iso2022jpToSjis(text::cp932ToUtf16(bytes));
  }
  return decodeWithIcu(Charset, bytes);
}

int TMIMEPart::LeafCount() const {
  if (Children.empty()) return 1;
  int n = 0;
  for (const auto& c : Children) n += c->LeafCount();
  return n;
}

TMIMEPart* TMIMEPart::LeafByIndex(int n) {
  if (Children.empty()) return n == 0 ? this : nullptr;
  for (const auto& c : Children) {
    const int count = c->LeafCount();
    if (n < count) return c->LeafByIndex(n);
    n -= count;
  }
  return nullptr;
}

std::u16string TMIMEPart::FileName() {
  if (Name.empty()) ParseHeader();
  if (Name.empty()) {
    const std::u16string disposition = GetHeader("Content-Disposition");
    std::u16string lower = disposition;
    for (char16_t& c : lower) {
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    }
    const size_t at = lower.find(u"filename=");
    if (at != std::u16string::npos) {
      const std::u16string rest = disposition.substr(at + 9);
      Name = unquoted(trimmedWide(rest.substr(0, rest.find(u';'))));
    }
  }
  return Iso2022jpToSjis(DecodeHeaderWords(Name));
}

std::vector<std::string> TMIMEPart::BodyBytes() const {
  if (parsedBody_) return rawBody_;
  std::vector<std::string> lines;
  lines.reserve(static_cast<size_t>(Body().Count()));
  for (int i = 0; i < Body().Count(); ++i) lines.push_back(text::utf16ToCp932(Body().Get(i)));
  return lines;
}

int TMIMEPart::SaveFile(std::string_view folder, ui::UiServices& ui) {
  const std::string encoding = transferKeyword(TransferEncoding);
  const bool base64 = encoding == "base64";
  const bool quotedPrintable = encoding == "quoted-printable";
  if (!base64 && !quotedPrintable) {
    // A uuencoded block in the text; failing that, a named attachment sent as
    // 7bit, 8bit or binary is saved as it is.
    const int result = SaveUUFile(folder);
    if (result != 0 || FileName().empty()) return result;
  }
  std::u16string name = FileName();
  if (name.empty()) {
    const std::u16string prompt = u"MIMEパート中にファイル名の指定が有りません\nファイル名を指定してください\nContentType:" +
                                  text::cp932ToUtf16(MainType) + u"\nSubType:" + text::cp932ToUtf16(SubType);
    // A run without a display answers with the empty default.
    Name = text::cp932ToUtf16(ui.InputBox(text::cp932(u"ファイル名の指定"), text::utf16ToCp932(prompt), ""));
    name = Name;
  }
  if (name.empty()) {
    // Nothing to create: the creation fails as it would for the folder itself.
    throw classlib::EFCreateError(text::cp932(u"ファイル ") + std::string(folder) + text::cp932(u" を作成できません"));
  }
  const std::vector<std::string> lines = BodyBytes();
  return writeNewFile(folder, safeOrGenerated(name), [&](classlib::TStream& stream) {
    if (base64) {
      TBase64List list;
      for (const auto& line : lines) list.Add(line);
      list.Decode(stream);
      return;
    }
    std::string bytes;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (quotedPrintable) {
        const std::string& line = lines[i];
        if (!line.empty() && line.back() == '=') {
          bytes += DecodeQuotedPrintable(std::string_view(line).substr(0, line.size() - 1));
          continue;
        }
        bytes += DecodeQuotedPrintable(line);
      } else {
        bytes += lines[i];
      }
      if (i + 1 < lines.size()) bytes += "\r\n";
    }
    stream.WriteBuffer(bytes);
  });
}

int TMIMEPart::SaveUUFile(std::string_view folder) {
  int result = 0;
  std::unique_ptr<TUUxList> block;
  for (const std::string& line : BodyBytes()) {
    if (!block) {
      if (line.size() > 11 && asciiLower(line.substr(0, 5)) == "begin") {
        block = std::make_unique<TUUxList>();
        block->Add(line);
      }
      continue;
    }
    block->Add(line);
    if (asciiLower(line) != "end") continue;
    if (block->IsValidBlock()) {
      block->ReadBeginLine(block->Get(0));
      const std::u16string name = safeOrGenerated(text::cp932ToUtf16(block->FileName));
      result = writeNewFile(folder, name, [&](classlib::TStream& stream) { block->Decode(stream); });
    } else {
      result = 0;
    }
    block.reset();
  }
  return result;
}

std::string TMIMEPart::Boundary() {
  if (BoundaryText.empty()) BoundaryText = std::string(kBoundaryPrefix) + localTimeStamp() + "_";
  return BoundaryText;
}

void TMIMEPart::SetMimeVersion(std::string_view version) {
  if (MimeVersion == version) return;
  MimeVersion = version;
  SetHeader("Mime-Version", text::cp932ToUtf16(version));
}

// Encodes straight into the body: an attachment of many megabytes is a million
// lines, and a second list to copy them from would double the work.
void TMIMEPart::LoadBase64File(std::u16string_view fileName, int bytesPerLine) {
  Body().Clear();
  const std::string path = os::resolveWidePath(fileName);
  if (!os::fileExists(path)) return;
  if (bytesPerLine < 1) bytesPerLine = TBase64List::kBytesPerLine;
  classlib::TFileStream stream(path, classlib::fmOpenRead | classlib::fmShareDenyWrite);
  const int64_t lines = (stream.Size() + bytesPerLine - 1) / bytesPerLine;
  if (lines < INT32_MAX) Body().SetCapacity(static_cast<int>(lines));
  std::u16string wide;
  TBase64List::EncodeStream(stream, [&](std::string_view line) {
    wide.assign(line.begin(), line.end());
    Body().Add(wide);
  }, bytesPerLine);
}

void TMIMEPart::SaveHeaderToLines(widestr::TUniStringList& target) const {
  if (HeaderIsMailText) {
    target.AddStrings(Header());
    return;
  }
  for (int i = 0; i < Header().Count(); ++i) addOutputLine(target, EncodeJisWords(EncodeHeaderLine(Header().Get(i))));
}

void TMIMEPart::SaveToLines(widestr::TUniStringList& target) {
  SaveHeaderToLines(target);
  target.Add(u"");
  if (MainType != "multipart") {
    // Body text goes to ISO-2022-JP only: the name="..." rewriting of header
    // lines would corrupt a text line that happens to hold name=".
    for (int i = 0; i < Body().Count(); ++i) {
      addOutputLine(target, SjisToIso2022jp(text::utf16ToCp932(Body().Get(i))));
    }
    return;
  }
  const std::u16string dashes = u"--" + widenAscii(Boundary());
  target.Add(u"This is multipart message.");
  target.Add(u"");
  for (const auto& child : Children) {
    target.Add(dashes);
    child->SaveToLines(target);
  }
  target.Add(dashes + u"--");
}

bool IsSevenBit(const widestr::TUniStringList& lines) {
  for (int i = 0; i < lines.Count(); ++i) {
    for (unsigned char c : text::utf16ToCp932(lines.Get(i))) {
      if (c >= 0x80 || c == 0x1B) return false;
    }
  }
  return true;
}

}  // namespace parvane::mailtext
