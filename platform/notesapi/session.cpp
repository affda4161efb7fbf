// The session: where notes.ini and the data folder are, notes.ini access, and
// the break signal.
#include "platform/notesapi/session.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/notesapi/extmgr.h"
#include "platform/notesapi/notesapi.h"
#include "platform/os/paths.h"
#include "platform/os/profile.h"
#include "platform/text/lmbcs.h"
#include "platform/text/utf.h"

namespace parvane::notesapi {
namespace {

constexpr const char* kIniSection = "Notes";

std::atomic<bool> g_breakRequested{false};

STATUS defaultBreakHandler() { return g_breakRequested.exchange(false) ? STATUS{ERR_BREAK} : NOERROR; }

void onInterrupt(int) { g_breakRequested = true; }

struct Session {
  std::mutex mutex;
  bool started = false;
  std::string iniPath;
  std::string dataFolder;
  // notes.ini as last read, with the file's identity when it was read: another
  // process (the settings program) may change the file during a run.
  os::ProfileFile ini;
  struct stat iniStat {};
  bool iniLoaded = false;
  OS_SIGNAL_HANDLER breakHandler = defaultBreakHandler;
  struct sigaction previousSigint {};
};

Session& session() {
  static Session s;
  return s;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Brings the cached notes.ini up to date with the file (the lock is held).
void refreshIni(Session& s) {
  struct stat st {};
  if (::stat(s.iniPath.c_str(), &st) != 0) {
    s.ini = os::ProfileFile();
    s.iniLoaded = false;
    return;
  }
  if (s.iniLoaded && sameFile(st, s.iniStat)) return;
  s.ini = os::ProfileFile::load(s.iniPath);
  s.iniStat = st;
  s.iniLoaded = true;
}

bool endsWithIni(std::string_view arg) {
  if (arg.size() < 4) return false;
  std::string tail(arg.substr(arg.size() - 4));
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".ini";
}

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// notes.ini: an argument ending in ".ini" (a leading "=" is allowed), else
// $NOTES_INI, else notes.ini in $NOTES_DATA, else beside the program.
std::string findIni(int argc, char** argv) {
  for (int i = 1; i < argc && argv != nullptr; ++i) {
    if (argv[i] == nullptr) continue;
    std::string_view arg(argv[i]);
    if (!arg.empty() && arg.front() == '=') arg.remove_prefix(1);
    if (endsWithIni(arg)) return os::resolvePath(arg);
  }
  if (const char* env = std::getenv("NOTES_INI"); env != nullptr && *env != '\0') return os::resolvePath(env);
  if (const char* data = std::getenv("NOTES_DATA"); data != nullptr && *data != '\0')
    return os::resolvePath(os::joinPath(data, "notes.ini"));
  if (argc > 0 && argv != nullptr && argv[0] != nullptr && std::strchr(argv[0], '/') != nullptr)
    return os::resolvePath(os::joinPath(folderOf(argv[0]), "notes.ini"));
  return os::resolvePath("notes.ini");
}

}  // namespace

bool sessionStarted() {
  std::lock_guard lock(session().mutex);
  return session().started;
}

std::string dataFolder() {
  std::lock_guard lock(session().mutex);
  return session().dataFolder;
}

std::string iniPathFor(int argc, char** argv) { return findIni(argc, argv); }

std::string iniPath() {
  std::lock_guard lock(session().mutex);
  return session().iniPath;
}

std::optional<std::string> iniValue(std::string_view cp932Name) {
  Session& s = session();
  std::lock_guard lock(s.mutex);
  if (!s.started) return std::nullopt;
  try {
    refreshIni(s);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  auto v = s.ini.ansiValue(kIniSection, cp932Name);
  if (!v) return std::nullopt;
  return os::stripProfileQuotes(*v);
}

bool setIniValue(std::string_view cp932Name, std::string_view cp932Value) {
  Session& s = session();
  std::lock_guard lock(s.mutex);
  if (!s.started) return false;
  try {
    refreshIni(s);
    s.ini.setAnsiValue(kIniSection, cp932Name, cp932Value);
    s.ini.save(s.iniPath);
    s.iniLoaded = false;  // read back on next use, with the new file's identity
    return true;
  } catch (const std::exception&) {
    s.iniLoaded = false;
    return false;
  }
}

STATUS checkBreak() {
  OS_SIGNAL_HANDLER handler;
  {
    std::lock_guard lock(session().mutex);
    handler = session().breakHandler;
  }
  return handler == nullptr ? NOERROR : handler();
}

}  // namespace parvane::notesapi

using namespace parvane::notesapi;
using parvane::text::Lmbcs;

extern "C" {

STATUS NotesInitExtended(int argc, char** argv) {
  std::string ini = findIni(argc, argv);
  if (!parvane::os::fileExists(ini)) return ERR_NOTES_INI_NOT_FOUND;
  Session& s = session();
  std::lock_guard lock(s.mutex);
  s.iniPath = ini;
  s.iniLoaded = false;
  try {
    refreshIni(s);
  } catch (const std::exception&) {
    return ERR_NOTES_INI_NOT_FOUND;
  }
  auto directory = s.ini.ansiValue(kIniSection, "Directory");
  std::string folder = directory ? parvane::os::stripProfileQuotes(*directory) : std::string();
  s.dataFolder = folder.empty() ? folderOf(ini) : parvane::os::resolveAnsiPath(folder);
  if (!s.started) {
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &s.previousSigint);
  }
  g_breakRequested = false;
  s.breakHandler = defaultBreakHandler;
  s.started = true;
  return NOERROR;
}

void NotesTerm(void) {
  resetExtensions();
  Session& s = session();
  std::lock_guard lock(s.mutex);
  if (!s.started) return;
  sigaction(SIGINT, &s.previousSigint, nullptr);
  s.started = false;
  s.iniLoaded = false;
  s.iniPath.clear();
  s.dataFolder.clear();
  s.breakHandler = defaultBreakHandler;
}

OS_SIGNAL_HANDLER OSGetSignalHandler(WORD signal) {
  if (signal != OS_SIGNAL_CHECK_BREAK) return nullptr;
  std::lock_guard lock(session().mutex);
  return session().breakHandler;
}

OS_SIGNAL_HANDLER OSSetSignalHandler(WORD signal, OS_SIGNAL_HANDLER handler) {
  if (signal != OS_SIGNAL_CHECK_BREAK) return nullptr;
  std::lock_guard lock(session().mutex);
  OS_SIGNAL_HANDLER previous = session().breakHandler;
  session().breakHandler = handler;
  return previous;
}

BOOL OSGetEnvironmentString(const char* name, char* buffer, WORD bufferLength) {
  if (buffer != nullptr && bufferLength > 0) buffer[0] = '\0';
  if (name == nullptr) return 0;
  auto value = iniValue(parvane::text::lmbcsToCp932(Lmbcs(name)));
  if (!value) return 0;
  if (buffer == nullptr || bufferLength == 0) return 1;
  DWORD n = OSTranslate(OS_TRANSLATE_NATIVE_TO_LMBCS, value->data(), static_cast<DWORD>(value->size()), buffer,
                        bufferLength - 1u);
  buffer[n] = '\0';
  return 1;
}

void OSSetEnvironmentVariable(const char* name, const char* value) {
  if (name == nullptr) return;
  setIniValue(parvane::text::lmbcsToCp932(Lmbcs(name)),
              parvane::text::lmbcsToCp932(Lmbcs(value == nullptr ? "" : value)));
}

WORD OSGetDataDirectory(char* retPath) {
  if (retPath == nullptr) return 0;
  std::string folder = parvane::text::utf16ToLmbcs(parvane::text::utf8ToUtf16(dataFolder())).bytes();
  size_t n = std::min<size_t>(folder.size(), MAXPATH - 1);
  std::memcpy(retPath, folder.data(), n);
  retPath[n] = '\0';
  return static_cast<WORD>(n);
}

}  // extern "C"
