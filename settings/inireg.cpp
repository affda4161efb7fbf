/*
 * Stores and fetches typed values in one of two places, chosen on each call by mode_: a profile
 * file or the registry. In INI mode a read uses the file held by an open FileScope, else it goes
 * to disk. A write opens a scope of its own, changes the held copy, marks it changed and commits.
 * Inside a caller's scope that inner commit does nothing, so the caller must call Commit itself or
 * its writes are dropped.
 */
#include "settings/inireg.h"

#include <stdexcept>
#include <system_error>

#include "platform/classlib/numbers.h"
#include "platform/os/paths.h"
#include "platform/os/profile.h"
#include "platform/text/cp932.h"
#include "platform/text/utf.h"

namespace parvane::settings {
namespace {

int profileInteger(std::string text, int def) {
  text = os::stripProfileQuotes(text);
  // The hex prefix becomes the "$" that TryStrToInt reads, so "0x1F" is parsed as "$1F", 31. A
  // bare "0x" is left alone and gives the default.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text = "$" + text.substr(2);
  int value;
  return classlib::TryStrToInt(text, value) ? value : def;
}

}  // namespace

TIniReg::TIniReg(std::string path) : path_(std::move(path)) {}

TIniReg TIniReg::CreateW(std::u16string_view fileName) { return TIniReg(text::utf16ToUtf8(fileName)); }

TIniReg TIniReg::Create(std::string_view cp932FileName) { return TIniReg(text::cp932ToUtf8(cp932FileName)); }

std::string TIniReg::ResolvedPath() const { return os::resolvePath(path_); }

// With RegKey "Software\App", section "DEBUG" gives "Software\App\DEBUG"; an empty RegKey leaves a
// leading backslash.
std::u16string TIniReg::SectionKey(std::string_view section) const {
  return text::cp932ToUtf16(regKey_) + u"\\" + text::cp932ToUtf16(section);
}

void TIniReg::FailWrite(std::string_view reason) const {
  throw EIniFileException("Unable to write to " + text::utf8ToCp932(path_) + " (" + std::string(reason) + ")");
}

TIniReg::FileScope::FileScope(const TIniReg& ini) : ini_(ini) {
  // The depth is counted first, even for a scope that then holds nothing, because the destructor
  // lowers it every time.
  if (ini_.scopeDepth_++ > 0 || ini_.mode_ != IniRegMode::Ini || ini_.path_.empty()) return;
  const std::string path = ini_.ResolvedPath();
  try {
    // The resolved path is kept with the contents, so that Commit saves to the very file that was
    // loaded.
    ini_.held_ = std::make_unique<OpenFile>(OpenFile{path, os::ProfileFile::load(path), false});
    outermost_ = true;
  } catch (const std::system_error& e) {
    // An unreadable file reads as empty and cannot be written.
    ini_.loadError_ = text::utf8ToCp932(e.code().message());
  }
}

TIniReg::FileScope::~FileScope() {
  --ini_.scopeDepth_;
  // Changes not committed by now are discarded with the held copy.
  if (outermost_) ini_.held_.reset();
}

void TIniReg::FileScope::Commit() {
  // A nested scope leaves saving to the outermost one, and an unchanged file is not rewritten.
  if (!outermost_ || !ini_.held_->changed) return;
  try {
    ini_.held_->file.save(ini_.held_->path);
    // Cleared only after a successful save; if save throws, the changes still count as unsaved.
    ini_.held_->changed = false;
  } catch (const std::system_error& e) {
    ini_.FailWrite(text::utf8ToCp932(e.code().message()));
  }
}

TIniReg::OpenFile* TIniReg::Held() const { return mode_ == IniRegMode::Ini ? held_.get() : nullptr; }

std::optional<std::string> TIniReg::ReadValue(std::string_view section, std::string_view ident) const {
  if (mode_ == IniRegMode::Ini) {
    // The held copy comes first, so a read inside a scope sees writes not yet on disk.
    if (OpenFile* held = Held()) return held->file.ansiValue(section, ident);
    if (path_.empty()) return std::nullopt;
    return os::readPrivateProfileValue(section, ident, ResolvedPath());
  }
  std::optional<os::RegValue> v = registry_.readValue(root_, SectionKey(section), text::cp932ToUtf16(ident));
  if (!v) return std::nullopt;
  if (v->type != os::RegType::String && v->type != os::RegType::ExpandString) {
    throw ERegistryException("Invalid data type for '" + std::string(ident) + "'");
  }
  return text::utf16ToCp932(v->text);
}

void TIniReg::WriteString(std::string_view section, std::string_view ident, std::string_view value) {
  if (mode_ == IniRegMode::Registry) {
    if (!registry_.writeValue(root_, SectionKey(section), text::cp932ToUtf16(ident),
                              os::RegValue::string(text::cp932ToUtf16(value)))) {
      throw ERegistryException("Failed to set data for '" + std::string(ident) + "'");
    }
    return;
  }
  WriteProfile(section, ident, value);
}

void TIniReg::WriteProfile(std::string_view section, std::string_view ident, std::string_view value) {
  if (path_.empty()) FailWrite("no file name is set");
  FileScope scope(*this);
  // Without a loaded copy, saving would replace contents that could not be read, so the write is
  // refused.
  if (!held_) FailWrite(loadError_);
  try {
    held_->file.setAnsiValue(section, ident, value);
  } catch (const std::invalid_argument&) {
    FailWrite("[" + std::string(section) + "] " + std::string(ident) + " cannot be kept on one line");
  }
  held_->changed = true;
  scope.Commit();
}

int TIniReg::ReadInteger(std::string_view section, std::string_view ident, int def) const {
  if (mode_ == IniRegMode::Ini) {
    std::optional<std::string> v = ReadValue(section, ident);
    return v ? profileInteger(*v, def) : def;
  }
  std::optional<os::RegValue> v = registry_.readValue(root_, SectionKey(section), text::cp932ToUtf16(ident));
  if (!v) return def;
  if (v->type != os::RegType::DWord) throw ERegistryException("Invalid data type for '" + std::string(ident) + "'");
  // The DWORD keeps the bit pattern of a negative number: -1 is stored as 0xFFFFFFFF and reads
  // back as -1.
  return static_cast<int>(static_cast<std::uint32_t>(v->number));
}

void TIniReg::WriteInteger(std::string_view section, std::string_view ident, int value) {
  if (mode_ == IniRegMode::Ini) {
    WriteString(section, ident, classlib::IntToStr(value));
    return;
  }
  if (!registry_.writeValue(root_, SectionKey(section), text::cp932ToUtf16(ident),
                            os::RegValue::dword(static_cast<std::uint32_t>(value)))) {
    throw ERegistryException("Failed to set data for '" + std::string(ident) + "'");
  }
}

bool TIniReg::ReadBool(std::string_view section, std::string_view ident, bool def) const {
  // The default passes through as 1 or 0, so a missing value returns it unchanged.
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TIniReg::WriteBool(std::string_view section, std::string_view ident, bool value) {
  WriteInteger(section, ident, value ? 1 : 0);
}

std::vector<std::string> TIniReg::KeyNames(std::string_view section) const {
  std::vector<std::u16string> wide;
  if (mode_ == IniRegMode::Ini) {
    FileScope scope(*this);
    // Nothing is held when no file name is set or the file could not be loaded; both give an empty
    // list.
    if (!held_) return {};
    wide = held_->file.keyNames(text::cp932ToUtf16(section));
  } else {
    wide = registry_.valueNames(root_, SectionKey(section));
  }
  std::vector<std::string> names;
  names.reserve(wide.size());
  for (const std::u16string& n : wide) names.push_back(text::utf16ToCp932(n));
  return names;
}

void TIniReg::EraseSection(std::string_view section) {
  if (mode_ == IniRegMode::Registry) {
    registry_.deleteKey(root_, SectionKey(section));
    return;
  }
  if (path_.empty()) return;
  FileScope scope(*this);
  if (!held_) FailWrite(loadError_);
  // The flag is only ever raised here, so erasing nothing keeps earlier changes of an outer scope
  // pending.
  if (held_->file.eraseAnsiSection(section)) held_->changed = true;
  scope.Commit();
}

}  // namespace parvane::settings
