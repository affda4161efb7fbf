#pragma once
// The enhanced grid's column layout in the registry, under HKEY_CURRENT_USER
// at "Software\<save name>": one text value "Column<n>" per grid column,
// "<field name>,<width>". A layout is read and checked whole before anything
// is applied, so a damaged one changes nothing.
#include <optional>
#include <string>
#include <vector>

#include "platform/classlib/dataset.h"
#include "platform/os/registry.h"

namespace parvane::config {

struct LayoutColumn {
  std::string field;  // CP932 field name
  int width = 0;
  bool operator==(const LayoutColumn&) const = default;
};

class TGridLayoutStore {
 public:
  // saveName: the grid's RegistrySaveName (CP932); empty means "EnhGrid".
  TGridLayoutStore(os::Registry& registry, const std::string& saveName);

  const std::u16string& KeyPath() const { return key_; }

  // Writes the grid's columns in order and removes the values of columns the
  // grid no longer has (up to "Column100"). Raises when the registry cannot
  // be written.
  void Save(const std::vector<LayoutColumn>& columns);
  // The stored layout: nullopt when the key is missing. Every entry is parsed
  // first; a width that is not a number raises EConvertError.
  std::optional<std::vector<LayoutColumn>> Read() const;
  // Reads the layout and applies it to the data set's fields: the named
  // fields are shown in the stored order, every other field is hidden.
  // Entries naming no field of the data set, or a field already placed, are
  // passed over. Returns the columns the grid then shows, to take their
  // widths; nullopt, with nothing changed, when there is no layout, when it
  // names no field of the data set, or when it raises.
  std::optional<std::vector<LayoutColumn>> Load(classlib::TDataSet& dataSet) const;

 private:
  os::Registry& registry_;
  std::u16string key_;
};

}  // namespace parvane::config
