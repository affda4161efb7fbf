/*
 * Keeps one process-wide clipboard in memory. TClipboard has no data of its own: its methods and
 * the registration functions work on a single ClipboardState and hold its mutex while they use it.
 * Names, data and graphic classes are separate tables, so Clear empties the data and leaves the
 * registrations.
 */
#include "platform/classlib/clipboard.h"

#include <list>
#include <map>
#include <mutex>

namespace parvane::classlib {

namespace {

constexpr TClipFormat kFirstRegistered = 0xC000;

// Folds only ASCII letters, so comparing names does not depend on the locale.
std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

struct ClipboardState {
  std::mutex lock;
  std::vector<std::string> names;  // format kFirstRegistered + i
  std::map<TClipFormat, std::vector<std::uint8_t>> data;
  std::list<std::pair<TClipFormat, TGraphicFormat>> graphics;  // newest last

  static ClipboardState& instance() {
    static ClipboardState state;
    return state;
  }
};

}  // namespace

TClipFormat RegisterClipboardFormat(const std::string& name) {
  auto& s = ClipboardState::instance();
  std::lock_guard guard(s.lock);
  if (name.empty()) throw EOutOfResources(std::string(kOutOfResourcesText));
  const std::string key = upper(name);
  for (std::size_t i = 0; i < s.names.size(); ++i)
    if (upper(s.names[i]) == key) return static_cast<TClipFormat>(kFirstRegistered + i);
  // Indexes 0 to 16383 map to 0xC000 to 0xFFFF; one more name would need a number past 16 bits.
  if (s.names.size() >= 0x10000 - kFirstRegistered) throw EOutOfResources(std::string(kOutOfResourcesText));
  s.names.push_back(name);
  return static_cast<TClipFormat>(kFirstRegistered + s.names.size() - 1);
}

std::string GetClipboardFormatName(TClipFormat format) {
  auto& s = ClipboardState::instance();
  std::lock_guard guard(s.lock);
  if (format < kFirstRegistered || format - kFirstRegistered >= static_cast<int>(s.names.size())) return {};
  return s.names[format - kFirstRegistered];
}

void TClipboard::Clear() {
  auto& s = ClipboardState::instance();
  std::lock_guard guard(s.lock);
  s.data.clear();
}

void TClipboard::SetAsHandle(TClipFormat format, std::vector<std::uint8_t> data) {
  auto& s = ClipboardState::instance();
  std::lock_guard guard(s.lock);
  s.data[format] = std::move(data);
}

bool TClipboard::HasFormat(TClipFormat format) const {
  auto& s = ClipboardState::instance();
  std::lock_guard guard(s.lock);
  return s.data.count(format) != 0;
}

std::vector<std::uint8_t> TClipboard::GetAsHandle(TClipFormat format) const {
  auto& s = ClipboardState::instance();
  std::lock_guard guard(s.lock);
  auto it = s.data.find(format);
  if (it == s.data.end()) throw EInvalidGraphicOperation(std::string("Unsupported clipboard format"));
  // The copy is made under the lock, so a later SetAsHandle or Clear does not affect the caller's
  // bytes.
  return it->second;
}

TClipboard& Clipboard() {
  static TClipboard clipboard;
  return clipboard;
}

void RegisterClipboardGraphic(TClipFormat format, const std::string& className, TGraphicFactory create) {
  // Looked up before the lock is taken: GetClipboardFormatName locks the same std::mutex, which a
  // thread must not lock twice.
  const std::string name = GetClipboardFormatName(format);
  auto& s = ClipboardState::instance();
  std::lock_guard guard(s.lock);
  s.graphics.push_back({format, TGraphicFormat{"", name, className, std::move(create)}});
}

void UnregisterClipboardGraphic(const std::string& className) {
  auto& s = ClipboardState::instance();
  std::lock_guard guard(s.lock);
  // Once these entries are gone, an older registration of the same format by another class is
  // found again.
  s.graphics.remove_if([&](const auto& entry) { return entry.second.ClassName == className; });
}

const TGraphicFormat* FindClipboardGraphic(TClipFormat format) {
  auto& s = ClipboardState::instance();
  std::lock_guard guard(s.lock);
  // Searches newest first. The pointer is used after the lock is released: std::list keeps its
  // elements in place when others are added, so it stays valid until the class is unregistered.
  for (auto it = s.graphics.rbegin(); it != s.graphics.rend(); ++it)
    if (it->first == format) return &it->second;
  return nullptr;
}

}  // namespace parvane::classlib
