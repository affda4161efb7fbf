#pragma once
// One MIME part: its content-type fields, its children, the line parser that
// builds the tree from mail text and the writer that turns it back into lines.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mailtext/base64.h"
#include "mailtext/basemessage.h"
#include "mailtext/encodinglist.h"

namespace parvane::ui {
class UiServices;
}

namespace parvane::mailtext {

// The parameters of a Content-Type value, one trimmed entry per parameter.
class TPalamList : public widestr::TUniStringList {};

class TMIMEPart : public TBaseMessage {
 public:
  // Multipart parts nested deeper than this are read as leaves holding their
  // lines: every line of a mail is handed down the whole chain of open parts,
  // and a crafted mail could otherwise nest them until the stack runs out.
  static constexpr int kMaxNesting = 64;

  TMIMEPart();
  ~TMIMEPart() override;

  std::string MainType = "text";  // lower case
  std::string SubType = "plain";  // lower case
  TPalamList& Params() { return params_; }
  const TPalamList& Params() const { return params_; }
  std::string TransferEncoding;  // the Content-Transfer-Encoding value as written
  std::u16string Name;           // name= (or, on request, filename=)
  std::string Charset;           // lower case, quotes removed
  std::vector<std::unique_ptr<TMIMEPart>> Children;
  bool InHeader = true;
  std::string BoundaryText;
  bool Ended = false;  // the closing boundary has been read
  std::string MimeVersion;
  bool DecodeAsHeader = false;
  // The header lines are mail text already (7-bit, non-ASCII in encoded
  // words): they are written unchanged rather than encoded once more.
  bool HeaderIsMailText = false;

  // Empties parameters, header, body and children and starts a new parse.
  // Subtype, name, charset and boundary are kept.
  void Clear();

  // One step of the line parser, for a line of wide text (its CP932 form is parsed).
  void AddLine(std::u16string_view line);
  // One step of the line parser, for a line of the mail's raw bytes.
  void AddRawLine(std::string_view line);
  // Ends the parse: text still held back (a soft line break or an incomplete
  // Base64 line at the end of the part) is written to the body, here and in the
  // last child.
  void FinishBody();

  void ParseHeader();
  void ParseParams(std::u16string_view params);

  int LeafCount() const;
  // The n-th leaf (from 0, depth first), or nullptr.
  TMIMEPart* LeafByIndex(int n);

  // The decoded attachment name: name=, else Content-Disposition's filename=.
  std::u16string FileName();
  // Writes the attachment into folder (CP932 text, "\" or "/" separators):
  // 1 written, 2 a file of that name exists (nothing written), 0 nothing found
  // to write. A Base64 part without a name asks the user for one through ui.
  // Raises EFCreateError when the file cannot be created.
  int SaveFile(std::string_view folder, ui::UiServices& ui);
  // The uuencoded blocks of the body written into folder; the result of the last.
  int SaveUUFile(std::string_view folder);

  // BoundaryText, made from the time of day when empty.
  std::string Boundary();
  // The part as mail lines (7-bit text) appended to target.
  void SaveToLines(widestr::TUniStringList& target);
  // Only its header lines, as SaveToLines writes them (no empty line after).
  void SaveHeaderToLines(widestr::TUniStringList& target) const;
  // When the version changes: keeps it and sets the Mime-Version field.
  void SetMimeVersion(std::string_view version);
  // The body becomes the file's Base64 lines (empty when the file does not exist).
  void LoadBase64File(std::u16string_view fileName, int bytesPerLine = TBase64List::kBytesPerLine);

  void LoadFromLines(const widestr::TUniStringList& lines) override;

  // The body as bytes: the raw lines the parser received, or, for a part that
  // was built, the CP932 form of the body lines.
  std::vector<std::string> BodyBytes() const;

 private:
  void addBodyLine(std::string_view raw);
  void decodeTextLine(std::string_view raw);
  void appendDecodedText(std::string_view bytes);
  std::u16string decodeCharset(std::string_view bytes) const;
  void finishChild();

  TPalamList params_;
  int nesting_ = 0;  // the number of parts above this one in a parsed tree
  // Parser state: the raw body lines, a quoted-printable line held back at a
  // soft line break, and Base64 text decoded but not yet ended by a line break.
  std::vector<std::string> rawBody_;
  bool parsedBody_ = false;
  std::string softBreakText_;
  Base64StreamDecoder base64_;
  std::string base64Text_;
};

}  // namespace parvane::mailtext
