#include "forwarder/storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <random>
#include <set>

#include "platform/classlib/exception.h"
#include "platform/os/clock.h"
#include "platform/os/paths.h"
#include "platform/text/cp932.h"

namespace parvane::forwarder {

namespace {

using classlib::EInOutError;

constexpr std::string_view kEmlSuffix = ".tmp";
constexpr std::string_view kPassSuffix = ".pass";
constexpr std::string_view kJournalSuffix = ".len";
constexpr std::size_t kRandomChars = 6;
constexpr std::size_t kFlushSize = 64 * 1024;

[[noreturn]] void RaiseIo(std::u16string_view what, const std::string& path, int error) {
  throw EInOutError(text::cp932(what) + "(" + text::utf8ToCp932(path) + "): " + std::strerror(error));
}

// Our own temporaries only: "PV~" + six characters + the suffix.
bool IsTemporaryName(std::string_view name, std::string_view suffix) {
  return name.size() == kTemporaryPrefix.size() + kRandomChars + suffix.size() &&
         name.starts_with(kTemporaryPrefix) && name.ends_with(suffix);
}

// Creates <folder>/PV~XXXXXX<suffix> with O_EXCL; a normal file's mode.
int CreateExclusive(const std::string& folder, std::string_view suffix, std::string& path) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 rng{std::random_device{}()};
  std::uniform_int_distribution<int> pick(0, sizeof kChars - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name(kTemporaryPrefix);
    for (std::size_t i = 0; i < kRandomChars; ++i) name.push_back(kChars[pick(rng)]);
    name += suffix;
    path = os::joinPath(folder, name);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_APPEND, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) RaiseIo(u"保管用ファイルの作成に失敗しました", path, errno);
  }
  RaiseIo(u"保管用ファイルの作成に失敗しました", os::joinPath(folder, std::string(kTemporaryPrefix)), EEXIST);
}

void WriteAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseIo(u"保管用ファイルへの書き込みに失敗しました", path, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void SyncFd(int fd, const std::string& path) {
  if (::fsync(fd) != 0) RaiseIo(u"保管用ファイルの書き込みに失敗しました", path, errno);
}

void SyncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) RaiseIo(u"保管先フォルダを開けません", folder, errno);
  int result = ::fsync(fd);
  int error = errno;
  ::close(fd);
  if (result != 0) RaiseIo(u"保管先フォルダの書き込みに失敗しました", folder, error);
}

void Remove(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) RaiseIo(u"保管用ファイルの削除に失敗しました", path, errno);
}

// The mail ends recorded in a pass file's journal, one decimal line each; a
// torn last line (no LF, or not a number) is not a record.
std::vector<std::uint64_t> ReadJournal(const std::string& path) {
  std::vector<std::uint64_t> ends;
  FILE* f = std::fopen(path.c_str(), "rbe");
  if (!f) return ends;
  std::string line;
  for (int c; (c = std::fgetc(f)) != EOF;) {
    if (c != '\n') {
      line.push_back(static_cast<char>(c));
      continue;
    }
    bool number = !line.empty() && line.size() <= 20 &&
                  std::all_of(line.begin(), line.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    if (number) ends.push_back(std::stoull(line));
    line.clear();
  }
  std::fclose(f);
  return ends;
}

bool NeedsFromEscape(std::string_view line) {
  std::size_t i = line.find_first_not_of('>');
  return i != std::string_view::npos && line.substr(i).starts_with("From ");
}

}  // namespace

MailStorage::MailStorage(std::string folder, StorageFormat format, std::string extension, std::string customSeparator)
    : folder_(std::move(folder)),
      format_(format == StorageFormat::Mbox || format == StorageFormat::Custom ? format : StorageFormat::Eml),
      extension_(std::move(extension)),
      customSeparator_(std::move(customSeparator)),
      // Names taken from the clock sort roughly in the order the mails were stored.
      nextName_(static_cast<std::uint32_t>(
          std::chrono::duration_cast<std::chrono::seconds>(os::now().time_since_epoch()).count())) {}

MailStorage::~MailStorage() {
  AbandonMail();
  CloseMailFile();
}

void MailStorage::CloseMailFile() noexcept {
  if (fd_ >= 0) ::close(fd_);
  if (journalFd_ >= 0) ::close(journalFd_);
  fd_ = journalFd_ = -1;
}

std::vector<std::string> MailStorage::RecoverLeftovers() {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder_.c_str());
  if (!dir) return {};  // a missing folder fails at the first mail, with its own message
  while (dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  std::sort(names.begin(), names.end());

  std::vector<std::string> stored;
  const std::set<std::string> present(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = os::joinPath(folder_, name);
    if (IsTemporaryName(name, kEmlSuffix)) {
      // An eml mail is either stored already (the link exists) or was never
      // complete; its document was not marked, so it is forwarded again.
      Remove(path);
    } else if (IsTemporaryName(name, kPassSuffix)) {
      struct stat st{};
      if (::lstat(path.c_str(), &st) != 0) RaiseIo(u"保管用ファイルを開けません", path, errno);
      const std::string journal = path + std::string(kJournalSuffix);
      if (st.st_nlink > 1) {
        // Linked to its stored name before the run ended: only the names remain.
        Remove(journal);
        Remove(path);
        continue;
      }
      std::uint64_t length = 0;
      for (std::uint64_t end : ReadJournal(journal)) {
        if (end <= static_cast<std::uint64_t>(st.st_size)) length = std::max(length, end);
      }
      FinishPassFile(path, length);
      if (length > 0) stored.push_back(lastStored_);
    } else if (name.size() > kJournalSuffix.size() && name.ends_with(kJournalSuffix) &&
               IsTemporaryName(name.substr(0, name.size() - kJournalSuffix.size()), kPassSuffix) &&
               !present.contains(name.substr(0, name.size() - kJournalSuffix.size()))) {
      Remove(path);
    }
  }
  return stored;
}

void MailStorage::BeginMail() {
  AbandonMail();
  buffer_.clear();
  if (format_ == StorageFormat::Eml) {
    fd_ = CreateExclusive(folder_, kEmlSuffix, path_);
    written_ = committed_ = 0;
  } else if (fd_ < 0) {
    fd_ = CreateExclusive(folder_, kPassSuffix, path_);
    const std::string journal = path_ + std::string(kJournalSuffix);
    journalFd_ = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_APPEND, 0600);
    if (journalFd_ < 0) {
      int error = errno;
      CloseMailFile();
      ::unlink(path_.c_str());
      RaiseIo(u"保管用ファイルの作成に失敗しました", journal, error);
    }
    written_ = committed_ = 0;
    // The names must outlive a crash before the first mail counts as committed.
    try {
      SyncFolder(folder_);
    } catch (...) {
      CloseMailFile();
      ::unlink(path_.c_str());
      ::unlink(journal.c_str());
      throw;
    }
  }
  mailOpen_ = true;
}

void MailStorage::Write(std::string_view bytes) {
  if (bytes.size() >= kFlushSize && fd_ >= 0) {
    // A large piece (a block of Base64 lines) goes to the file as it is,
    // after what is buffered, rather than through a copy.
    Flush();
    WriteAll(fd_, bytes, path_);
    written_ += bytes.size();
    return;
  }
  buffer_ += bytes;
  if (buffer_.size() >= kFlushSize) Flush();
}

void MailStorage::Flush() {
  if (buffer_.empty() || fd_ < 0) return;
  WriteAll(fd_, buffer_, path_);
  written_ += buffer_.size();
  buffer_.clear();
}

void MailStorage::PutMailLine(std::string_view line) {
  if (!mailOpen_) return;
  if (format_ == StorageFormat::Mbox && NeedsFromEscape(line)) buffer_ += '>';
  // A reader that splits a custom file at the default separator "." must not
  // take a mail's own "." line for the end of the mail.
  if (format_ == StorageFormat::Custom && line == ".") buffer_ += '.';
  PutRawLine(line);
}

void MailStorage::PutBase64Lines(std::string_view lines) {
  if (!mailOpen_) return;
  if (format_ != StorageFormat::Mbox) {
    PutRawLine(lines);
    return;
  }
  // A Unix mbox ends its lines in LF alone: the run loses the CR of each
  // CR LF on its way into the buffer, in one pass.
  for (;;) {
    const std::size_t end = lines.find("\r\n");
    PutRawLine(lines.substr(0, end));
    if (end == std::string_view::npos) return;
    lines.remove_prefix(end + 2);
  }
}

void MailStorage::PutRawLine(std::string_view line) {
  if (!mailOpen_) return;
  Write(line);
  Write(format_ == StorageFormat::Mbox ? std::string_view("\n") : std::string_view("\r\n"));
}

void MailStorage::EndOfData() {
  if (!mailOpen_) return;
  if (format_ == StorageFormat::Mbox) PutRawLine("");
  if (format_ == StorageFormat::Custom) PutRawLine(customSeparator_);
}

void MailStorage::EndMail() {
  if (mailOpen_) Flush();
}

void MailStorage::CommitMail() {
  if (!mailOpen_) return;
  try {
    Flush();
    SyncFd(fd_, path_);
    if (format_ == StorageFormat::Eml) {
      ::close(fd_);
      fd_ = -1;
      lastStored_ = StoreUnderFreshName(path_);
      path_.clear();
    } else {
      const std::string record = std::to_string(written_) + "\n";
      const std::string journal = path_ + std::string(kJournalSuffix);
      WriteAll(journalFd_, record, journal);
      SyncFd(journalFd_, journal);
      committed_ = written_;
    }
  } catch (...) {
    AbandonMail();
    throw;
  }
  mailOpen_ = false;
}

void MailStorage::AbandonMail() noexcept {
  if (!mailOpen_) return;
  mailOpen_ = false;
  buffer_.clear();
  if (format_ == StorageFormat::Eml) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
  } else if (fd_ >= 0) {
    // Only ever cut back to a recorded mail end, even when nothing seems
    // written: a write refused half way leaves bytes the count never saw.
    // Should the cut fail, the journal still tells where the last complete
    // mail ends.
    if (::ftruncate(fd_, static_cast<off_t>(committed_)) == 0) written_ = committed_;
  }
}

void MailStorage::FinishPass() {
  if (format_ == StorageFormat::Eml || fd_ < 0) return;
  AbandonMail();
  CloseMailFile();
  const std::string path = std::move(path_);
  const std::uint64_t length = committed_;
  path_.clear();
  written_ = committed_ = 0;
  FinishPassFile(path, length);
}

void MailStorage::FinishPassFile(const std::string& passPath, std::uint64_t length) {
  const std::string journal = passPath + std::string(kJournalSuffix);
  if (length == 0) {
    Remove(passPath);
    Remove(journal);
    return;
  }
  int fd = ::open(passPath.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) RaiseIo(u"保管用ファイルを開けません", passPath, errno);
  struct stat st{};
  bool ok = ::fstat(fd, &st) == 0 &&
            (static_cast<std::uint64_t>(st.st_size) <= length || ::ftruncate(fd, static_cast<off_t>(length)) == 0) &&
            ::fsync(fd) == 0;
  int error = errno;
  ::close(fd);
  if (!ok) RaiseIo(u"保管用ファイルの書き込みに失敗しました", passPath, error);
  lastStored_ = StoreUnderFreshName(passPath);
  Remove(journal);
}

std::string MailStorage::FreshStoredName() {
  char number[9];
  std::snprintf(number, sizeof number, "%08X", static_cast<unsigned>(nextName_++));
  return os::joinPath(folder_, std::string(kStoredPrefix) + number + "." + extension_);
}

std::string MailStorage::StoreUnderFreshName(const std::string& temporary) {
  // link() and renameat2(RENAME_NOREPLACE) both fail on an existing name, so
  // no stored mail is ever replaced; a file system without hard links gets the
  // atomic rename instead.
  for (int attempt = 0; attempt < 100000; ++attempt) {
    const std::string name = FreshStoredName();
    if (::link(temporary.c_str(), name.c_str()) == 0) {
      SyncFolder(folder_);
      Remove(temporary);
      return name;
    }
    if (errno == EEXIST) continue;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK) {
      RaiseIo(u"保管先への移動に失敗しました", name, errno);
    }
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
      SyncFolder(folder_);
      return name;
    }
    if (errno != EEXIST) RaiseIo(u"保管先への移動に失敗しました", name, errno);
  }
  RaiseIo(u"保管先への移動に失敗しました", folder_, EEXIST);
}

}  // namespace parvane::forwarder
