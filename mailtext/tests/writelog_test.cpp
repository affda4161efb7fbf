/*
 * Exercises the trace log against real files and compares the bytes that land on disk. The fixture
 * gives a test a fresh temporary folder and points PARVANE_HOME at it, so relative log names
 * resolve inside that folder. Where the date matters, ClockOverride pins the time, and touch
 * backdates files to stand for logs left from earlier weeks. Write failures are provoked by the
 * file system itself: a folder stands where the log file belongs, or a plain file where a folder
 * is needed.
 */
#include "mailtext/writelog.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/classlib/exception.h"
#include "platform/os/clock.h"
#include "platform/os/tempfiles.h"
#include "platform/text/cp932.h"

using namespace parvane;
using namespace parvane::mailtext;
using text::cp932;
namespace fs = std::filesystem;

namespace {

// Takes calendar values as people write them and shifts them to the ranges of std::tm: year 2026
// becomes 126, March becomes 2. A tm_isdst of -1 leaves daylight saving to mktime. Milliseconds
// are added afterwards because std::tm has no field for them.
os::TimePoint local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  t.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&t)) + std::chrono::milliseconds(ms);
}

class WriteLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = os::createTempFolder("pvlog");
    ::setenv("PARVANE_HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("PARVANE_HOME");
    fs::remove_all(home_);
  }
  static std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void touch(const std::string& path, os::TimePoint when) {
    // The temporary stream closes at the end of this statement, before utimes runs. A stream still
    // open could flush later and set the modification time back to the present.
    std::ofstream(path) << "old";
    timeval tv[2] = {{std::chrono::system_clock::to_time_t(when), 0}, {std::chrono::system_clock::to_time_t(when), 0}};
    ASSERT_EQ(::utimes(path.c_str(), tv), 0);
  }
  std::string home_;
};

const std::string kHeader = cp932(u"\"日付\",\"時刻\",\"処理\",\"イベント\",\"詳細\"\r\n");

TEST_F(WriteLogTest, DisabledWritesNothing) {
  TLOG log;
  log.Enabled = false;
  log.FileName = "sub\\debug.log";
  // Success is expected although nothing is written; the empty home folder also proves that "sub"
  // was not created.
  EXPECT_TRUE(log.Write("Notes", "x"));
  EXPECT_TRUE(fs::is_empty(home_));
}

TEST_F(WriteLogTest, HeaderAndEntryFormat) {
  os::ClockOverride clock(local(2026, 3, 9, 10, 4, 5, 123));
  TLOG log;
  log.FileName = "debug.log";
  ASSERT_TRUE(log.Write(cp932(u"開始"), "a,\"b\"\r\nc"));  // no escaping of quotes, commas or line breaks
  log.ProcName = "P";
  log.OutputMiliSec_Flg = true;
  ASSERT_TRUE(log.Write("", cp932(u"詳細")));
  // The header appears once, since the second write finds the file there. The first entry was
  // written before OutputMiliSec_Flg was set, so the 123 ms show in the second alone.
  EXPECT_EQ(contents(home_ + "/debug09.log"), kHeader + "2026/03/09,10:04:05,\"\",\"" + cp932(u"開始") +
                                                  "\",\"a,\"b\"\r\nc\"\r\n" + "2026/03/09,10:04:05.123,\"P\",\"\",\"" +
                                                  cp932(u"詳細") + "\"\r\n");
}

TEST_F(WriteLogTest, FileNamePlacement) {
  os::ClockOverride clock(local(2026, 3, 9, 12));
  struct Case {
    std::string fileName;
    bool daily;
    std::string expected;
  } cases[] = {
      {"debug.log", true, home_ + "/debug09.log"},
      {"debug.log", false, home_ + "/debug.log"},
      {"a.b.log", true, home_ + "/a09.b.log"},
      {"noext", true, home_ + "/noext09"},
      {"", true, home_ + "/mailtext_tests09.log"},  // the program's name with ".log"
      {"", false, home_ + "/mailtext_tests.log"},
      {".\\logs\\x.log", true, home_ + "/logs/x09.log"},
      {"./logs/x.log", false, home_ + "/logs/x.log"},
      {home_ + "\\dir.d\\y.log", true, home_ + "/dir.d/y09.log"},  // the folder part is not searched
  };
  for (const Case& c : cases) {
    TLOG log;
    log.FileName = c.fileName;
    log.MakeHIBETU_Flg = c.daily;
    // Resolving creates nothing, so the folders named in the table need not exist. In "a.b.log"
    // the day goes before the first dot, giving "a09.b.log".
    EXPECT_EQ(log.ResolvedFileName(), c.expected) << c.fileName;
  }
  // Folders are created on the way.
  TLOG log;
  log.FileName = ".\\logs\\deep\\x.log";
  ASSERT_TRUE(log.Write("File", "d"));
  EXPECT_TRUE(fs::exists(home_ + "/logs/deep/x09.log"));
}

TEST_F(WriteLogTest, OldDayFilesAreRemovedAtTheFirstWrite) {
  // On March 30 the limit is tomorrow (March 31) moved back a month: February 31,
  // clamped to February 28, midnight.
  os::ClockOverride clock(local(2026, 3, 30, 9));
  touch(home_ + "/debug30.log", local(2026, 2, 27, 23));  // today's number, last month: started again
  // One second before the limit of February 28, 00:00:00, so it goes; debug28.log, one second
  // after it, stays.
  touch(home_ + "/debug31.log", local(2026, 2, 27, 23, 59, 59));
  touch(home_ + "/debug28.log", local(2026, 2, 28, 0, 0, 1));  // not yet a month old
  touch(home_ + "/debug05.log", local(2026, 3, 5));
  // Older than the limit, but its name is not "debug" plus a day number, so the cleanup does not
  // look at it.
  touch(home_ + "/other.log", local(2025, 1, 1));
  TLOG log;
  log.FileName = "debug.log";
  ASSERT_TRUE(log.Write("E", "D"));
  EXPECT_EQ(contents(home_ + "/debug30.log"), kHeader + "2026/03/30,09:00:00,\"\",\"E\",\"D\"\r\n");
  EXPECT_FALSE(fs::exists(home_ + "/debug31.log"));
  EXPECT_TRUE(fs::exists(home_ + "/debug28.log"));
  EXPECT_TRUE(fs::exists(home_ + "/debug05.log"));
  EXPECT_TRUE(fs::exists(home_ + "/other.log"));
  // Only once per log object.
  touch(home_ + "/debug31.log", local(2026, 1, 1));
  ASSERT_TRUE(log.Write("E", "D"));
  EXPECT_TRUE(fs::exists(home_ + "/debug31.log"));
  // Daily files off: nothing is cleared.
  TLOG plain;
  plain.FileName = "debug.log";
  plain.MakeHIBETU_Flg = false;
  ASSERT_TRUE(plain.Write("E", "D"));
  EXPECT_TRUE(fs::exists(home_ + "/debug31.log"));
}

TEST_F(WriteLogTest, MonthEndLimitOnTheLastDay) {
  // On March 31 the limit is April 1 moved back a month: March 1.
  os::ClockOverride clock(local(2026, 3, 31, 9));
  // An hour before the limit, while debug02.log lies one second past it.
  touch(home_ + "/debug01.log", local(2026, 2, 28, 23));
  touch(home_ + "/debug02.log", local(2026, 3, 1, 0, 0, 1));
  TLOG log;
  log.FileName = "debug.log";
  ASSERT_TRUE(log.Write("E", "D"));
  EXPECT_FALSE(fs::exists(home_ + "/debug01.log"));
  EXPECT_TRUE(fs::exists(home_ + "/debug02.log"));
}

TEST_F(WriteLogTest, RetriedWriteThatSucceedsReportsSuccess) {
  os::ClockOverride clock(local(2026, 3, 9, 10));
  // The day file's name is taken by a folder: opening it for appending fails.
  fs::create_directory(home_ + "/debug09.log");
  int pauses = 0;
  TLOG log;
  log.FileName = "debug.log";
  log.SetRetryPause([&] {
    // The folder is empty, so remove succeeds. The second attempt then finds no file and creates
    // it with its header, which is why the header is expected below.
    if (++pauses == 1) fs::remove(home_ + "/debug09.log");
  });
  EXPECT_TRUE(log.Write("E", "D"));
  EXPECT_EQ(pauses, 1);
  EXPECT_EQ(log.ErrorText(), "");
  EXPECT_EQ(contents(home_ + "/debug09.log"), kHeader + "2026/03/09,10:00:00,\"\",\"E\",\"D\"\r\n");
}

TEST_F(WriteLogTest, TenFailedAttemptsReportFailure) {
  os::ClockOverride clock(local(2026, 3, 9, 10));
  fs::create_directory(home_ + "/debug09.log");
  int pauses = 0;
  TLOG log;
  log.FileName = "debug.log";
  log.SetRetryPause([&] { ++pauses; });
  EXPECT_FALSE(log.Write("E", "D"));
  // The pause comes between attempts, not after the last: ten attempts make nine pauses.
  EXPECT_EQ(pauses, 9);
  const std::string expected = cp932(u"ログファイル(") + home_ + "/debug09.log" + cp932(u")のOPENに失敗しました") + "\r";
  // The tail is the system's own error text, so the comparison stops before it.
  EXPECT_EQ(log.ErrorText().substr(0, expected.size()), expected);
}

TEST_F(WriteLogTest, FolderThatCannotBeCreatedRaises) {
  std::ofstream(home_ + "/file") << "x";
  TLOG log;
  log.FileName = home_ + "/file/sub/x.log";
  // A plain file sits in the middle of the path, so mkdir fails. The exception leaves Write at
  // once, without the retries an open failure gets.
  EXPECT_THROW(log.Write("E", "D"), classlib::EInOutError);
}

}  // namespace
