#include "forwarder/forwardedids.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "mailtext/qelcommon.h"
#include "platform/os/paths.h"

namespace parvane::forwarder {

namespace {

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

ForwardedIds::ForwardedIds(memtable::TjexMemTable& table, std::string programFolder)
    : table_(table), folder_(std::move(programFolder)) {}

ForwardedIds::~ForwardedIds() {
  if (journal_ >= 0) ::close(journal_);
}

std::string ForwardedIds::JournalPath() const { return os::joinPath(folder_, kRcvdIdJournalFile); }

int ForwardedIds::MergeJournal() {
  std::ifstream in(JournalPath(), std::ios::binary);
  if (!in) return 0;
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string text = bytes.str();
  int added = 0;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string_view line(text.data() + start, end - start);
    const std::size_t comma = line.find(',');
    if (comma == std::string_view::npos) continue;
    const std::string_view id = line.substr(0, comma);
    const std::string_view date = line.substr(comma + 1);
    if (!AllDigits(id) || date.size() != 8 || !AllDigits(date) || Contains(id)) continue;
    table_.AppendRecord({classlib::Variant(std::string(id)), classlib::Variant(std::string(date))});
    ++added;
  }
  return added;
}

bool ForwardedIds::Contains(std::string_view noteId) {
  return !table_.Lookup("ID", classlib::Variant(std::string(noteId)), "ID").IsNull();
}

void ForwardedIds::OpenJournal() {
  if (journal_ >= 0) return;
  const std::string path = JournalPath();
  journal_ = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (journal_ < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + path);
  // A run that died in the middle of a line (a full disk, a power cut) left
  // it without its end: the line is closed first, or the next one would be
  // glued to it and lost to the merge.
  struct stat st{};
  char last = '\n';
  if (::fstat(journal_, &st) == 0 && st.st_size > 0 && ::pread(journal_, &last, 1, st.st_size - 1) == 1 &&
      last != '\n' && ::write(journal_, "\n", 1) != 1) {
    const int error = errno;
    ::close(journal_);
    journal_ = -1;
    throw std::system_error(error, std::generic_category(), "cannot write " + path);
  }
  // The journal's own name must survive a crash as well as its lines.
  SyncFolder(folder_);
}

void ForwardedIds::Remember(std::string_view noteId, std::string_view date) {
  if (!Contains(noteId)) {
    try {
      table_.AppendRecord({classlib::Variant(std::string(noteId)), classlib::Variant(std::string(date))});
    } catch (...) {
      if (table_.State() != classlib::TDataSetState::dsBrowse) table_.Cancel();
      throw;
    }
  }
  OpenJournal();
  std::string line;
  line.reserve(noteId.size() + date.size() + 2);
  line.append(noteId).append(",").append(date).append("\n");
  // One write of a short line to an O_APPEND file: a kill leaves either the
  // whole line or a torn last line, which the merge ignores.
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(journal_, line.data() + done, line.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "cannot write " + JournalPath());
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fdatasync(journal_) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot sync " + JournalPath());
  }
}

void ForwardedIds::PurgeBefore(std::string_view cutoff) {
  // The table's own filter picks the rows, so exactly the rows the filter text
  // selects go; one filtered walk collects their IDs and each is then found
  // through the unique index and deleted.
  std::vector<std::string> expired;
  table_.SetFilterText("DATE < " + mailtext::QelCommonInstance().QuotedValue(classlib::Variant(std::string(cutoff))));
  table_.SetFiltered(true);
  try {
    for (table_.First(); !table_.Eof(); table_.Next()) expired.push_back(table_.FieldByName("ID")->AsString());
  } catch (...) {
    table_.SetFiltered(false);
    table_.SetFilterText("");
    throw;
  }
  table_.SetFiltered(false);
  table_.SetFilterText("");
  for (const std::string& id : expired) {
    if (table_.Locate("ID", classlib::Variant(id), 0)) table_.Delete();
  }
}

void ForwardedIds::DropJournal() {
  if (journal_ >= 0) {
    ::close(journal_);
    journal_ = -1;
  }
  ::unlink(JournalPath().c_str());
}

}  // namespace parvane::forwarder
