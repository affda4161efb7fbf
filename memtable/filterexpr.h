#pragma once
// Evaluation of a parsed filter expression for one record of a data set: the
// field nodes read the data set's fields (which show the record under test),
// the operators follow the Variant rules, and the result decides whether the
// record passes. Errors are EMemTableError.
#include <string>
#include <string_view>

#include "platform/classlib/dataset.h"
#include "platform/classlib/exprparser.h"
#include "platform/classlib/variant.h"

namespace parvane::memtable {

// The value of the expression for the record the data set's fields show now.
classlib::Variant EvaluateFilter(const classlib::ExprNode& node, classlib::TDataSet& dataSet);

// True when the value of the expression converts to true (Null does not).
bool FilterAccepts(const classlib::ExprNode& node, classlib::TDataSet& dataSet);

// Upper- or lower-cases the single-byte ASCII letters of a CP932 text; the
// bytes of double-byte characters are left alone (a trail byte may look like a
// letter: ア is 83 41 and ヂ 83 61).
std::string FoldAsciiCase(std::string_view text, bool upper);

// A file-name mask: "*" matches any run of characters, "?" one character
// (a double-byte character counts as one), "[...]" one character of a set
// ("a-z" ranges, "!" first to negate). ASCII letters match without regard to case.
bool MatchesMask(std::string_view text, std::string_view mask);

}  // namespace parvane::memtable
