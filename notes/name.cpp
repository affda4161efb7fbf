/*
 * Keeps a distinguished name in canonical form and cuts single components out of it, parsing on
 * the first request and keeping the offsets until SetName changes the name.
 */
#include "notes/name.h"

#include "notes/conversions.h"
#include "notes/errors.h"
#include "platform/notesapi/notesapi.h"

namespace parvane::notes {

TNotesName::TNotesName(std::string_view name) {
  if (!name.empty()) SetName(name);
}

void TNotesName::SetName(std::string_view name) {
  // An unchanged name keeps its parsed offsets; a different one makes them invalid, as they point
  // into name_.
  if (name == name_) return;
  parsed_ = false;
  name_ = IsCanonical(name) ? std::string(name) : ConvertName(name, true);
}

bool TNotesName::IsCanonical(std::string_view name) {
  std::string upper;
  // Only a to z are raised, independent of the locale.
  for (char c : name) upper.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c);
  for (const char* key : DNComponentKeys)
    if (upper.find(std::string("/") + key + "=") != std::string::npos) return true;
  return false;
}

std::string TNotesName::ConvertName(std::string_view name, bool toCanonical, std::string_view templateName) {
  std::string in(name), tmpl(templateName);
  char out[256] = {};
  WORD length = 0;
  STATUS s = toCanonical ? DNCanonicalize(0, tmpl.empty() ? nullptr : tmpl.c_str(), in.c_str(), out, 255, &length)
                         : DNAbbreviate(0, nullptr, in.c_str(), out, 255, &length);
  CheckNotesStatus(s);
  return out;
}

std::string TNotesName::GetComponent(int index) {
  if (index < 0 || index > 12) return {};
  if (!parsed_) {
    CheckNotesStatus(DNParse(0, nullptr, name_.c_str(), &components_, sizeof components_));
    parsed_ = true;
  }
  std::size_t offset = components_.Offset[index], length = components_.Length[index];
  // Offsets that reach beyond the name yield an empty component instead of an exception from
  // substr.
  std::string part = offset + length <= name_.size() ? name_.substr(offset, length) : std::string();
  if (index == 0 && part.empty()) return name_;
  return part;
}

}  // namespace parvane::notes
