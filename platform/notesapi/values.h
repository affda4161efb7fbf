#pragma once
// The byte layouts of item values, as callers see them after the type word:
//
//   TYPE_TEXT          the LMBCS text; a multi-line text has NUL between lines
//   TYPE_TEXT_LIST     WORD n, WORD length[n], then the n texts back to back
//   TYPE_NUMBER        an IEEE 754 double
//   TYPE_NUMBER_RANGE  WORD n, WORD pairs, n doubles, then pairs x 2 doubles
//   TYPE_TIME          a TIMEDATE (two DWORDs)
//   TYPE_TIME_RANGE    WORD n, WORD pairs, n TIMEDATEs, then pairs x 2 TIMEDATEs
//   TYPE_NOTEREF_LIST  WORD n, then n UNIDs
//   others             kept as they are (composite records, MIME parts, objects)
//
// All numbers are little-endian. A stored value ("raw value") is the type
// word followed by these bytes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/notesapi/types.h"

namespace parvane::notesapi {

std::string encodeTextList(const std::vector<std::string>& entries);
// The entries, or nothing when the lengths run past the end of the value.
std::optional<std::vector<std::string>> decodeTextList(std::string_view value);
// One entry of a whole list, read in place: a list of ten thousand names is
// walked entry by entry without copying it each time. Nothing when the index
// is past the end or the list is damaged, as decodeTextList has it.
std::optional<std::string_view> textListEntry(std::string_view value, WORD index);
std::optional<WORD> textListCount(std::string_view value);

std::string encodeNumber(double n);
std::string encodeNumberRange(const std::vector<double>& numbers);
std::string encodeTime(const TIMEDATE& t);
std::string encodeTimeRange(const std::vector<TIMEDATE>& times, const std::vector<TIMEDATE_PAIR>& pairs = {});
std::string encodeNoteRefList(const std::vector<UNID>& unids);

struct NumberRange {
  std::vector<double> numbers;
  std::vector<std::pair<double, double>> pairs;
};
struct TimeRange {
  std::vector<TIMEDATE> times;
  std::vector<TIMEDATE_PAIR> pairs;
};
std::optional<double> decodeNumber(std::string_view value);
std::optional<NumberRange> decodeNumberRange(std::string_view value);
std::optional<TIMEDATE> decodeTime(std::string_view value);
std::optional<TimeRange> decodeTimeRange(std::string_view value);
std::optional<std::vector<UNID>> decodeNoteRefList(std::string_view value);

// The type word followed by the value.
std::string rawValue(WORD type, std::string_view value);

// Item names compare ignoring the case of ASCII letters; the bytes of LMBCS
// group sequences compare exactly.
bool itemNameEquals(std::string_view a, std::string_view b);

// The case-folded UTF-8 form of an LMBCS text: two texts are equal ignoring
// case when their keys are equal. Searches and unread tables compare by it.
std::string textKey(std::string_view lmbcs);

}  // namespace parvane::notesapi
