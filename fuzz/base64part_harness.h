#pragma once
// One attachment as the mail writer makes it, checked as the fuzz target
// checks it. The input is a length byte, that many bytes of a display name
// (UTF-8), a byte that from 0xF0 up tiles the content to about the size of
// the writer's first block of Base64 lines, and the file's content. The part
// written straight out (WriteFilePart) must be: header lines of printable
// ASCII ended by CR LF, folds only, at most 78 characters; Base64 lines of 76
// characters (the last one shorter), CR LF between them, that a decoder
// written here from RFC 4648 reads back to the content; fields from which the
// header reader takes the display name as the file name; and the same lines
// as AddFile's part. The answer names the broken promise, or is empty.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mailtext/mimex.h"
#include "platform/mailsyntax/parameters.h"
#include "platform/text/cp932.h"
#include "platform/text/utf.h"
#include "widestr/paths.h"

namespace parvane::fuzzing {

namespace base64part_detail {

// RFC 4648 section 4, strictly: groups of four alphabet characters, "=" only
// as the last one or two of the last group, nothing else. nullopt otherwise.
inline std::optional<std::string> DecodeRfc4648(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const int pad = text[i + 3] != '=' ? 0 : text[i + 2] == '=' ? 2 : 1;
    if (pad > 0 && !last) return std::nullopt;
    std::uint32_t group = 0;
    for (int k = 0; k < 4; ++k) {
      const int v = k >= 4 - pad ? 0 : value(text[i + k]);
      if (v < 0) return std::nullopt;
      group = group << 6 | static_cast<std::uint32_t>(v);
    }
    // The bits below the last byte of a padded group are zero in canonical text.
    if ((pad == 1 && (group & 0xFF) != 0) || (pad == 2 && (group & 0xFFFF) != 0)) return std::nullopt;
    out += static_cast<char>(group >> 16);
    if (pad < 2) out += static_cast<char>(group >> 8 & 0xFF);
    if (pad < 1) out += static_cast<char>(group & 0xFF);
  }
  return out;
}

// A file that lives only in memory, named by its /proc path.
class MemoryFile {
 public:
  explicit MemoryFile(std::string_view content) : fd_(::memfd_create("base64part", 0)) {
    for (std::size_t done = 0; fd_ >= 0 && done < content.size();) {
      const ssize_t n = ::write(fd_, content.data() + done, content.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  }
  ~MemoryFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  std::u16string Path() const { return text::utf8ToUtf16("/proc/self/fd/" + std::to_string(fd_)); }

 private:
  int fd_;
};

// The lines of CR LF text; nullopt when a CR or LF stands alone.
inline std::optional<std::vector<std::string>> CrLfLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find("\r\n", start);
    const std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (line.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
    lines.emplace_back(line);
    if (end == std::string_view::npos) return lines;
    start = end + 2;
  }
}

// Unfolded value of the first header field of that name (case ignored).
inline std::string FieldValue(const std::vector<std::string>& header, std::string_view name) {
  std::string value;
  bool in = false;
  for (const std::string& line : header) {
    if (in && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      value += line;
      continue;
    }
    if (in) break;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    const auto sameLetters = [&](char a, char b) { return lower(a) == lower(b); };
    if (line.size() > name.size() && line[name.size()] == ':' &&
        std::equal(name.begin(), name.end(), line.begin(), sameLetters)) {
      in = true;
      value = line.substr(name.size() + 1);
    }
  }
  return value;
}

}  // namespace base64part_detail

inline std::string Base64PartProblem(const std::uint8_t* data, std::size_t size) {
  using namespace base64part_detail;
  if (size < 2) return {};
  const std::size_t nameLength = std::min<std::size_t>(data[0], size - 2);
  const std::u16string displayName =
      text::utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data) + 1, nameLength));
  const std::uint8_t shape = data[1 + nameLength];
  const bool tiled = shape >= 0xF0;
  const std::string_view given(reinterpret_cast<const char*>(data) + 2 + nameLength, size - 2 - nameLength);
  std::string content(given);
  // The writer encodes 8192 lines at a time: a tiled content ends within
  // eight bytes of the end of the first block, by the low bits.
  if (tiled && !given.empty()) {
    const std::size_t length = mailtext::TMIMEx::kMailBase64LineBytes * 8192 - 8 + (shape & 0x0F);
    while (content.size() < length) content += given.substr(0, length - content.size());
  }
  MemoryFile file(content);

  mailtext::TMIMEx mime;
  mime.Base64LineBytes = mailtext::TMIMEx::kMailBase64LineBytes;
  std::vector<std::string> pieces;
  std::string base64;
  mime.WriteFilePart(file.Path(), displayName, "application", "octet-stream",
                     [&](std::string_view piece) { pieces.emplace_back(piece); },
                     [&](std::string_view block) { base64 += (base64.empty() ? "" : "\r\n") + std::string(block); });
  if (pieces.size() != 2 || !pieces[1].empty()) return "the header is not one piece and an empty line";

  const std::optional<std::vector<std::string>> header = CrLfLines(pieces[0]);
  if (!header) return "a header line ends in a bare CR or LF";
  for (std::size_t i = 0; i < header->size(); ++i) {
    const std::string& line = (*header)[i];
    if (line.empty() || line.size() > 78) return "a header line is empty or longer than 78 characters";
    if (i > 0 && line[0] != ' ' && line[0] != '\t' && line.find(':') == std::string::npos)
      return "a header line is neither a field nor a fold";
    for (char c : line)
      if (c < 0x20 || c > 0x7E) return "a header line holds a byte that is not printable ASCII";
  }

  const std::optional<std::vector<std::string>> lines = CrLfLines(base64);
  if (!lines) return "a Base64 line ends in a bare CR or LF";
  std::string joined;
  for (std::size_t i = 0; i < lines->size(); ++i) {
    const std::size_t length = (*lines)[i].size();
    if (length > 76 || (i + 1 < lines->size() && length != 76)) return "a Base64 line is not 76 characters long";
    joined += (*lines)[i];
  }
  if (content.empty() ? !joined.empty() : joined.empty()) return "the Base64 text does not match the content's size";
  const std::optional<std::string> decoded = DecodeRfc4648(joined);
  if (!decoded) return "the Base64 text is not RFC 4648 Base64";
  if (*decoded != content) return "the Base64 text decodes to other bytes";

  // What a reader makes of the part: its file name.
  const std::u16string expectedName = displayName.empty() ? widestr::WidePathName(file.Path()) : displayName;
  const std::u16string named = mailsyntax::AttachmentFileName(FieldValue(*header, "Content-Type"),
                                                              FieldValue(*header, "Content-Disposition"));
  if (named != expectedName) return "the part's file name reads back otherwise";

  // AddFile keeps the same part in lines (Encode adds the MIME version); it
  // encodes line by line, so a tiled content tells nothing more there.
  if (tiled) return {};
  mailtext::TMIMEx added;
  added.Base64LineBytes = mailtext::TMIMEx::kMailBase64LineBytes;
  added.AddFile(file.Path(), displayName, "application", "octet-stream");
  added.Encode();
  std::vector<std::string> expected = *header;
  expected.emplace_back();
  if (!content.empty()) expected.insert(expected.end(), lines->begin(), lines->end());
  std::vector<std::string> got;
  for (int i = 0; i < added.Lines().Count(); ++i) {
    std::string line = text::utf16ToCp932(added.Lines().Get(i));
    if (!line.starts_with("Mime-Version:")) got.push_back(std::move(line));
  }
  if (got != expected) return "AddFile's part is not the part WriteFilePart writes";
  return {};
}

}  // namespace parvane::fuzzing
