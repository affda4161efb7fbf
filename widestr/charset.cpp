#include "widestr/charset.h"

#include <algorithm>
#include <string>

#include "platform/classlib/stream.h"

namespace parvane::widestr {
namespace {

bool isContinuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

// Length of the UTF-8 sequence starting at `at`, or 0 when it is not well-formed.
// A sequence passes only when exactly the continuation bytes it needs follow (a run
// of more is as wrong as a run of fewer). Bytes from `limit` on count only to
// complete a sequence that starts before it; `limit` is no hindrance at the end of
// the text.
size_t sequenceLength(std::string_view bytes, size_t at, size_t limit, bool rejectSurrogates) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char lead = p[at];
  size_t trail;                          // continuation bytes the lead asks for
  unsigned char low = 0x80, high = 0xBF;  // the range of the first of them
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED && rejectSurrogates) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  size_t end = std::min(limit, bytes.size());
  if (at + 1 + trail > end) end = std::min(bytes.size(), at + 1 + trail);
  if (at + 1 >= end || p[at + 1] < low || p[at + 1] > high) return 0;
  size_t run = 0;  // counted up to 4, as far as the examined bytes go
  for (size_t i = at + 1; i < end && run < 4 && isContinuation(p[i]); ++i) ++run;
  return run == trail ? 1 + trail : 0;
}

}  // namespace

bool IsUTF8(std::string_view bytes) {
  const size_t n = std::min(bytes.size(), kIsUtf8ScanLimit);
  if (n == 0) return false;
  if (n >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return true;
  size_t sequences = 0;
  for (size_t i = 0; i < n;) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t length = sequenceLength(bytes, i, kIsUtf8ScanLimit, false);
    if (length == 0) return false;
    ++sequences;
    i += length;
  }
  return sequences > 0;
}

bool StreamHasUTF8(std::string_view bytes) {
  const size_t n = std::min(bytes.size(), kStreamHasUtf8ScanLimit);
  for (size_t i = 0; i < n; ++i) {
    if (static_cast<unsigned char>(bytes[i]) >= 0x80) {
      return sequenceLength(bytes, i, kStreamHasUtf8ScanLimit, true) > 0;
    }
  }
  return false;
}

namespace {

// Reads up to `limit` bytes plus the look-ahead from the position, in one piece.
std::string readForCheck(classlib::TStream& stream, size_t limit) {
  const int64_t remaining = std::max<int64_t>(0, stream.Size() - stream.Position());
  std::string bytes(static_cast<size_t>(std::min<int64_t>(remaining, limit + kUtf8Lookahead)), '\0');
  stream.ReadBuffer(bytes.data(), bytes.size());
  return bytes;
}

}  // namespace

bool IsUTF8(classlib::TStream& stream) {
  const std::string bytes = readForCheck(stream, kIsUtf8ScanLimit);
  stream.Seek(-static_cast<int64_t>(bytes.size()), classlib::soCurrent);
  return IsUTF8(bytes);
}

bool StreamHasUTF8(classlib::TStream& stream) {
  const std::string bytes = readForCheck(stream, kStreamHasUtf8ScanLimit);
  if (!bytes.empty()) stream.SetPosition(0);
  return StreamHasUTF8(bytes);
}

std::optional<TStreamCharSet> MarkedCharSet(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE")) return scsUtf16LE;
  if (bytes.starts_with("\xFE\xFF")) return scsUtf16BE;
  if (bytes.starts_with("\xEF\xBB\xBF")) return scsUtf8;
  return std::nullopt;
}

TStreamCharSet DetectStreamCharSet(classlib::TStream& stream, Utf8ContentCheck check) {
  std::string head(static_cast<std::size_t>(std::clamp<int64_t>(stream.Size() - stream.Position(), 0, 3)), '\0');
  stream.ReadBuffer(head.data(), head.size());
  const std::optional<TStreamCharSet> marked = MarkedCharSet(head);
  // The position is left after the mark, or where it was.
  const std::size_t markLength = !marked ? 0 : *marked == scsUtf8 ? 3 : 2;
  stream.Seek(static_cast<int64_t>(markLength) - static_cast<int64_t>(head.size()), classlib::soCurrent);
  if (marked) return *marked;
  const bool utf8 = check == Utf8ContentCheck::IsUTF8 ? IsUTF8(stream) : StreamHasUTF8(stream);
  return utf8 ? scsUtf8 : scsAnsi;
}

}  // namespace parvane::widestr
