#pragma once
// Lists of encoded text lines that decode into a byte stream and encode a byte
// stream into lines: Base64 and uuencode.
#include <functional>
#include <string>
#include <string_view>

#include "platform/classlib/stringlist.h"

namespace parvane::classlib {
class TStream;
}

namespace parvane::mailtext {

class TEncodingList : public classlib::TStringList {
 public:
  // Writes the bytes the lines stand for to the stream.
  virtual void Decode(classlib::TStream& target) = 0;
  // Replaces the lines by the encoding of the stream from its position to its end.
  virtual void Encode(classlib::TStream& source) = 0;

  // Creates (or empties) the file and decodes into it.
  void SaveToFile(std::u16string_view fileName);
  // When the name is an existing file: opens it for reading and encodes it.
  void LoadFromFile(std::u16string_view fileName);
};

// Base64 lines of 60 input bytes (80 characters); the last line shorter, with
// "=" filling.
class TBase64List : public TEncodingList {
 public:
  static constexpr int kBytesPerLine = 60;
  // The lines decoded as one Base64 text, so a group may run across lines;
  // blank lines and characters outside the alphabet are skipped.
  void Decode(classlib::TStream& target) override;
  void Encode(classlib::TStream& source) override;

  // Encodes the stream from its position to its end, handing each line to
  // addLine; lets a caller keep the lines in its own list without a copy.
  // bytesPerLine input bytes make one line (57 for the 76-character lines of
  // mail); values below 1 count as kBytesPerLine.
  static void EncodeStream(classlib::TStream& source, const std::function<void(std::string_view)>& addLine,
                           int bytesPerLine = kBytesPerLine);
  // The same lines handed over in blocks of many lines joined by CR LF (no
  // line end after a block's last line): a file of tens of megabytes is a
  // million lines, and one call per line would dominate the writing.
  static void EncodeStreamBlocks(classlib::TStream& source, const std::function<void(std::string_view)>& addBlock,
                                 int bytesPerLine = kBytesPerLine);
};

// A uuencoded block: "begin <mode> <name>", data lines, "`", "end".
class TUUxList : public TEncodingList {
 public:
  // Bytes per data line; any value outside 3..60 counts as 45.
  int LineLength = 45;
  std::string Mode = "600";
  std::string FileName;

  // Decodes the data lines after the first "begin " line (longer than 11
  // characters) up to "end"; takes the mode and file name from the begin line.
  void Decode(classlib::TStream& target) override;
  void Encode(classlib::TStream& source) override;

  // True for a begin line, then a data line whose length fits its count.
  bool IsValidBlock() const;
  // Takes the mode and file name of a begin line.
  void ReadBeginLine(const std::string& line);

  // A data line is accepted when its length is within one of four characters
  // per started three bytes of its count.
  static bool DataLineFits(std::string_view line);

 private:
  int effectiveLineLength() const { return LineLength >= 3 && LineLength <= 60 ? LineLength : 45; }
};

}  // namespace parvane::mailtext
