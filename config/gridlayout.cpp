/*
 * Keeps a grid's column order and widths as numbered registry values and applies them to a data
 * set's fields. Save writes the values from Column0 upwards, and Read collects them in the same
 * order until the first gap. Load builds on Read: it matches the stored names to fields first, and
 * changes the fields only once at least one has matched.
 */
#include "config/gridlayout.h"

#include <algorithm>

#include "platform/classlib/exception.h"
#include "platform/classlib/field.h"
#include "platform/classlib/numbers.h"
#include "platform/text/cp932.h"

namespace parvane::config {

namespace cl = parvane::classlib;

namespace {

constexpr int kLastColumnValue = 100;
// At most this many characters after the "," are the width.
constexpr size_t kWidthLength = 20;

std::u16string ValueName(int n) {
  std::string name = "Column" + std::to_string(n);
  return std::u16string(name.begin(), name.end());
}

// "NAME,64" gives field NAME and width 64. Without a comma the field stays empty and the text is
// taken as the width, so a bare "NAME" raises in StrToInt.
LayoutColumn ParseEntry(const std::string& entry) {
  const size_t comma = entry.find(',');
  LayoutColumn column;
  std::string width;
  if (comma == std::string::npos) {
    width = entry.substr(0, kWidthLength);
  } else {
    column.field = entry.substr(0, comma);
    width = entry.substr(comma + 1, kWidthLength);
  }
  column.width = cl::StrToInt(width);
  return column;
}

}  // namespace

TGridLayoutStore::TGridLayoutStore(os::Registry& registry, const std::string& saveName) : registry_(registry) {
  key_ = u"Software\\" + (saveName.empty() ? std::u16string(u"EnhGrid") : text::cp932ToUtf16(saveName));
}

void TGridLayoutStore::Save(const std::vector<LayoutColumn>& columns) {
  const os::RegRoot root = os::RegRoot::CurrentUser;
  bool written = registry_.createKey(root, key_);
  // The first failed write ends both loops and leads to the exception; values already written stay
  // in the registry.
  for (size_t i = 0; written && i < columns.size(); ++i) {
    const std::string entry = columns[i].field + "," + std::to_string(columns[i].width);
    written = registry_.writeValue(root, key_, ValueName(static_cast<int>(i)),
                                   os::RegValue::string(text::cp932ToUtf16(entry)));
  }
  // With three columns this clears Column3 to Column100. Read goes on until a value is missing, so
  // a leftover Column3 would come back as a fourth column.
  for (int n = static_cast<int>(columns.size()); written && n <= kLastColumnValue; ++n) {
    if (registry_.readValue(root, key_, ValueName(n))) written = registry_.deleteValue(root, key_, ValueName(n));
  }
  if (!written) throw cl::Exception(text::cp932(u"Cannot save the layout in ") + text::utf8ToCp932(registry_.file()));
}

std::optional<std::vector<LayoutColumn>> TGridLayoutStore::Read() const {
  const os::RegRoot root = os::RegRoot::CurrentUser;
  if (!registry_.keyExists(root, key_)) return std::nullopt;
  std::vector<LayoutColumn> columns;
  for (int n = 0;; ++n) {
    std::optional<os::RegValue> value = registry_.readValue(root, key_, ValueName(n));
    // An empty value ends the list like a missing one, and later values are ignored. A key without
    // values gives an empty list, not nullopt.
    if (!value || value->text.empty()) break;
    columns.push_back(ParseEntry(text::utf16ToCp932(value->text)));
  }
  return columns;
}

std::optional<std::vector<LayoutColumn>> TGridLayoutStore::Load(cl::TDataSet& dataSet) const {
  std::optional<std::vector<LayoutColumn>> stored = Read();
  if (!stored) return std::nullopt;
  std::vector<LayoutColumn> shown;
  std::vector<cl::TField*> placed;
  for (const LayoutColumn& column : *stored) {
    cl::TField* field = dataSet.FindField(column.field);
    // Compares the fields found, not the stored names, so the first entry for a field wins and its
    // width is kept.
    if (!field || std::find(placed.begin(), placed.end(), field) != placed.end()) continue;
    placed.push_back(field);
    shown.push_back({field->FieldName(), column.width});
  }
  // A layout that shows nothing would leave an empty grid behind.
  if (placed.empty()) return std::nullopt;
  // Parsing and matching are finished here, so a bad width has already raised before any field is
  // hidden.
  for (int i = 0; i < dataSet.FieldCount(); ++i) dataSet.Fields(i)->SetVisible(false);
  for (size_t n = 0; n < placed.size(); ++n) {
    // Numbers follow the kept entries, so skipped ones leave no gap in the indexes.
    placed[n]->SetIndex(static_cast<int>(n));
    placed[n]->SetVisible(true);
  }
  // The grids over the data set rebuild their columns.
  dataSet.DataEvent(cl::TDataEvent::deLayoutChange, nullptr);
  return shown;
}

}  // namespace parvane::config
