#pragma once
// The settings store: strings, integers, Booleans and string lists by section
// and key, in a profile (INI) file or under a registry key.
//
// So that any text survives the one-line format, a string is written with every
// CR LF replaced by the six characters "_?\?n_" and inside a fence: double quotes
// (fnDoubleQuote), the half-width corner brackets A2 ... A3 (fnParenthesis,
// fnVer11Mode) or nothing (fnNone). Reading strips one fence, or, for a value
// written by hand, one pair of enclosing quotes; a value that itself begins and
// ends with a quote keeps it. A list is the key Ident.Count with the number of
// lines and the keys Ident.0, Ident.1, ... with the lines.
//
// Texts are CP932 bytes; the file name is wide text.
#include <string>
#include <string_view>

#include "platform/classlib/object.h"
#include "platform/classlib/stringlist.h"
#include "settings/inireg.h"

namespace parvane::settings {

enum TIniGTDefaultDir { ddApplication, ddWindows, ddNone };
enum TIniGTFence { fnDoubleQuote, fnParenthesis, fnVer11Mode, fnNone };
enum TIniGTMode { igmIni, igmReg };
// In the order of the registry roots.
enum TIniGTRegRoot {
  igrHKEY_CLASSES_ROOT,
  igrHKEY_CURRENT_USER,
  igrHKEY_LOCAL_MACHINE,
  igrHKEY_USERS,
  igrHKEY_PERFORMANCE_DATA,
  igrHKEY_CURRENT_CONFIG,
  igrHKEY_DYN_DATA
};

class TIniGT : public classlib::TObject {
 public:
  TIniGT();

  TIniGTDefaultDir DefaultDir() const { return defaultDir_; }
  void SetDefaultDir(TIniGTDefaultDir value);
  // A name holding a folder ("\" or "/") is used as it is; a bare name is
  // placed by DefaultDir: in the program folder (ddApplication), in the folder
  // that stands in for the Windows folder (ddWindows: the registry stand-in's
  // folder), or in the current folder (ddNone).
  const std::u16string& FileName() const { return fileName_; }
  void SetFileName(std::u16string_view value);
  TIniGTFence Fence() const { return fence_; }
  void SetFence(TIniGTFence value) { fence_ = value; }
  TIniGTMode Mode() const;
  void SetMode(TIniGTMode value);
  TIniGTRegRoot RegRootKey() const;
  void SetRegRootKey(TIniGTRegRoot value);
  const std::string& RegKey() const { return backEnd_.RegKey(); }
  void SetRegKey(std::string_view value) { backEnd_.SetRegKey(value); }

  // Called once the properties are set: an empty FileName becomes the program
  // file's name with the extension ".INI", placed by DefaultDir.
  void Loaded();

  // The profile file the store uses in INI mode (a Linux path).
  const std::string& IniPath() const { return backEnd_.Path(); }
  TIniReg& BackEnd() { return backEnd_; }
  const TIniReg& BackEnd() const { return backEnd_; }

  // A missing value gives `def` exactly as passed.
  std::string ReadString(std::string_view section, std::string_view ident, std::string_view def) const;
  // Throws EIniFileException (ERegistryException) when the value cannot be stored.
  void WriteString(std::string_view section, std::string_view ident, std::string_view value);
  int ReadInteger(std::string_view section, std::string_view ident, int def) const;
  void WriteInteger(std::string_view section, std::string_view ident, int value);
  bool ReadBool(std::string_view section, std::string_view ident, bool def) const;
  void WriteBool(std::string_view section, std::string_view ident, bool value);

  // Replaces the list by Ident.Count lines (the list's own count when the key is
  // missing). A line that is not stored keeps the list's line at that index, or
  // is empty beyond the list's end.
  void ReadStrings(std::string_view section, std::string_view ident, classlib::TStrings& list) const;
  // Writes the count and every line; lines that an earlier, longer list left
  // behind stay in the file but are not read.
  void WriteStrings(std::string_view section, std::string_view ident, const classlib::TStrings& list);

  void EraseSection(std::string_view section);

 private:
  std::string Fenced(std::string_view value) const;
  // Drops the fence, or one pair of quotes of a value not written by the store.
  std::string Unfenced(std::string value) const;

  TIniGTDefaultDir defaultDir_ = ddApplication;
  std::u16string fileName_;
  TIniGTFence fence_ = fnNone;
  TIniReg backEnd_;
};

// A path that begins with "." taken relative to the program folder: ".\name"
// (or "./name") becomes the folder + "/" + name, another "."-path the folder +
// "/" + the path. Any other path, and the empty one, is returned unchanged.
// CP932 text.
std::string AppRelativePath(std::string_view path);

}  // namespace parvane::settings
