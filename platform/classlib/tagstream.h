#pragma once
// A tagged value stream: each value carries its own type tag, so a reader
// can tell what comes next, skip what it does not need and recognise damage.
//
// Encoding (all numbers little-endian):
//   signature     the four bytes "PVT1", once at the start
//   list start    tag 0x01                  list end  tag 0x02
//   integer       tag 0x03 + 8-byte signed integer
//   float         tag 0x04 + 8-byte IEEE 754 double
//   currency      tag 0x05 + 8-byte signed integer: the value times 10000
//   text          tag 0x06 + 4-byte unsigned length + that many bytes
//   false / true  tag 0x07 / tag 0x08
// Lists nest freely; a list holds any values up to its end tag.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/classlib/exception.h"
#include "platform/classlib/stream.h"

namespace parvane::classlib {

// Raised on a stream that does not hold what the reader expects: a wrong
// signature, another tag than the one asked for, a length beyond the data.
PARVANE_DECLARE_EXCEPTION(ETagStreamError, EReadError);

enum class TValueTag : std::uint8_t {
  ListStart = 0x01, ListEnd = 0x02, Integer = 0x03, Float = 0x04, Currency = 0x05, Text = 0x06,
  False = 0x07, True = 0x08,
};

inline constexpr std::string_view kTagStreamSignature = "PVT1";

// Collects the encoding and hands it to the stream in blocks; Flush writes
// what is left (call it before the stream is used otherwise).
class TTagWriter {
 public:
  explicit TTagWriter(TStream& stream) : stream_(stream) {}
  TTagWriter(const TTagWriter&) = delete;
  TTagWriter& operator=(const TTagWriter&) = delete;

  void WriteSignature() { Put(kTagStreamSignature); }
  void WriteListBegin() { PutTag(TValueTag::ListStart); }
  void WriteListEnd() { PutTag(TValueTag::ListEnd); }
  void WriteInteger(std::int64_t value);
  void WriteFloat(double value);
  // The value times 10000.
  void WriteCurrency(std::int64_t scaled);
  void WriteText(std::string_view text);
  void WriteBoolean(bool value) { PutTag(value ? TValueTag::True : TValueTag::False); }
  void Flush();

 private:
  void PutTag(TValueTag tag) { buffer_.push_back(static_cast<char>(tag)); }
  void PutUInt(std::uint64_t value, int bytes);
  void Put(std::string_view bytes);

  TStream& stream_;
  std::string buffer_;
};

// Reads what TTagWriter wrote, from the stream's position on. Every length is
// checked against the bytes the stream still holds before anything is
// allocated for it; a text can also be bounded by the caller.
class TTagReader {
 public:
  explicit TTagReader(TStream& stream);
  TTagReader(const TTagReader&) = delete;
  TTagReader& operator=(const TTagReader&) = delete;

  void ReadSignature();
  // The tag of the next value, without reading it; raises at the end of the data.
  TValueTag NextTag();
  bool NextIsListStart() { return NextTag() == TValueTag::ListStart; }
  // True when the next value is a list end (which is not consumed).
  bool EndOfList() { return NextTag() == TValueTag::ListEnd; }
  void ReadListBegin() { Expect(TValueTag::ListStart); }
  void ReadListEnd() { Expect(TValueTag::ListEnd); }
  std::int64_t ReadInteger();
  double ReadFloat();
  std::int64_t ReadCurrency();
  // maxLength bounds the text on top of the data the stream holds.
  std::string ReadText(std::size_t maxLength = SIZE_MAX);
  bool ReadBoolean();
  // Reads one value of any kind, a list with everything in it.
  void SkipValue();
  // The bytes not read yet.
  std::uint64_t Remaining() const { return (buffer_.size() - pos_) + streamLeft_; }

 private:
  void Expect(TValueTag tag);
  TValueTag TakeTag();
  std::uint64_t TakeUInt(int bytes);
  void Take(void* out, std::size_t count);
  bool Fill();
  [[noreturn]] void Damaged(std::string_view what) const;

  TStream& stream_;
  std::uint64_t streamLeft_;
  std::string buffer_;
  std::size_t pos_ = 0;
  std::uint64_t offset_ = 0;  // of buffer_[0] from where reading began, for error texts
};

}  // namespace parvane::classlib
