/*
 * Keeps one Notes session for the whole process in a single shared state. Starting it finds the
 * folders, hands the library an argument vector and then hooks the break signal; ending it undoes
 * the hook, shuts the library down and clears the folders. The folder getters read that same
 * state, so they give empty strings until a start has filled it.
 */
#include "notes/session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "notes/conversions.h"
#include "notes/errors.h"
#include "platform/notesapi/notesapi.h"
#include "platform/notesapi/session.h"
#include "platform/os/paths.h"
#include "platform/text/cp932.h"
#include "platform/text/utf.h"

namespace parvane::notes {
namespace {

struct SessionState {
  bool started = false;
  // Handler found at the start, which NotesBreakHandler calls and EndNotesSession puts back.
  OS_SIGNAL_HANDLER previousBreakHandler = nullptr;
  NotesFolders folders;
};

SessionState& state() {
  static SessionState s;
  return s;
}

// Why a notes.ini cannot be used, as the file system tells it.
std::string IniTrouble(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  // Needs its own test, because opening a folder read-only succeeds on Linux and the open below
  // would not reveal it.
  if (S_ISDIR(st.st_mode)) return "it is a folder";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return "it cannot be read as notes.ini";
}

bool endsWithSeparator(std::string_view path) { return !path.empty() && (path.back() == '\\' || path.back() == '/'); }

// The process's own arguments, argv[0] first.
std::vector<std::string> ownArguments() {
  // The kernel ends each argument with a NUL, so "app\0\0-x\0" splits into "app", an empty
  // argument and "-x".
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all.substr(start, end - start));
    start = end + 1;
  }
  // Reached when the file could not be read or was empty; callers can rely on at least argv[0].
  if (args.empty()) args.push_back(os::programPath());
  return args;
}

std::string registryText(const os::Registry& registry, std::u16string_view key, std::u16string_view name) {
  auto value = registry.readValue(os::RegRoot::LocalMachine, key, name);
  if (!value || (value->type != os::RegType::String && value->type != os::RegType::ExpandString)) return {};
  // Folder names are used as Linux paths: keep them in UTF-8.
  return text::utf16ToUtf8(value->text);
}

}  // namespace

std::string SetTrailingBackslash(std::string path, bool wanted) {
  if (path.empty()) return path;
  if (wanted && !endsWithSeparator(path)) {
    // "/opt/notes" gains "/", while "C:\Notes", a mixed path or a bare "notes" gains "\".
    bool slashes = path.find('/') != std::string::npos && path.find('\\') == std::string::npos;
    path += slashes ? '/' : '\\';
  } else if (!wanted && endsWithSeparator(path)) {
    path.pop_back();
  }
  return path;
}

std::string GetNotesDataDirectory() {
  char buffer[MAXPATH + 1] = {};
  // The buffer has one byte more than the size passed and starts zeroed.
  if (!OSGetEnvironmentString("Directory", buffer, MAXPATH)) return {};
  return SetTrailingBackslash(text::utf16ToUtf8(LMBCSToWide(Lmbcs(buffer))), true);
}

NotesFolders FindNotesFolders(const std::string& ownFolder, const os::Registry& registry) {
  NotesFolders f;
  f.programFolder = SetTrailingBackslash(ownFolder, true);
  if (os::fileExists(os::resolvePath(os::joinPath(ownFolder, "nlnotes.exe")))) {
    f.dataFolder = GetNotesDataDirectory();
    return f;
  }
  const std::u16string base = u"Software\\Lotus\\Notes";
  if (!registry.keyExists(os::RegRoot::LocalMachine, base)) return f;
  auto subKeys = registry.subKeyNames(os::RegRoot::LocalMachine, base);
  if (subKeys.empty()) return f;
  // The first subkey wins, even when several versions are registered.
  std::u16string key = base + u"\\" + subKeys.front();
  // From here the registry replaces the program's own folder: a missing or non-text value leaves
  // that folder empty, with no fallback.
  f.programFolder = SetTrailingBackslash(registryText(registry, key, u"Path"), true);
  f.dataFolder = SetTrailingBackslash(registryText(registry, key, u"DataPath"), true);
  return f;
}

NotesFolders FindNotesFolders() { return FindNotesFolders(os::programFolder(), os::Registry()); }

// The reference stays valid, but its text changes when a session starts or ends; copy it to keep a
// value.
const std::string& NotesProgramFolder() { return state().folders.programFolder; }
const std::string& NotesDataFolder() { return state().folders.dataFolder; }

std::string NotesNetPath(std::string_view server, std::string_view file) {
  char out[MAXPATH + 1] = {};
  Lmbcs lmbcsFile = NativeToLMBCS(file);
  Lmbcs lmbcsServer = NativeToLMBCS(server);
  CheckNotesStatus(OSPathNetConstruct(nullptr, lmbcsServer.bytes().c_str(), lmbcsFile.bytes().c_str(), out));
  return LMBCSToNative(Lmbcs(out));
}

STATUS NotesBreakHandler() {
  // The interrupt key is caught by the Notes library; its own handler reports
  // each press once.
  OS_SIGNAL_HANDLER previous = state().previousBreakHandler;
  // The comparison with this function itself prevents endless recursion. Any non-zero result of
  // the earlier handler is turned into ERR_BREAK.
  if (previous != nullptr && previous != NotesBreakHandler && previous() != NOERROR) return ERR_BREAK;
  return NOERROR;
}

void StartNotesSession(const std::vector<std::string>& arguments) {
  if (state().started) EndNotesSession();
  state().folders = FindNotesFolders();
  std::srand(std::random_device{}());
  // One block holding every argument with its NUL, as the library expects.
  std::vector<std::string> args = arguments.empty() ? std::vector<std::string>{os::programPath()} : arguments;
  std::string block;
  // Offsets are collected first because the block may move as it grows; pointers are taken once it
  // is complete. For "app" and "-x" the offsets are 0 and 4 in a block of 7 bytes.
  std::vector<std::size_t> offsets;
  for (const auto& a : args) {
    offsets.push_back(block.size());
    block += a;
    block.push_back('\0');
  }
  std::vector<char*> argv;
  for (std::size_t o : offsets) argv.push_back(block.data() + o);
  // The closing null is not counted in the argument count passed below.
  argv.push_back(nullptr);
  STATUS status = NotesInitExtended(static_cast<int>(args.size()), argv.data());
  if (status != NOERROR) {
    const std::string ini = notesapi::iniPathFor(static_cast<int>(args.size()), argv.data());
    // Thrown before `started` is set, so a later EndNotesSession does not call NotesTerm for a
    // failed start. The path is converted from UTF-8 to code page 932 for the message.
    throw ELotusNotes(status, "Initialization error: " + NotesErrorText(status) + ": " + text::utf8ToCp932(ini) +
                                  " (" + IniTrouble(ini) + ")");
  }
  state().started = true;
  // Must be read before the new handler is installed, or the earlier one would be lost.
  state().previousBreakHandler = OSGetSignalHandler(OS_SIGNAL_CHECK_BREAK);
  OSSetSignalHandler(OS_SIGNAL_CHECK_BREAK, NotesBreakHandler);
}

void StartNotesSession() { StartNotesSession(ownArguments()); }

void EndNotesSession() {
  SessionState& s = state();
  if (s.started) {
    // The earlier handler goes back while the library is still running, before NotesTerm.
    OSSetSignalHandler(OS_SIGNAL_CHECK_BREAK, s.previousBreakHandler);
    NotesTerm();
    s.started = false;
    s.previousBreakHandler = nullptr;
  }
  // Done even when no session is running, which also drops folders left by a failed start.
  s.folders = {};
}

bool NotesSessionStarted() { return state().started; }

}  // namespace parvane::notes
