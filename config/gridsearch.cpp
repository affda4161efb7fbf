#include "config/gridsearch.h"

#include "platform/classlib/exprparser.h"
#include "platform/classlib/field.h"

namespace parvane::config {

namespace cl = parvane::classlib;

namespace {

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// The data set's own filter, taken before a search and put back after it.
struct SavedFilter {
  std::string text;
  cl::TFilterOptions options;
};

void PutBack(cl::TDataSet& dataSet, const SavedFilter& saved) {
  dataSet.SetFilterText(saved.text);
  dataSet.SetFilterOptions(saved.options);
}

}  // namespace

bool TGridIncrementalSearch::IsSearchKey(char16_t ch) {
  return (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9') ||
         (ch >= u' ' && ch <= u'/');
}

// The range [text, text + $FF] holds every value that starts with the text.
// The filters compare ranges with case, whatever the options say, so both
// sides are upper-cased (a search text is ASCII).
std::string TGridIncrementalSearch::FilterFor(const std::string& fieldName, const std::string& text) {
  const std::string field = "upper(\"" + fieldName + "\")";
  std::string upper = text;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return field + " >= " + Quoted(upper) + " and " + field + " <= " + Quoted(upper + '\xFF');
}

bool TGridIncrementalSearch::KeyTyped(cl::TField& field, char16_t ch) {
  if (!IsSearchKey(ch) || !cl::IsStringType(field.DataType()) || !dataSet_.Active()) return false;
  const SavedFilter saved{dataSet_.Filter(), dataSet_.FilterOptions()};
  try {
    // A text that was set while the data set was closed has never been
    // parsed; one that does not parse could not be put back.
    cl::parseFilter(saved.text, saved.options);
  } catch (const cl::EExprParserError&) {
    return false;
  }
  if (dataSet_.IsEmpty()) return true;

  const std::string text = text_ + static_cast<char>(ch);
  std::string filter = FilterFor(field.FieldName(), text);
  // A filtered data set shows only its own rows: the search must not land on
  // another one.
  if (dataSet_.Filtered() && !saved.text.empty()) filter = "(" + saved.text + ") and (" + filter + ")";

  dataSet_.DisableControls();
  const cl::TBookmark home = dataSet_.GetBookmark();
  bool found = false;
  cl::TBookmark at;
  try {
    dataSet_.SetFilterText(filter);
    cl::TFilterOptions options = saved.options;
    options.caseInsensitive = true;
    dataSet_.SetFilterOptions(options);
    // From the current row on: step back one row and look forward, so the
    // current row stays when it still matches; then from the top.
    // A filtered data set hides the current row when it does not match.
    bool fromHome = true;
    try {
      dataSet_.GotoBookmark(home);
    } catch (const std::exception&) {
      fromHome = false;
    }
    found = fromHome && dataSet_.MoveBy(-1) != 0 ? dataSet_.FindNext() : dataSet_.FindFirst();
    if (!found) found = dataSet_.FindFirst();
    if (found) at = dataSet_.GetBookmark();
    PutBack(dataSet_, saved);
    // Putting a filter back may move a filtered data set to its first row.
    if (found) {
      try {
        dataSet_.GotoBookmark(at);
      } catch (const std::exception&) {
        found = false;
      }
    }
    if (!found) dataSet_.GotoBookmark(home);
  } catch (...) {
    try {
      PutBack(dataSet_, saved);
      dataSet_.GotoBookmark(home);
    } catch (...) {
    }
    dataSet_.EnableControls();
    throw;
  }
  dataSet_.EnableControls();
  if (found) text_ = text;
  return true;
}

}  // namespace parvane::config
