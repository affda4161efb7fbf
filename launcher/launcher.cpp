#include "launcher/launcher.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "launcher/registration.h"
#include "launcher/searchpath.h"
#include "platform/os/lockfile.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/os/profile.h"
#include "platform/os/programnames.h"
#include "platform/os/registry.h"
#include "platform/text/cp932.h"
#include "platform/text/utf.h"

namespace parvane::launcher {

namespace {

// How long the write of the Notes folder waits for a running forwarder to let
// go of the program folder. The write only saves the next run a registry
// look-up, so it is skipped rather than holding up the start.
constexpr std::chrono::seconds kSettingsLockWait{2};

std::optional<std::string> environmentPath() {
  const char* path = std::getenv("PATH");
  return path ? std::optional<std::string>(path) : std::nullopt;
}

std::u16string registryNotesFolder() {
  try {
    return ReadNotesPathFromRegistry(os::Registry());
  } catch (const std::exception& e) {
    // An unreadable registry is a registry without the key.
    std::fprintf(stderr, "PARVANE: the registry cannot be read: %s\n", e.what());
    return {};
  }
}

void writeBackNotesFolder(const std::string& ownFolder, const std::string& iniPath, const std::string& settingsText) {
  try {
    const std::optional<os::FolderLock> lock = os::FolderLock::take(ownFolder, kSettingsLockWait);
    if (!lock) {
      std::fprintf(stderr, "PARVANE: a run holds %s; the Notes folder is not written into PARVANE.ini\n",
                   ownFolder.c_str());
      return;
    }
    if (!os::writePrivateProfileString(text::cp932(u"設定"), "Notes PATH", settingsText, iniPath)) {
      std::fprintf(stderr, "PARVANE: %s cannot be written\n", iniPath.c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "PARVANE: the Notes folder is not written into PARVANE.ini: %s\n", e.what());
  }
}

}  // namespace

std::vector<std::string> ArgumentsToPassOn(const std::vector<std::string>& arguments) {
  std::vector<std::string> out(arguments.begin(), arguments.begin() + std::min<size_t>(arguments.size(), 3));
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

int LauncherMain(const std::function<ui::UiServices&()>& ui, const std::vector<std::string>& arguments) {
  const std::string ownFolder = os::programFolder();
  const std::string iniPath = os::joinPath(ownFolder, "PARVANE.ini");
  std::optional<std::string> path = environmentPath();

  const std::string notesPathSetting = ReadNotesPathSetting(iniPath);
  if (!notesPathSetting.empty()) {
    path = PrependToSearchPath(NotesFolderPath(text::cp932ToUtf8(notesPathSetting), ownFolder), path);
  } else if (const std::u16string registryFolder = registryNotesFolder(); !registryFolder.empty()) {
    path = PrependToSearchPath(NotesFolderPath(text::utf16ToUtf8(registryFolder), ownFolder), path);
    if (const std::optional<std::string> settingsText = SettingsTextOfRegistryFolder(registryFolder)) {
      writeBackNotesFolder(ownFolder, iniPath, *settingsText);
    } else {
      std::fprintf(stderr, "PARVANE: the registry's Notes folder cannot be kept in PARVANE.ini; used for this run\n");
    }
  }

  const char* program = os::kMainProgramName;
  if (!FindClientLibrary(ownFolder, path)) {
    program = os::kConfigProgramName;
    // Only a folder the user chose deserves the hint that it is wrong.
    if (!notesPathSetting.empty()) {
      ui().MessageBox(text::cp932(u"NNOTES.DLLが見つかりません\rNotes導入フォルダが間違っている可能性があります"),
                      text::cp932(u"エラー"), ui::MB_ICONERROR);
    }
  }

  // The desktop's tools run with the PATH the launcher was given, so nothing
  // in the Notes folder can stand in for them.
  try {
    RegisterSendEmlFileType(os::executablePath(), XdgPlaces::FromEnvironment());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "PARVANE: the mail-file type is not registered: %s\n", e.what());
  }

  if (path) ::setenv("PATH", path->c_str(), 1);
  const std::string programPath = os::joinPath(ownFolder, program);
  const std::optional<std::uint32_t> status = os::runAndWait({programPath, ArgumentsToPassOn(arguments), ownFolder});
  if (!status) {
    ui().MessageBox(text::cp932(u"プログラムを起動できません: ") + text::utf8ToCp932(programPath),
                    text::cp932(u"エラー"), ui::MB_ICONERROR);
    return kNotStartedStatus;
  }
  return static_cast<int>(*status);
}

}  // namespace parvane::launcher
