#pragma once
// Notes distinguished names: canonical and abbreviated forms and single
// components. Names pass to the Notes name functions as they are given.
#include <string>
#include <string_view>

#include "platform/notesapi/types.h"

namespace parvane::notes {

class TNotesName {
 public:
  explicit TNotesName(std::string_view name = {});
  // The name in canonical form (an abbreviated name is converted).
  void SetName(std::string_view name);
  const std::string& Name() const { return name_; }
  // 0 CN (the whole name when it has none), 1 G, 2 S, 3 I, 4 Q, 5 C, 6-9 OU1-4,
  // 10 ADMD, 11 PRMD, 12 O; any other index gives "".
  std::string GetComponent(int index);

  // True when the name holds "/key=" for a key of DNComponentKeys (a name of
  // a CN= component alone is not canonical).
  static bool IsCanonical(std::string_view name);
  // Canonical (with an optional template lending its organisation) or abbreviated form.
  static std::string ConvertName(std::string_view name, bool toCanonical, std::string_view templateName = {});

 private:
  std::string name_;
  DN_COMPONENTS components_{};
  bool parsed_ = false;
};

}  // namespace parvane::notes
