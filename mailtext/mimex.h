#pragma once
// A mail message as a tree of MIME parts: built from files and text and
// written as mail lines, or parsed from mail lines.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mailtext/mimepart.h"

namespace parvane::mailtext {

class TMIMEx : public classlib::TObject {
 public:
  // decodeAsHeader is copied to the root part here; the parser copies it from
  // each part to the children it creates.
  explicit TMIMEx(bool decodeAsHeader = false);
  ~TMIMEx() override;

  bool DecodeAsHeader;
  // Input bytes per Base64 line of the file parts AddFile makes: 60 (80
  // characters) unless set; forwarded mail uses kMailBase64LineBytes.
  int Base64LineBytes = kDefaultBase64LineBytes;
  static constexpr int kDefaultBase64LineBytes = 60;
  static constexpr int kMailBase64LineBytes = 57;  // 76 characters

  // The message text: the input of Decode, the output of Encode.
  widestr::TUniStringList& Lines() { return *lines_; }
  TMIMEPart& Root() { return *root_; }

  // Empties Lines and clears the root.
  void Clear();
  // Adds a file as a Base64 part (a ".txt" file without a main type as a text
  // part); mainType and subType may be empty.
  void AddFile(std::u16string_view fileName, std::string_view mainType = {}, std::string_view subType = {});
  // Adds a file as a Base64 attachment shown under displayName rather than
  // the file's own name: the name= parameter of its Content-Type and
  // "Content-Disposition: attachment; filename*=UTF-8''..." (percent-encoded
  // UTF-8, in numbered sections when long). An empty main type is
  // "application", an empty subtype "octet-stream".
  void AddFile(std::u16string_view fileName, std::u16string_view displayName, std::string_view mainType,
               std::string_view subType);
  // The part that AddFile with a display name makes, written straight to
  // `write` without a line list (an attachment of many megabytes): its header
  // lines, an empty line, then the file's Base64 lines of Base64LineBytes
  // input bytes. Each piece handed over is one or more lines joined by CR LF,
  // with no line end after the last. Raises EFOpenError when the file cannot
  // be opened.
  void WriteFilePart(std::u16string_view fileName, std::u16string_view displayName, std::string_view mainType,
                     std::string_view subType, const std::function<void(std::string_view)>& write) const;
  // The same with the Base64 lines handed to writeBase64 rather than to
  // write: lines of the Base64 alphabet alone, which a writer may pass on
  // without looking for line ends, dots or "From ".
  void WriteFilePart(std::u16string_view fileName, std::u16string_view displayName, std::string_view mainType,
                     std::string_view subType, const std::function<void(std::string_view)>& write,
                     const std::function<void(std::string_view)>& writeBase64) const;
  // Adds a text/plain part; either list may be absent.
  void AddText(const widestr::TUniStringList* headerLines, const widestr::TUniStringList* bodyLines);
  // Turns a single-part root into multipart/mixed with the old content as its first child.
  void MakeMultipart();
  // Writes the whole message into Lines.
  void Encode();
  // Parses wide lines (each in its CP932 form) into the part tree.
  void Decode(const widestr::TUniStringList& source);
  // Parses the raw lines of a mail, bytes as they were received.
  void DecodeBytes(const std::vector<std::string>& lines);

  // A mail's bytes cut into lines at CR LF, LF or CR.
  static std::vector<std::string> SplitLines(std::string_view mail);

 private:
  TMIMEPart& appendChild();
  void parse(const std::vector<std::string>& lines);

  std::unique_ptr<widestr::TUniStringList> lines_;
  std::unique_ptr<TMIMEPart> root_;
};

}  // namespace parvane::mailtext
