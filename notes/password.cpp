/*
 * Gets the Notes password to an add-in by two routes: the EXTMGR_ADDINS list makes Notes load the
 * add-in, and a POSIX shared memory object carries the password. Installing and uninstalling edit
 * the list through plain string functions and write it back only when it changed. SetNotesPassword
 * creates the block on a thread's first use, fills it, and can then have Notes check the password.
 * The descriptor belongs to one thread, while the block's name and the SIGTERM handler are shared
 * by the process.
 */
#include "notes/password.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "notes/conversions.h"
#include "notes/errors.h"
#include "notes/session.h"
#include "platform/classlib/exception.h"
#include "platform/notesapi/notesapi.h"
#include "platform/notesapi/passwordblock.h"
#include "platform/os/paths.h"

namespace parvane::notes {
namespace {

// After a close this is -1 again although the named block still exists; the thread's next
// SetNotesPassword then unlinks that block and makes a new one.
thread_local int t_block = -1;
// The block's name for the SIGTERM handler (set before the handler is installed).
char g_blockName[256];
std::atomic<bool> g_handlerInstalled{false};

// The name comes from a plain array because building a string could allocate, which a signal
// handler must not do. SIGTERM is blocked while its handler runs, so the raised signal takes
// effect on return and ends the process by the default action.
extern "C" void removeBlockOnTerm(int signal) {
  shm_unlink(g_blockName);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void installTermHandler(const std::string& name) {
  // Lets one caller through, so the name is not rewritten once the handler may read it.
  if (g_handlerInstalled.exchange(true)) return;
  std::strncpy(g_blockName, name.c_str(), sizeof g_blockName - 1);
  struct sigaction action {};
  action.sa_handler = removeBlockOnTerm;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
}

std::string trimmed(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

struct Entry {
  std::size_t nameStart;  // the trimmed name
  std::size_t segmentEnd;  // where its comma is (or the end)
  std::string name;
};

std::vector<Entry> entries(std::string_view list) {
  std::vector<Entry> out;
  std::size_t start = 0;
  // The <= gives an empty list one empty entry, and a trailing comma one more. "A, B" yields A at
  // 0 ending at 1, and B at 3, past the blank, ending at 4.
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    std::string_view segment = list.substr(start, comma - start);
    std::size_t lead = 0;
    while (lead < segment.size() && (segment[lead] == ' ' || segment[lead] == '\t')) ++lead;
    out.push_back({start + lead, comma, trimmed(segment)});
    start = comma + 1;
  }
  return out;
}

std::string addinList() {
  char buffer[1024] = {};
  OSGetEnvironmentString("EXTMGR_ADDINS", buffer, sizeof buffer - 1);
  return trimmed(LMBCSToNative(Lmbcs(buffer)));
}

void setAddinList(const std::string& value) {
  OSSetEnvironmentVariable("EXTMGR_ADDINS", NativeToLMBCS(value).bytes().c_str());
}

std::string folderOf(const std::string& path) {
  std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

std::string PasswordBlockName() { return notesapi::passwordBlockName(); }

std::string AddinListWith(std::string_view list) {
  std::string entry = trimmed(list);
  for (const Entry& e : entries(entry))
    if (sameName(e.name, kPasswordAddinName)) return entry;
  return entry.empty() ? std::string(kPasswordAddinName) : entry + "," + kPasswordAddinName;
}

std::string AddinListWithout(std::string_view list) {
  std::string entry = trimmed(list);
  // One entry goes per pass, because a cut makes the parsed offsets stale. "A,MIRETO.DLL,B" keeps
  // "A," and "B"; in "A, MIRETO.DLL" p moves back from 3 to 1, leaving "A".
  while (true) {
    auto all = entries(entry);
    auto it = std::find_if(all.begin(), all.end(), [](const Entry& e) { return sameName(e.name, kPasswordAddinName); });
    if (it == all.end()) return entry;
    std::size_t p = it->nameStart;
    bool last = it->segmentEnd >= entry.size();
    // The last entry takes the separators before it along.
    if (p > 0 && last)
      while (p > 0 && (entry[p - 1] == ' ' || entry[p - 1] == ',' || entry[p - 1] == '\t')) --p;
    std::string next = entry.substr(0, p);
    if (!last) next += entry.substr(it->segmentEnd + 1);
    entry = trimmed(next);
  }
}

bool InstallPasswordAddin(std::string_view sourcePath) {
  std::string dataFolder = SetTrailingBackslash(GetNotesDataDirectory(), true);
  std::string target = os::resolvePath(dataFolder + kPasswordAddinName);
  std::string source(sourcePath);
  if (source.empty()) {
    source = target;
    if (!os::fileExists(source)) source = os::joinPath(os::programFolder(), kPasswordAddinName);
    if (!os::fileExists(source)) return false;
  }
  std::error_code ec;
  // A source already in the data folder is not copied onto itself. The names are compared too,
  // since equivalent gives false when it fails.
  if (!std::filesystem::equivalent(folderOf(source), dataFolder, ec) &&
      !sameName(folderOf(source), dataFolder))
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, ec);
  if (!os::fileExists(target)) return false;
  std::string entry = addinList();
  std::string with = AddinListWith(entry);
  if (with != entry) setAddinList(with);
  return true;
}

void UninstallPasswordAddin() {
  std::string entry = addinList();
  std::string without = AddinListWithout(entry);
  if (without != entry) setAddinList(without);
}

bool SetNotesPassword(std::string_view password, bool verify) {
  std::string name = PasswordBlockName();
  if (t_block < 0) {
    // A block only this user can read; one left by another run is replaced,
    // one that somebody else owns is never written into.
    int fd = shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    // The retry runs only if the unlink succeeded; otherwise fd stays negative and the call
    // raises.
    if (fd < 0 && errno == EEXIST && shm_unlink(name.c_str()) == 0)
      fd = shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    if (fd < 0) throw classlib::EInOutError(std::string("Cannot create a memory file"));
    fchmod(fd, 0600);
    // A new memory object has length 0, and touching a mapping beyond its end would kill the
    // process with SIGBUS.
    if (ftruncate(fd, kPasswordBlockSize) != 0) {
      close(fd);
      throw classlib::EInOutError(std::string("Cannot create a memory file"));
    }
    t_block = fd;
    installTermHandler(name);
  }
  void* view = mmap(nullptr, kPasswordBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, t_block, 0);
  if (view != MAP_FAILED) {
    std::size_t n = std::min(password.size(), kPasswordBlockSize - 1);
    std::memcpy(view, password.data(), n);
    static_cast<char*>(view)[n] = '\0';
    msync(view, kPasswordBlockSize, MS_SYNC);
    munmap(view, kPasswordBlockSize);
  }
  if (verify) {
    char keyFile[256] = {};
    OSGetEnvironmentString("KeyFilename", keyFile, 255);
    std::string idFile = LMBCSToNative(Lmbcs(keyFile));
    WORD length = 0;
    // Must follow the write above, since the add-in takes the password from the block. On failure
    // the descriptor is closed first, because CheckNotesStatus may raise.
    STATUS s = REGGetIDInfo(idFile.c_str(), REGIDVerifyPassword, nullptr, 0, &length);
    if (s != NOERROR) {
      CloseNotesPasswordBlock();
      if (s == ERR_WRONG_PASSWORD) return false;
      CheckNotesStatus(s);
    }
  }
  return true;
}

void CloseNotesPasswordBlock() {
  if (t_block >= 0) close(t_block);
  t_block = -1;
}

void RemoveNotesPasswordBlock() {
  CloseNotesPasswordBlock();
  shm_unlink(PasswordBlockName().c_str());
}

}  // namespace parvane::notes
