/*
 * Appends entries to a CSV text log, working out the target file anew for every attempt. Write
 * asks LogFileName for a ready file, which resolves the name, clears outdated day files, creates
 * folders and puts the header into a new file; Write then opens that file, adds one line and
 * closes it. A failure along the way leaves its message in errorText_ and leads to another
 * attempt, except that a folder that cannot be created throws straight through Write. Names are
 * converted from CP932 to UTF-8 for the file system, and back for messages.
 */
#include "mailtext/writelog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/classlib/exception.h"
#include "platform/os/clock.h"
#include "platform/os/paths.h"
#include "platform/text/cp932.h"

namespace parvane::mailtext {
namespace {

// Counts the first attempt too, so there are at most nine pauses.
constexpr int kAttempts = 10;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

size_t nameStart(const std::string& path) {
  size_t i = path.find_last_of("/\\");
  return i == std::string::npos ? 0 : i + 1;
}

// The day number goes before the first "." of the file's name, or at its end.
std::string withDay(const std::string& path, int day) {
  // Room for two digits and the terminator, which the days 1 to 31 fit. The dot search below
  // starts at the file name, so "/dir.d/y.log" on the 9th becomes "/dir.d/y09.log".
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02d", day);
  size_t dot = path.find('.', nameStart(path));
  std::string out = path;
  out.insert(dot == std::string::npos ? out.size() : dot, digits);
  return out;
}

std::tm localTime(os::TimePoint t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  return tm;
}

int daysInMonth(int year, int month0) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month0 == 1 && leap ? 29 : kDays[month0];
}

// Tomorrow at midnight moved back one calendar month, the day clamped to the
// length of that month (March 31 -> February 28 or 29).
std::time_t oldDayFileLimit() {
  std::tm t = localTime(os::now());
  // Day 32 is allowed here: mktime turns December 32, 2026 into January 1, 2027. The month before
  // that is -1, wrapped below to December 2026, so the limit is December 1.
  t.tm_mday += 1;
  t.tm_hour = t.tm_min = t.tm_sec = 0;
  t.tm_isdst = -1;
  std::mktime(&t);  // normalises tomorrow
  int month = t.tm_mon - 1, year = t.tm_year + 1900;
  if (month < 0) {
    month = 11;
    --year;
  }
  std::tm limit{};
  limit.tm_year = year - 1900;
  limit.tm_mon = month;
  // Without the clamp mktime would carry February 31 over into March, and files less than a month
  // old would be removed.
  limit.tm_mday = std::min(t.tm_mday, daysInMonth(year, month));
  limit.tm_isdst = -1;
  return std::mktime(&limit);
}

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

std::string failure(std::u16string_view what, const std::string& name, int error) {
  return text::cp932(u"ログファイル(") + text::utf8ToCp932(name) + text::cp932(what) + "\r" +
         std::strerror(error);
}

// Resumes after a short write and repeats one interrupted by a signal. On false, errno still holds
// the error of the failed write, so callers must save it before calling close.
bool writeAll(int fd, const std::string& data) {
  for (size_t done = 0; done < data.size();) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

TWriteLog::TWriteLog() : pause_([] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }) {}

// Works from the top down, since mkdir makes one level at a time: "/a/b" tries "/a", then "/a/b".
// The search starts at index 1 to step over the root slash. Spaces at either end are dropped, and
// an empty path does nothing.
void ForceDirectories(const std::string& path) {
  std::string p = path;
  while (!p.empty() && (p.front() == ' ' || p.back() == ' ')) {
    if (p.front() == ' ') p.erase(0, 1);
    else p.pop_back();
  }
  if (p.empty()) return;
  for (size_t i = p.find('/', 1);; i = p.find('/', i + 1)) {
    std::string folder = i == std::string::npos ? p : p.substr(0, i);
    struct stat st;
    // EEXIST is accepted because another process may create the folder between stat and mkdir.
    if (!folder.empty() && ::stat(folder.c_str(), &st) != 0 && ::mkdir(folder.c_str(), 0777) != 0 &&
        errno != EEXIST) {
      throw classlib::EInOutError("Unable to create directory " + text::utf8ToCp932(folder) + ": " +
                                  std::strerror(errno));
    }
    if (i == std::string::npos) break;
  }
}

std::string TWriteLog::UndatedFileName() const {
  const std::string folder = os::programFolder();
  const std::string name = text::cp932ToUtf8(FileName);
  if (name.empty()) {
    std::string path = os::programPath();
    size_t dot = path.rfind('.');
    // A dot in a folder name is no extension: "/v1.2/prog" keeps its whole path and becomes
    // "/v1.2/prog.log".
    if (dot != std::string::npos && dot >= nameStart(path)) path.erase(dot);
    return path + ".log";
  }
  if (name.find_first_of("/\\") == std::string::npos) return os::joinPath(folder, name);
  if (name.front() != '.') return name;
  // ".\name" names a file relative to the program folder: folder + "\name".
  return name.size() > 1 && isSeparator(name[1]) ? folder + name.substr(1) : folder + "/" + name;
}

std::string TWriteLog::ResolvedFileName() const {
  const std::string undated = UndatedFileName();
  return os::resolvePath(MakeHIBETU_Flg ? withDay(undated, localTime(os::now()).tm_mday) : undated);
}

void TWriteLog::RemoveOldDayFiles(const std::string& undatedName) const {
  const std::time_t limit = oldDayFileLimit();
  // Tries the 31 possible names instead of listing the folder, so no other files are touched.
  // Folders with such a name are left alone.
  for (int day = 1; day <= 31; ++day) {
    const std::string dayFile = os::resolvePath(withDay(undatedName, day));
    struct stat st;
    if (::stat(dayFile.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime < limit) {
      ::unlink(dayFile.c_str());  // failures are passed over
    }
  }
}

std::string TWriteLog::LogFileName() {
  // Must come before the existence check: last month's file with today's number is deleted here
  // and then started again with a header. firstWrite_ stays true until the file is ready, so a
  // failed first attempt repeats the cleanup.
  if (MakeHIBETU_Flg && firstWrite_) RemoveOldDayFiles(UndatedFileName());
  const std::string name = ResolvedFileName();
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos && slash > 0) ForceDirectories(name.substr(0, slash));

  if (::access(name.c_str(), F_OK) != 0) {
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
      errorText_ = failure(u")のOPENに失敗しました", name, errno);
      return {};
    }
    const std::string header = text::cp932(u"\"日付\",\"時刻\",\"処理\",\"イベント\",\"詳細\"\r\n");
    bool ok = writeAll(fd, header);
    // Saved first, because close may overwrite errno.
    int error = errno;
    ::close(fd);
    if (!ok) {
      errorText_ = failure(u")の出力に失敗しました", name, error);
      return {};
    }
  }
  firstWrite_ = false;
  return name;
}

bool TWriteLog::Write(std::string_view event, std::string_view detail) {
  errorText_.clear();
  if (!Enabled) return true;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (attempt > 0) pause_();
    // Resolved inside the loop, so a retry after midnight goes to the new day's file.
    const std::string name = LogFileName();
    if (name.empty()) continue;
    // No O_CREAT: a file that vanished since LogFileName makes this attempt fail, and the next one
    // creates it again with its header.
    int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
      errorText_ = failure(u")のOPENに失敗しました", name, errno);
      continue;
    }
    // One reading of the clock for both fields.
    const os::TimePoint now = os::now();
    const std::tm tm = localTime(now);
    char date[32], time[32];
    std::snprintf(date, sizeof date, "%04d/%02d/%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::string line = std::string(date) + "," + time;
    if (OutputMiliSec_Flg) {
      // The remainder is negative for times before 1970: -877 is turned into 123 below.
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
      char millis[8];
      std::snprintf(millis, sizeof millis, ".%03d", static_cast<int>(ms < 0 ? ms + 1000 : ms));
      line += millis;
    }
    line += "," + quoted(ProcName) + "," + quoted(event) + "," + quoted(detail) + "\r\n";
    // One write() call, so concurrent appenders never interleave inside a line.
    bool ok = writeAll(fd, line);
    int error = errno;
    ::close(fd);
    if (!ok) {
      errorText_ = failure(u")の出力に失敗しました", name, error);
      continue;
    }
    // A retry that succeeded is a success: the line is in the file.
    errorText_.clear();
    return true;
  }
  return false;
}

}  // namespace parvane::mailtext
