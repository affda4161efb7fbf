#include "platform/notesapi/values.h"

#include "platform/notesapi/ods.h"
#include "platform/text/casemap.h"
#include "platform/text/lmbcs.h"
#include "platform/text/utf.h"

namespace parvane::notesapi {

std::string encodeTextList(const std::vector<std::string>& entries) {
  std::string out;
  OdsWriter w(out);
  w.word(static_cast<WORD>(entries.size()));
  for (const std::string& e : entries) w.word(static_cast<WORD>(e.size()));
  for (const std::string& e : entries) w.bytes(e);
  return out;
}

std::optional<std::vector<std::string>> decodeTextList(std::string_view value) {
  OdsReader r(value);
  WORD n = 0;
  if (!r.word(n)) return std::nullopt;
  std::vector<WORD> lengths(n);
  for (WORD& len : lengths) r.word(len);
  std::vector<std::string> entries;
  entries.reserve(n);
  for (WORD len : lengths) {
    std::string_view text;
    if (!r.bytes(len, text)) return std::nullopt;
    entries.emplace_back(text);
  }
  return entries;
}

namespace {

// The count, and where the texts start, when every length fits the value.
struct TextListShape {
  WORD count = 0;
  std::size_t textsStart = 0;
};

std::optional<TextListShape> textListShape(std::string_view value) {
  OdsReader r(value.data(), value.size());
  TextListShape shape;
  if (!r.word(shape.count)) return std::nullopt;
  std::size_t total = 0;
  for (WORD i = 0; i < shape.count; ++i) {
    WORD length = 0;
    if (!r.word(length)) return std::nullopt;
    total += length;
  }
  shape.textsStart = r.position();
  if (total > value.size() - shape.textsStart) return std::nullopt;
  return shape;
}

}  // namespace

std::optional<WORD> textListCount(std::string_view value) {
  const auto shape = textListShape(value);
  if (!shape) return std::nullopt;
  return shape->count;
}

std::optional<std::string_view> textListEntry(std::string_view value, WORD index) {
  const auto shape = textListShape(value);
  if (!shape || index >= shape->count) return std::nullopt;
  OdsReader lengths(value.data(), value.size());
  lengths.skip(2);
  std::size_t offset = shape->textsStart;
  WORD length = 0;
  for (WORD i = 0; i <= index; ++i) {
    if (i > 0) offset += length;
    lengths.word(length);
  }
  return value.substr(offset, length);
}

std::string encodeNumber(double n) {
  std::string out;
  OdsWriter(out).number(n);
  return out;
}

std::string encodeNumberRange(const std::vector<double>& numbers) {
  std::string out;
  OdsWriter w(out);
  w.word(static_cast<WORD>(numbers.size()));
  w.word(0);
  for (double n : numbers) w.number(n);
  return out;
}

std::string encodeTime(const TIMEDATE& t) {
  std::string out;
  OdsWriter(out).timedate(t);
  return out;
}

std::string encodeTimeRange(const std::vector<TIMEDATE>& times, const std::vector<TIMEDATE_PAIR>& pairs) {
  std::string out;
  OdsWriter w(out);
  w.word(static_cast<WORD>(times.size()));
  w.word(static_cast<WORD>(pairs.size()));
  for (const TIMEDATE& t : times) w.timedate(t);
  for (const TIMEDATE_PAIR& p : pairs) {
    w.timedate(p.Lower);
    w.timedate(p.Upper);
  }
  return out;
}

std::string encodeNoteRefList(const std::vector<UNID>& unids) {
  std::string out;
  OdsWriter w(out);
  w.word(static_cast<WORD>(unids.size()));
  for (const UNID& u : unids) w.unid(u);
  return out;
}

std::optional<double> decodeNumber(std::string_view value) {
  OdsReader r(value);
  double n = 0;
  if (!r.number(n)) return std::nullopt;
  return n;
}

std::optional<NumberRange> decodeNumberRange(std::string_view value) {
  OdsReader r(value);
  WORD n = 0, pairs = 0;
  if (!r.word(n) || !r.word(pairs)) return std::nullopt;
  NumberRange range;
  range.numbers.resize(n);
  for (double& d : range.numbers) r.number(d);
  range.pairs.resize(pairs);
  for (auto& [lo, hi] : range.pairs) r.number(lo) && r.number(hi);
  if (!r.ok()) return std::nullopt;
  return range;
}

std::optional<TIMEDATE> decodeTime(std::string_view value) {
  OdsReader r(value);
  TIMEDATE t{};
  if (!r.timedate(t)) return std::nullopt;
  return t;
}

std::optional<TimeRange> decodeTimeRange(std::string_view value) {
  OdsReader r(value);
  WORD n = 0, pairs = 0;
  if (!r.word(n) || !r.word(pairs)) return std::nullopt;
  TimeRange range;
  range.times.resize(n);
  for (TIMEDATE& t : range.times) r.timedate(t);
  range.pairs.resize(pairs);
  for (TIMEDATE_PAIR& p : range.pairs) r.timedate(p.Lower) && r.timedate(p.Upper);
  if (!r.ok()) return std::nullopt;
  return range;
}

std::optional<std::vector<UNID>> decodeNoteRefList(std::string_view value) {
  OdsReader r(value);
  WORD n = 0;
  if (!r.word(n)) return std::nullopt;
  std::vector<UNID> unids(n);
  for (UNID& u : unids) r.unid(u);
  if (!r.ok()) return std::nullopt;
  return unids;
}

std::string rawValue(WORD type, std::string_view value) {
  std::string out;
  OdsWriter w(out);
  w.word(type);
  w.bytes(value);
  return out;
}

std::string textKey(std::string_view lmbcs) {
  // Plain ASCII (no LMBCS group bytes, no controls) folds to lower case as it
  // is; most names and addresses take this way and skip the converter.
  bool ascii = true;
  for (char c : lmbcs) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    std::string out(lmbcs);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
  }
  return text::utf16ToUtf8(text::foldCase(text::lmbcsToUtf16(text::Lmbcs(std::string(lmbcs)))));
}

bool itemNameEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  size_t i = 0;
  while (i < a.size()) {
    auto ca = static_cast<unsigned char>(a[i]);
    auto cb = static_cast<unsigned char>(b[i]);
    if (ca != 0 && ca < 0x20) {
      // An LMBCS group byte and its one or two data bytes: exact.
      size_t len = (ca >= 0x10 && ca <= 0x14) ? 3 : 2;
      if (a.substr(i, len) != b.substr(i, len)) return false;
      i += len;
      continue;
    }
    auto fold = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; };
    if (fold(ca) != fold(cb)) return false;
    ++i;
  }
  return true;
}

}  // namespace parvane::notesapi
