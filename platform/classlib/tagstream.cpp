/*
 * Turns values into tagged little-endian bytes and back, with a block buffer between the caller
 * and the stream on both sides. The writer appends to its buffer and hands it over when it reaches
 * 65536 bytes or on Flush, so bytes can stay behind until Flush is called. The reader checks a tag
 * first, then takes the payload; Take, NextTag and SkipValue refill through Fill, which keeps
 * buffer_, pos_, streamLeft_ and offset_ in step. Bad data ends in Damaged, which throws with the
 * byte offset reached.
 */
#include "platform/classlib/tagstream.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace parvane::classlib {

namespace {
// The writer flushes once its buffer reaches this size, and the reader asks the stream for at most
// this much at a time. A long text is appended whole before the check, so the writer's buffer can
// grow past it.
constexpr std::size_t kBlock = 65536;
constexpr int kMaxDepth = 64;  // nesting a skipped value may have
}  // namespace

// ---------------------------------------------------------------- writer

void TTagWriter::PutUInt(std::uint64_t value, int bytes) {
  // Low byte first, whatever the byte order of the machine: 0x0102 written in 4 bytes becomes 02
  // 01 00 00.
  for (int i = 0; i < bytes; ++i) buffer_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  if (buffer_.size() >= kBlock) Flush();
}

void TTagWriter::Put(std::string_view bytes) {
  buffer_ += bytes;
  if (buffer_.size() >= kBlock) Flush();
}

void TTagWriter::WriteInteger(std::int64_t value) {
  PutTag(TValueTag::Integer);
  PutUInt(static_cast<std::uint64_t>(value), 8);
}

void TTagWriter::WriteFloat(double value) {
  PutTag(TValueTag::Float);
  PutUInt(std::bit_cast<std::uint64_t>(value), 8);
}

void TTagWriter::WriteCurrency(std::int64_t scaled) {
  PutTag(TValueTag::Currency);
  PutUInt(static_cast<std::uint64_t>(scaled), 8);
}

void TTagWriter::WriteText(std::string_view text) {
  // The length field has 4 bytes. Checking before the tag is pushed means a refused text leaves no
  // half-written value in the buffer.
  if (text.size() > UINT32_MAX) throw EWriteError("Text too long for a tagged value");
  PutTag(TValueTag::Text);
  PutUInt(text.size(), 4);
  Put(text);
}

void TTagWriter::Flush() {
  if (buffer_.empty()) return;
  stream_.WriteBuffer(buffer_);
  // Cleared after the write returns, so the bytes are still in the buffer if WriteBuffer throws.
  buffer_.clear();
}

// ---------------------------------------------------------------- reader

TTagReader::TTagReader(TStream& stream) : stream_(stream) {
  // Taken once, here; afterwards streamLeft_ is counted down by Fill. A position at or past the
  // end gives 0 instead of wrapping to a huge unsigned number.
  const std::int64_t size = stream.Size(), position = stream.Position();
  streamLeft_ = size > position ? static_cast<std::uint64_t>(size - position) : 0;
}

void TTagReader::Damaged(std::string_view what) const {
  throw ETagStreamError("Damaged tagged stream at byte " + std::to_string(offset_ + pos_) + ": " +
                        std::string(what));
}

bool TTagReader::Fill() {
  if (streamLeft_ == 0) return false;
  // offset_ grows by exactly what is erased from the front, so offset_ + pos_ names the same byte
  // before and after a refill.
  offset_ += pos_;
  buffer_.erase(0, pos_);
  pos_ = 0;
  // With 100000 bytes left, the first call asks for 65536 and the second for 34464.
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, streamLeft_));
  const std::size_t old = buffer_.size();
  buffer_.resize(old + want);
  const std::size_t got = stream_.Read(buffer_.data() + old, want);
  // Cut back to the bytes delivered, because Remaining() counts buffer_.size() as readable data.
  buffer_.resize(old + got);
  // A stream that delivers less than its size said is treated as ending there.
  streamLeft_ = got == want ? streamLeft_ - got : 0;
  return got > 0;
}

void TTagReader::Take(void* out, std::size_t count) {
  auto* dest = static_cast<char*>(out);
  // A value may straddle two blocks: with 3 bytes buffered, an 8-byte number copies 3, refills and
  // copies 5. A count of 0 touches nothing, even at the end of the data.
  while (count > 0) {
    if (pos_ == buffer_.size() && !Fill()) Damaged("unexpected end of data");
    const std::size_t n = std::min(count, buffer_.size() - pos_);
    std::memcpy(dest, buffer_.data() + pos_, n);
    pos_ += n;
    dest += n;
    count -= n;
  }
}

std::uint64_t TTagReader::TakeUInt(int bytes) {
  // Holds 8 bytes, so the argument must not exceed 8.
  unsigned char raw[8] = {};
  Take(raw, static_cast<std::size_t>(bytes));
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | raw[i];
  return value;
}

void TTagReader::ReadSignature() {
  char raw[4];
  // Tested before Take so that a stream shorter than the signature is reported as having none, not
  // as ending unexpectedly.
  if (Remaining() < sizeof raw) Damaged("no signature");
  Take(raw, sizeof raw);
  if (std::string_view(raw, sizeof raw) != kTagStreamSignature) Damaged("wrong signature");
}

TValueTag TTagReader::NextTag() {
  if (pos_ == buffer_.size() && !Fill()) Damaged("unexpected end of data");
  // Through an unsigned type, so a byte above 0x7F does not turn negative where char is signed.
  const auto tag = static_cast<std::uint8_t>(buffer_[pos_]);
  // The bounds are ListStart and True with no gaps between, so the cast below yields a named tag
  // and the switch in SkipValue covers every result.
  if (tag < 0x01 || tag > 0x08) Damaged("unknown value tag " + std::to_string(tag));
  return static_cast<TValueTag>(tag);
}

TValueTag TTagReader::TakeTag() {
  const TValueTag tag = NextTag();
  ++pos_;
  return tag;
}

void TTagReader::Expect(TValueTag tag) {
  // NextTag does not consume, so the second call sees the same byte, and pos_ still points at the
  // tag when the error offset is built.
  if (NextTag() != tag) Damaged("unexpected value tag " + std::to_string(static_cast<int>(NextTag())));
  ++pos_;
}

std::int64_t TTagReader::ReadInteger() {
  Expect(TValueTag::Integer);
  return static_cast<std::int64_t>(TakeUInt(8));
}

double TTagReader::ReadFloat() {
  Expect(TValueTag::Float);
  return std::bit_cast<double>(TakeUInt(8));
}

std::int64_t TTagReader::ReadCurrency() {
  Expect(TValueTag::Currency);
  return static_cast<std::int64_t>(TakeUInt(8));
}

std::string TTagReader::ReadText(std::size_t maxLength) {
  Expect(TValueTag::Text);
  const std::uint64_t length = TakeUInt(4);
  // Must come before the string is created: a damaged length near 4 GB in a short stream raises
  // here instead of allocating that much.
  if (length > Remaining()) Damaged("text length " + std::to_string(length) + " beyond the data");
  if (length > maxLength) Damaged("text length " + std::to_string(length) + " beyond its bound");
  std::string text(static_cast<std::size_t>(length), '\0');
  Take(text.data(), text.size());
  return text;
}

bool TTagReader::ReadBoolean() {
  const TValueTag tag = TakeTag();
  if (tag != TValueTag::True && tag != TValueTag::False) {
    // TakeTag has already moved past the tag; stepping back makes the reported offset point at it.
    --pos_;
    Damaged("unexpected value tag " + std::to_string(static_cast<int>(tag)));
  }
  return tag == TValueTag::True;
}

void TTagReader::SkipValue() {
  int depth = 0;
  // Counts open lists instead of recursing. For a list holding 1 and a list holding 2, depth runs
  // 1, 1, 2, 2, 1, 0 and the loop ends; a plain value leaves it at 0 and ends after one pass.
  do {
    switch (NextTag()) {
      case TValueTag::ListStart:
        if (++depth > kMaxDepth) Damaged("lists nested too deeply");
        ++pos_;
        break;
      case TValueTag::ListEnd:
        if (depth == 0) Damaged("list end where a value was expected");
        --depth;
        ++pos_;
        break;
      case TValueTag::Integer: ReadInteger(); break;
      case TValueTag::Float: ReadFloat(); break;
      case TValueTag::Currency: ReadCurrency(); break;
      case TValueTag::Text: {
        ++pos_;
        const std::uint64_t length = TakeUInt(4);
        if (length > Remaining()) Damaged("text length beyond the data");
        // Skipped without being kept.
        for (std::uint64_t left = length; left > 0;) {
          // Moves pos_ block by block, so a long text needs no more memory than the read buffer.
          if (pos_ == buffer_.size() && !Fill()) Damaged("unexpected end of data");
          const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer_.size() - pos_));
          pos_ += n;
          left -= n;
        }
        break;
      }
      case TValueTag::False:
      case TValueTag::True: ++pos_; break;
    }
  } while (depth > 0);
}

}  // namespace parvane::classlib
