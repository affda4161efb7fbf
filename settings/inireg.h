#pragma once
// The back end of the settings store: typed values by section and key, kept
// either in a profile (INI) file or under a key of the registry stand-in
// (one subkey per section). It knows nothing of fences or escapes; TIniGT adds them.
//
// Section, key and value texts are CP932 bytes.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classlib/exception.h"
#include "platform/os/profile.h"
#include "platform/os/registry.h"

namespace parvane::settings {

using classlib::Exception;
// Raised when a profile file cannot be written.
PARVANE_DECLARE_EXCEPTION(EIniFileException, Exception);
// Raised when a registry value cannot be written or has another type than asked for.
PARVANE_DECLARE_EXCEPTION(ERegistryException, Exception);

enum class IniRegMode { Ini, Registry };

class TIniReg {
 public:
  // `path`: the profile file, a Linux path or one written Windows style ("\" or
  // "/" as separators, matched ignoring case on disk). Starts in INI mode with the
  // root HKEY_CURRENT_USER and an empty registry key.
  explicit TIniReg(std::string path);
  static TIniReg CreateW(std::u16string_view fileName);
  static TIniReg Create(std::string_view cp932FileName);

  const std::string& Path() const { return path_; }
  IniRegMode Mode() const { return mode_; }
  void SetMode(IniRegMode mode) { mode_ = mode; }
  os::RegRoot RootKey() const { return root_; }
  void SetRootKey(os::RegRoot root) { root_ = root; }
  const std::string& RegKey() const { return regKey_; }
  void SetRegKey(std::string_view key) { regKey_ = key; }
  // The registry file used in registry mode (tests point it elsewhere).
  void SetRegistry(os::Registry registry) { registry_ = std::move(registry); }

  // The stored text: INI mode gives the value trimmed with its quotes kept;
  // registry mode gives a string value. Nothing when the file, section, key or
  // value is missing.
  std::optional<std::string> ReadValue(std::string_view section, std::string_view ident) const;
  void WriteString(std::string_view section, std::string_view ident, std::string_view value);

  // Integers are decimal text in a profile file (also read: "$1F" and "0x1F"
  // hex, one pair of enclosing quotes) and DWORD values in the registry. A value
  // that is not a number gives the default.
  int ReadInteger(std::string_view section, std::string_view ident, int def) const;
  void WriteInteger(std::string_view section, std::string_view ident, int value);
  // Stored as the integers 1 and 0; any other number reads as true.
  bool ReadBool(std::string_view section, std::string_view ident, bool def) const;
  void WriteBool(std::string_view section, std::string_view ident, bool value);

  // The key names of a section (empty when it is missing).
  std::vector<std::string> KeyNames(std::string_view section) const;
  void EraseSection(std::string_view section);

  // Holds the profile file in memory while it lives, so that a series of reads
  // sees one state of the file and a series of writes becomes one rewrite of it:
  // Commit saves every change at once, and a scope left without Commit (by an
  // exception) writes nothing. Scopes nest; only the outermost one loads and
  // saves. Registry mode is not affected.
  class FileScope {
   public:
    explicit FileScope(const TIniReg& ini);
    ~FileScope();
    FileScope(const FileScope&) = delete;
    FileScope& operator=(const FileScope&) = delete;
    void Commit();

   private:
    const TIniReg& ini_;
    bool outermost_ = false;
  };

 private:
  struct OpenFile {
    std::string path;
    os::ProfileFile file;
    bool changed = false;
  };
  // The file held by the open scope, else nullptr.
  OpenFile* Held() const;
  void WriteProfile(std::string_view section, std::string_view ident, std::string_view value);

  // The profile file as it is found on disk now.
  std::string ResolvedPath() const;
  std::u16string SectionKey(std::string_view section) const;
  [[noreturn]] void FailWrite(std::string_view reason) const;

  std::string path_;
  IniRegMode mode_ = IniRegMode::Ini;
  os::RegRoot root_ = os::RegRoot::CurrentUser;
  std::string regKey_;
  os::Registry registry_;
  mutable std::unique_ptr<OpenFile> held_;
  mutable int scopeDepth_ = 0;
  mutable std::string loadError_;  // why the outermost scope could not load the file
};

}  // namespace parvane::settings
