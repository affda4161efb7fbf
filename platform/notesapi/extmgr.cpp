// Extension manager: add-ins named by notes.ini EXTMGR_ADDINS are shared
// libraries in the data folder. Each exports MainEntryPoint, which is called
// with EMRegister so it can register its hooks without linking against us.
// The only notification is EM_GETPASSWORD, asked when the ID file's password
// is needed.
#include "platform/notesapi/extmgr.h"

#include <dlfcn.h>

#include <algorithm>

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/notesapi/idfile.h"
#include "platform/notesapi/notesapi.h"
#include "platform/notesapi/session.h"
#include "platform/os/paths.h"
#include "platform/text/cp932.h"
#include "platform/text/utf.h"

namespace parvane::notesapi {
namespace {

// The id is the key by which EMDeregister finds a hook, so a handler registered twice has two
// entries, each removed by its own id.
struct Registration {
  HEMREGISTRATION id;
  WORD eid;
  EMHANDLER handler;
};

// One instance serves the whole process, and the entry points below hold its mutex while they use
// it. The mutex must be recursive: loadAddins runs with it held and hands EMRegister to the
// add-in, which locks it again on the same thread.
struct Extensions {
  std::recursive_mutex mutex;
  std::vector<Registration> registrations;
  std::vector<void*> libraries;
  bool addinsLoaded = false;
  std::string unlockedIdFile;  // the ID file whose password was given
  // resetExtensions leaves this counter running, so a handle from before a reset does not match a
  // hook registered soon after it.
  HEMREGISTRATION nextId = 1;
};

Extensions& extensions() {
  static Extensions e;
  return e;
}

void loadAddins(Extensions& e) {
  if (e.addinsLoaded) return;
  // Set before the loop, so a call that comes back here while an add-in starts returns at once. An
  // add-in that failed is therefore not tried again until resetExtensions clears the flag.
  e.addinsLoaded = true;
  std::string list = iniValue("EXTMGR_ADDINS").value_or("");
  size_t start = 0;
  // Names are cut at commas and stripped of blanks. For "a, b" (size 4) start goes 0, 2, 5, and 5
  // ends the loop. An empty list still makes one round, whose blank name is skipped.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    start = comma == std::string::npos ? list.size() + 1 : comma + 1;
    size_t first = name.find_first_not_of(' '), last = name.find_last_not_of(' ');
    if (first == std::string::npos) continue;
    name = text::cp932ToUtf8(name.substr(first, last - first + 1));
    std::string path = os::isAbsolutePath(name) ? os::resolvePath(name) : os::resolvePath(os::joinPath(dataFolder(), name));
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) continue;  // a missing add-in is skipped, as one that fails to load
    auto entry = reinterpret_cast<EMMAINENTRYPOINT>(dlsym(library, "MainEntryPoint"));
    if (entry == nullptr || entry(EMRegister) != NOERROR) {
      dlclose(library);
      continue;
    }
    e.libraries.push_back(library);
  }
}

// Asks the hooks; true with the password when one answered.
bool askPassword(Extensions& e, const std::string& idFile, const std::string& owner, std::string& password) {
  loadAddins(e);
  // The loop runs over a copy because a handler may call EMRegister or EMDeregister on this
  // thread, which would invalidate iterators into the live vector.
  for (const Registration& r : std::vector<Registration>(e.registrations)) {
    if (r.eid != EM_GETPASSWORD) continue;
    char buffer[MAXPASSWORD + 1] = {};
    DWORD length = 0;
    EM_GETPASSWORD_ARGS args{MAXPASSWORD, &length, buffer, idFile.c_str(), owner.c_str()};
    EMRECORD record{EM_GETPASSWORD, EM_BEFORE, NOERROR, &args};
    // Hooks are asked in the order they registered, and any other status passes the question to
    // the next one. The reported length is capped so that assign cannot read beyond the buffer.
    if (r.handler(&record) == ERR_BSAFE_EXTERNAL_PASSWORD) {
      password.assign(buffer, std::min<DWORD>(length, MAXPASSWORD));
      return true;
    }
  }
  return false;
}

// Checks the password of an ID file through the hooks.
STATUS verify(Extensions& e, const std::string& path, const IdFile& id) {
  if (id.passwordHash.empty() || e.unlockedIdFile == path) return NOERROR;
  std::string password;
  if (!askPassword(e, path, id.userName, password)) return ERR_PROMPT_CANCELLED;
  if (passwordHash(id.salt, password) != id.passwordHash) return ERR_WRONG_PASSWORD;
  e.unlockedIdFile = path;
  return NOERROR;
}

}  // namespace

STATUS unlockSessionId() {
  Extensions& e = extensions();
  std::lock_guard lock(e.mutex);
  std::string path = sessionIdFilePath();
  if (path.empty()) return NOERROR;
  auto id = loadIdFile(path);
  if (!id) return NOERROR;  // no ID file: nothing to unlock
  return verify(e, path, *id);
}

void resetExtensions() {
  Extensions& e = extensions();
  std::lock_guard lock(e.mutex);
  // The handlers point into the add-ins' code, so the registrations go before the libraries are
  // unloaded.
  e.registrations.clear();
  for (void* library : e.libraries) dlclose(library);
  e.libraries.clear();
  e.addinsLoaded = false;
  e.unlockedIdFile.clear();
}

}  // namespace parvane::notesapi

using namespace parvane::notesapi;

extern "C" {

STATUS EMRegister(WORD eid, DWORD, EMHANDLER handler, WORD, HEMREGISTRATION* retRegistration) {
  if (handler == nullptr) return ERR_INVALID_PARAMETER;
  Extensions& e = extensions();
  std::lock_guard lock(e.mutex);
  HEMREGISTRATION id = e.nextId++;
  e.registrations.push_back({id, eid, handler});
  if (retRegistration != nullptr) *retRegistration = id;
  return NOERROR;
}

STATUS EMDeregister(HEMREGISTRATION registration) {
  Extensions& e = extensions();
  std::lock_guard lock(e.mutex);
  auto it = std::find_if(e.registrations.begin(), e.registrations.end(),
                         [&](const Registration& r) { return r.id == registration; });
  if (it == e.registrations.end()) return ERR_INVALID_HANDLE;
  e.registrations.erase(it);
  return NOERROR;
}

// A null or empty idFile means the session's ID file; a relative name is taken from the data
// folder. Both info types first pass the password check.
STATUS REGGetIDInfo(const char* idFile, WORD infoType, void* buffer, WORD length, WORD* retLength) {
  if (retLength != nullptr) *retLength = 0;
  if (!sessionStarted()) return ERR_NOT_INITIALIZED;
  std::string path;
  if (idFile != nullptr && *idFile != '\0') {
    path = parvane::os::resolvePath(parvane::text::cp932ToUtf8(idFile));
    if (!parvane::os::isAbsolutePath(path)) path = parvane::os::resolvePath(parvane::os::joinPath(dataFolder(), path));
  } else {
    path = sessionIdFilePath();
  }
  auto id = loadIdFile(path);
  if (!id) return ERR_NO_ID_FILE;
  Extensions& e = extensions();
  std::lock_guard lock(e.mutex);
  if (STATUS s = verify(e, path, *id)) return s;
  if (infoType == REGIDGetName) {
    // The full length is reported even when the copy is cut. With a buffer of 5, "CN=Ann" is
    // copied as "CN=A" and a zero, while retLength is 6.
    if (retLength != nullptr) *retLength = static_cast<WORD>(id->userName.size());
    if (buffer != nullptr && length > 0) {
      size_t n = std::min<size_t>(id->userName.size(), length - 1u);
      std::memcpy(buffer, id->userName.data(), n);
      static_cast<char*>(buffer)[n] = '\0';
    }
    return NOERROR;
  }
  // verify has already succeeded here, so a password check has nothing left to do.
  return infoType == REGIDVerifyPassword ? NOERROR : STATUS{ERR_INVALID_PARAMETER};
}

}  // extern "C"
