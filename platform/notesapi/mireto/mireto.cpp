// The password add-in, installed as MIRETO.DLL in the data folder and listed
// in EXTMGR_ADDINS. When the ID file's password is asked for, it answers with
// the password that the forwarding program put into the user's POSIX
// shared-memory block (named in passwordblock.h): 255 bytes, a NUL-terminated
// CP932 password at offset 0. A block that others than its owner may read or
// write, or that belongs to another user, is ignored: the password is then
// not given.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/notesapi/notesapi.h"
#include "platform/notesapi/passwordblock.h"
#include "platform/text/lmbcs.h"

namespace {

constexpr size_t kBlockSize = 255;

bool readBlock(std::string& password) {
  int fd = shm_open(parvane::notesapi::passwordBlockName().c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && (st.st_mode & 077) == 0 && st.st_uid == geteuid() &&
            static_cast<size_t>(st.st_size) >= kBlockSize;
  void* view = ok ? mmap(nullptr, kBlockSize, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
  close(fd);
  if (view == MAP_FAILED) return false;
  const char* text = static_cast<const char*>(view);
  password.assign(text, strnlen(text, kBlockSize));
  munmap(view, kBlockSize);
  return true;
}

STATUS onGetPassword(EMRECORD* record) {
  if (record == nullptr || record->EId != EM_GETPASSWORD || record->Arguments == nullptr) return NOERROR;
  auto* args = static_cast<EM_GETPASSWORD_ARGS*>(record->Arguments);
  std::string native;
  if (!readBlock(native)) return NOERROR;
  std::string lmbcs = parvane::text::cp932ToLmbcs(native).bytes();
  if (lmbcs.size() > args->MaxPasswordLength || args->RetPassword == nullptr || args->RetLength == nullptr)
    return NOERROR;
  std::memcpy(args->RetPassword, lmbcs.data(), lmbcs.size());
  *args->RetLength = static_cast<DWORD>(lmbcs.size());
  return ERR_BSAFE_EXTERNAL_PASSWORD;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) STATUS MainEntryPoint(EMREGISTERPROC registerProc) {
  if (registerProc == nullptr) return ERR_INVALID_PARAMETER;
  return registerProc(EM_GETPASSWORD, EM_BEFORE, onGetPassword, 0, nullptr);
}
