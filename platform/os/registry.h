#pragma once
// The registry stand-in: one profile file ($PARVANE_REGISTRY, by default
// ~/.config/parvane/registry.ini), one section per key path such as
// "[HKEY_CURRENT_USER\Software\Parvane]", one line per value:
//   name=sz:"text"        (also expand_sz:"text"; "\\", "\r" and "\n" escaped)
//   name=dword:123        name=qword:123 (decimal)
//   name=binary:0a1bff    (hex bytes)
// The default value of a key is named "@". Key paths and value names match
// ignoring case. A new file is written as UTF-16LE so that any text survives;
// a hand-written CP932 file is read as well. Reading never creates anything.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvane::os {

// In the order of the Windows roots 0x80000000 .. 0x80000006.
enum class RegRoot { ClassesRoot, CurrentUser, LocalMachine, Users, PerformanceData, CurrentConfig, DynData };

enum class RegType { String, ExpandString, DWord, QWord, Binary };

struct RegValue {
  RegType type = RegType::String;
  std::u16string text;      // String, ExpandString
  std::uint64_t number = 0;  // DWord, QWord
  std::string bytes;        // Binary

  static RegValue string(std::u16string text) { return {RegType::String, std::move(text), 0, {}}; }
  static RegValue dword(std::uint32_t n) { return {RegType::DWord, {}, n, {}}; }
  bool operator==(const RegValue&) const = default;
};

// "HKEY_CURRENT_USER" and so on.
std::u16string regRootName(RegRoot root);

// $PARVANE_REGISTRY, else $HOME/.config/parvane/registry.ini.
std::string registryFilePath();

class Registry {
 public:
  explicit Registry(std::string file = registryFilePath());

  const std::string& file() const { return file_; }

  // A key exists when it was created or holds a subkey. Key paths use "\".
  bool keyExists(RegRoot root, std::u16string_view key) const;
  std::optional<RegValue> readValue(RegRoot root, std::u16string_view key, std::u16string_view name) const;
  std::vector<std::u16string> valueNames(RegRoot root, std::u16string_view key) const;
  // The names of the keys one level below `key`.
  std::vector<std::u16string> subKeyNames(RegRoot root, std::u16string_view key) const;

  // Writes return false when the file cannot be written or a name cannot be
  // stored (a value name with "=" or a line break, or one starting with "[" or ";").
  bool createKey(RegRoot root, std::u16string_view key);
  bool writeValue(RegRoot root, std::u16string_view key, std::u16string_view name, const RegValue& value);
  bool deleteValue(RegRoot root, std::u16string_view key, std::u16string_view name);
  // Deletes the key with everything below it.
  bool deleteKey(RegRoot root, std::u16string_view key);

 private:
  std::string file_;
};

}  // namespace parvane::os
