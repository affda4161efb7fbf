#pragma once
// Incremental search of the enhanced grid: characters typed on a string column
// of a read-only grid build a search text, and the data set moves to the first
// row, from the current one on, whose value starts with it (case ignored).
// The search runs through the data set's own filter machinery (FindFirst /
// FindNext with a range filter), and the data set's own filter text and
// options are put back after every key, so a search never leaves a filter of
// its own behind.
#include <string>

#include "platform/classlib/dataset.h"

namespace parvane::config {

class TGridIncrementalSearch {
 public:
  explicit TGridIncrementalSearch(classlib::TDataSet& dataSet) : dataSet_(dataSet) {}

  // The keys that extend a search: ASCII letters, digits and " " to "/".
  static bool IsSearchKey(char16_t ch);
  // The range filter for a search text on a field; "'" is doubled inside the
  // literals, so any text makes a well-formed filter.
  static std::string FilterFor(const std::string& fieldName, const std::string& text);

  // One character typed on the column of `field`. False when the key starts
  // no search (not a search key, not a string field, or the data set's own
  // filter text cannot be put back); the caller then handles the key as
  // usual. True when the key was taken: the data set moved to a matching row
  // and the text grew, or nothing matched, the data set stayed on its row and
  // the character was dropped.
  bool KeyTyped(classlib::TField& field, char16_t ch);
  const std::string& SearchText() const { return text_; }
  // The search ends (the grid scrolled, another column was entered).
  void Clear() { text_.clear(); }

 private:
  classlib::TDataSet& dataSet_;
  std::string text_;
};

}  // namespace parvane::config
