/*
 * Builds the new contents under a temporary name and moves them over the target in one rename.
 * SaveFileReplacing runs the sequence: CreateTemp returns an open descriptor and the name it
 * chose, WriteAll fills the file, mode and data are flushed, and MakeBackup may give the old
 * contents a second name. The target path is left alone until the rename, so a failure in an
 * earlier step leaves it as it was. Where no hard link can be made, MakeBackup calls
 * SaveFileReplacing again without options, so the recursion stops after one level.
 */
#include "memtable/filesave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/classlib/exception.h"
#include "platform/os/tempfiles.h"
#include "platform/text/cp932.h"

namespace parvane::memtable {

namespace {

// "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".", so the result can be opened as a
// folder.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

std::string BaseOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

[[noreturn]] void Fail(const std::string& what, int error) {
  throw classlib::EFCreateError(what + ": " + std::strerror(error));
}

// A write may take only part of the bytes, so the loop resumes at done. On false, errno still
// holds the cause for the caller.
bool WriteAll(int fd, std::string_view bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The temporary file, opened for writing: the preferred name when it can be
// created exclusively, else a unique one.
int CreateTemp(const std::string& path, const std::string& preferred, std::string& temp) {
  if (!preferred.empty()) {
    const int fd = ::open(preferred.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      temp = preferred;
      return fd;
    }
    // Only a name already in use leads on to the unique name; other errors are raised here.
    if (errno != EEXIST) Fail("cannot create " + preferred, errno);
  }
  try {
    temp = os::createTempFile(FolderOf(path), "." + BaseOf(path) + ".~");
  } catch (const std::system_error&) {
    throw classlib::EFCreateError(text::cp932(u"ファイル ") + path + text::cp932(u" を作成できません"));
  }
  const int fd = ::open(temp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) {
    // unlink can overwrite errno, so the cause is kept first.
    const int error = errno;
    ::unlink(temp.c_str());
    Fail("cannot open " + temp, error);
  }
  return fd;
}

// Makes backup hold what path holds now: a hard link, or a copy (itself put
// in place by a rename) on a file system without links.
void MakeBackup(const std::string& path, const std::string& backup) {
  if (::unlink(backup.c_str()) != 0 && errno != ENOENT) Fail("cannot remove " + backup, errno);
  // The link shares the old file's data, and the later rename only repoints path, so the backup
  // keeps the old contents.
  if (::link(path.c_str(), backup.c_str()) == 0) return;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("cannot read " + path, errno);
  std::string bytes;
  char block[65536];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      Fail("cannot read " + path, error);
    }
    if (n == 0) break;
    bytes.append(block, static_cast<std::size_t>(n));
  }
  ::close(fd);
  SaveFileReplacing(backup, bytes);
}

}  // namespace

void SaveFileReplacing(const std::string& path, std::string_view bytes, const FileSaveOptions& options) {
  // Making the file its own backup would remove it first.
  if (options.backupPath == path) throw classlib::EFCreateError("backup of " + path + " would be the file itself");
  mode_t mode;
  struct stat st;
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives a
    // new file mode 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  std::string temp;
  int fd = CreateTemp(path, options.tempPath, temp);
  auto fail = [&](const std::string& what) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    Fail(what, error);
  };
  if (!WriteAll(fd, bytes)) fail("cannot write " + temp);
  // The data must be on disk before the rename, or a crash could leave path naming an incomplete
  // file.
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) fail("cannot write " + temp);
  const int closing = fd;
  // Cleared before the close so that fail does not close the same descriptor number twice.
  fd = -1;
  if (::close(closing) != 0) fail("cannot write " + temp);
  if (exists && !options.backupPath.empty()) {
    // MakeBackup raises its own errors without going through fail, so the temporary file is
    // removed here.
    try {
      MakeBackup(path, options.backupPath);
    } catch (...) {
      ::unlink(temp.c_str());
      throw;
    }
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) fail("cannot replace " + path);
  // The rename itself reaches the disk with the folder.
  const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}

}  // namespace parvane::memtable
