// Session start, notes.ini, the break signal, OSTranslate and the time functions.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <tuple>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/notesapi/notesapi.h"
#include "platform/notesapi/timedate.h"
#include "platform/os/clock.h"
#include "platform/os/tempfiles.h"
#include "platform/text/cp932.h"
#include "platform/text/lmbcs.h"

namespace fs = std::filesystem;
using namespace parvane;

namespace {

// Binary mode keeps the CR LF pairs, which the comparisons of notes.ini need. A file that cannot
// be opened reads as an empty string.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces the whole file; the stream closes on return, so the next API call finds the new content
// on disk.
void writeFile(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Gives each test its own folder and notes.ini. The session is not started in SetUp, so a test can
// rewrite the file or choose another way to name it first.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = os::createTempFolder("nsession");
    ini_ = fs::path(folder_) / "notes.ini";
    // One test compares the file byte for byte after changes, so the comment line, key order and
    // line ends here are part of its expectations.
    writeFile(ini_, "; kept comment\r\n[Notes]\r\nKeyFilename=user.id\r\nMailFile=mail\\taro.nsf\r\n");
  }
  void TearDown() override {
    // Runs even where a test has already ended its session, so a repeated NotesTerm has to be
    // harmless.
    NotesTerm();
    fs::remove_all(folder_);
  }
  // An argument that begins with = names the notes.ini to use.
  STATUS init() {
    std::string arg = "=" + ini_.string();
    char* argv[] = {const_cast<char*>("prog"), arg.data()};
    return NotesInitExtended(2, argv);
  }
  // Returns the value, or "<missing>" when the key is absent, which keeps an absent key apart from
  // an empty one. The buffer starts filled with a nonzero byte, so the end of the text must come
  // from the NUL the call writes.
  std::string env(const char* name, WORD size = 256) {
    std::string buffer(size, '\x7F');
    if (!OSGetEnvironmentString(name, buffer.data(), size)) return "<missing>";
    return buffer.c_str();
  }

  std::string folder_;
  fs::path ini_;
};

}  // namespace

TEST_F(SessionTest, FindsNotesIniFromArgumentsOrEnvironment) {
  ASSERT_EQ(init(), NOERROR);
  char data[MAXPATH];
  OSGetDataDirectory(data);
  EXPECT_EQ(fs::path(data), fs::path(folder_));  // no Directory key: the folder of notes.ini
  // The first session is ended so that the next start has to find the file anew, this time without
  // an argument.
  NotesTerm();

  setenv("NOTES_INI", ini_.c_str(), 1);
  char* argv[] = {const_cast<char*>("prog")};
  EXPECT_EQ(NotesInitExtended(1, argv), NOERROR);
  EXPECT_EQ(env("KeyFilename"), "user.id");
  NotesTerm();
  setenv("NOTES_INI", (folder_ + "/missing.ini").c_str(), 1);
  EXPECT_EQ(NotesInitExtended(1, argv), ERR_NOTES_INI_NOT_FOUND);
  // The variable belongs to the process and would otherwise lead later tests to a file that is
  // gone.
  unsetenv("NOTES_INI");
  EXPECT_EQ(env("KeyFilename"), "<missing>");  // no session, no notes.ini
}

// The key says data while the folder on disk is Data; the session has to report the spelling on
// disk, which matters where file names are case sensitive.
TEST_F(SessionTest, DirectoryKeyNamesTheDataFolder) {
  fs::create_directory(fs::path(folder_) / "Data");
  writeFile(ini_, "[Notes]\r\nDirectory=" + folder_ + "/data\r\n");  // matched ignoring case
  ASSERT_EQ(init(), NOERROR);
  char data[MAXPATH];
  OSGetDataDirectory(data);
  EXPECT_EQ(fs::path(data), fs::path(folder_) / "Data");
}

TEST_F(SessionTest, EnvironmentStringsAreWrittenAtOnceKeepingTheRest) {
  ASSERT_EQ(init(), NOERROR);
  EXPECT_EQ(env("mailfile"), "mail\\taro.nsf");  // keys ignore case
  EXPECT_EQ(env("Nothing"), "<missing>");
  // Five bytes hold four characters and the NUL, so mail\taro.nsf comes back as mail.
  EXPECT_EQ(env("MailFile", 5), "mail");  // cut to the buffer, NUL included

  OSSetEnvironmentVariable("EXTMGR_ADDINS", "MIRETO.DLL");
  OSSetEnvironmentVariable("KeyFilename", "other.id");
  // A changed key keeps its place, a new one goes to the end, and the comment and the other lines
  // stay untouched.
  EXPECT_EQ(readFile(ini_),
            "; kept comment\r\n[Notes]\r\nKeyFilename=other.id\r\nMailFile=mail\\taro.nsf\r\n"
            "EXTMGR_ADDINS=MIRETO.DLL\r\n");
  OSSetEnvironmentVariable("EXTMGR_ADDINS", "");
  EXPECT_EQ(env("EXTMGR_ADDINS"), "");  // kept, empty

  // Japanese values cross in LMBCS and are stored in CP932.
  std::string lmbcs = text::utf16ToLmbcs(u"山田 太郎").bytes();
  OSSetEnvironmentVariable("Owner", lmbcs.c_str());
  EXPECT_NE(readFile(ini_).find("Owner=" + text::cp932(u"山田 太郎")), std::string::npos);
  // Reading turns the stored CP932 back into LMBCS, and the bytes must equal those that were set.
  EXPECT_EQ(env("Owner"), lmbcs);
  // Cut inside a double-byte character: the character is left out whole.
  EXPECT_EQ(env("Owner", 4), lmbcs.substr(0, 3));
}

TEST_F(SessionTest, ChangesByAnotherWriterAreSeen) {
  ASSERT_EQ(init(), NOERROR);
  EXPECT_EQ(env("KeyFilename"), "user.id");
  // Writes past the API while the session is running. The read before it gives the session a
  // chance to hold on to the old value, which must not be returned afterwards.
  writeFile(ini_, "[Notes]\r\nKeyFilename=\"changed.id\"\r\n");
  EXPECT_EQ(env("KeyFilename"), "changed.id");  // quotes dropped as the profile functions do
}

// The session must have started first: by default SIGINT would end the test process. The handler
// reports a pending break and clears it, so the second call is back to NOERROR.
TEST_F(SessionTest, InterruptMakesTheBreakHandlerReportBreakOnce) {
  ASSERT_EQ(init(), NOERROR);
  OS_SIGNAL_HANDLER handler = OSGetSignalHandler(OS_SIGNAL_CHECK_BREAK);
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(handler(), NOERROR);
  // raise returns after the signal has been handled, so the next line can rely on the break being
  // noted.
  std::raise(SIGINT);
  EXPECT_EQ(handler(), ERR_BREAK);
  EXPECT_EQ(handler(), NOERROR);

  OS_SIGNAL_HANDLER mine = [] { return STATUS{42}; };
  // Setting a handler returns the one it replaces, which is how callers put the old one back, as
  // done two lines below.
  EXPECT_EQ(OSSetSignalHandler(OS_SIGNAL_CHECK_BREAK, mine), handler);
  EXPECT_EQ(OSGetSignalHandler(OS_SIGNAL_CHECK_BREAK), mine);
  EXPECT_EQ(OSSetSignalHandler(OS_SIGNAL_CHECK_BREAK, handler), mine);
  EXPECT_EQ(OSGetSignalHandler(99), nullptr);
}

// ---- OSTranslate ----

namespace {

// Returns exactly the bytes the call says it wrote. The input goes in with its length, so a NUL
// inside it is data and not an end.
std::string translate(WORD mode, std::string_view in, DWORD outSize = 1000) {
  std::string out(outSize, '\0');
  DWORD n = OSTranslate(mode, in.data(), static_cast<DWORD>(in.size()), out.data(), outSize);
  return out.substr(0, n);
}

// Lays UTF-16 out low byte first whatever the machine's own order: 亜, U+4E9C, becomes 9C 4E.
std::string utf16Bytes(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

}  // namespace

// In LMBCS the character is the group byte 0x10 followed by its two CP932 bytes, 88 9F. All four
// directions are checked against that one form.
TEST(OSTranslateTest, JapaneseGoesToGroup0x10) {
  std::string native = text::cp932(u"亜");
  EXPECT_EQ(translate(OS_TRANSLATE_NATIVE_TO_LMBCS, native), "\x10\x88\x9F");
  EXPECT_EQ(translate(OS_TRANSLATE_LMBCS_TO_NATIVE, "\x10\x88\x9F"), native);
  EXPECT_EQ(translate(OS_TRANSLATE_UNICODE_TO_LMBCS, utf16Bytes(u"亜")), "\x10\x88\x9F");
  EXPECT_EQ(translate(OS_TRANSLATE_LMBCS_TO_UNICODE, "\x10\x88\x9F"), utf16Bytes(u"亜"));
}

TEST(OSTranslateTest, RoundTripsKeepLineSeparatorsAndEveryCharacter) {
  // Multi-line text as items keep it: NUL between the lines.
  const char16_t wideText[] = u"件名: 会議\0ｶﾅ é € 😀 end";
  // The size is taken from the array because a plain pointer would stop at the NUL between the
  // lines; minus 1 drops the closing NUL alone.
  std::u16string wide(wideText, std::size(wideText) - 1);
  std::string lmbcs = translate(OS_TRANSLATE_UNICODE_TO_LMBCS, utf16Bytes(wide));
  EXPECT_EQ(lmbcs, text::utf16ToLmbcs(wide).bytes());  // the same bytes ICU's converter gives
  EXPECT_EQ(translate(OS_TRANSLATE_LMBCS_TO_UNICODE, lmbcs), utf16Bytes(wide));
  const char16_t nativeText[] = u"件名: 会議\0ｶﾅ end";
  std::string native = text::utf16ToCp932(std::u16string(nativeText, std::size(nativeText) - 1));
  // The native trip uses a shorter text, since CP932 has no é, € or 😀 and those could not come
  // back.
  EXPECT_EQ(translate(OS_TRANSLATE_LMBCS_TO_NATIVE, translate(OS_TRANSLATE_NATIVE_TO_LMBCS, native)), native);
}

// The output size is in bytes for every mode. Unicode output of "ab" needs 4 bytes, so with 3 only
// the a fits and the odd byte stays unused.
TEST(OSTranslateTest, ShortOutputIsCutAtACharacterBoundary) {
  // The emoji takes 6 LMBCS bytes, 3 for each half of its surrogate pair. With the a in front it
  // fits in 7; in 6 there would be room for the first half, yet neither is written.
  struct Case {
    WORD mode;
    std::string in;
    DWORD outSize;
    std::string expected;
  } cases[] = {
      {OS_TRANSLATE_NATIVE_TO_LMBCS, text::cp932(u"a亜"), 3, "a"},  // 亜 needs 3 bytes
      {OS_TRANSLATE_NATIVE_TO_LMBCS, text::cp932(u"a亜"), 4, "a\x10\x88\x9F"},
      {OS_TRANSLATE_LMBCS_TO_NATIVE, "a\x10\x88\x9F", 2, "a"},
      {OS_TRANSLATE_LMBCS_TO_UNICODE, "ab", 3, utf16Bytes(u"a")},
      {OS_TRANSLATE_UNICODE_TO_LMBCS, utf16Bytes(u"a😀"), 6, "a"},  // the pair stays whole
      {OS_TRANSLATE_UNICODE_TO_LMBCS, utf16Bytes(u"a😀"), 7, text::utf16ToLmbcs(u"a😀").bytes()},
  };
  for (const Case& c : cases) EXPECT_EQ(translate(c.mode, c.in, c.outSize), c.expected) << c.mode << " " << c.outSize;
  // An unknown mode writes nothing and returns 0.
  EXPECT_EQ(translate(77, "abc"), "");
  EXPECT_EQ(translate(OS_TRANSLATE_NATIVE_TO_LMBCS, ""), "");
}

// ---- Times ----

namespace {

// Fills the local fields and leaves GM zero until TimeLocalToGM sets it. The zone is in minutes
// east of Greenwich, and dst set to 1 adds an hour. Nothing is checked here, so tests can build
// impossible dates too.
TIME localTime(int y, int mo, int d, int h, int mi, int s, int hu, int zone, int dst) {
  TIME t{};
  t.year = y, t.month = mo, t.day = d, t.hour = h, t.minute = mi, t.second = s, t.hundredth = hu;
  t.zone = zone, t.dst = dst;
  return t;
}

std::string utcText(notesapi::Instant t) {
  using namespace std::chrono;
  // Rounding down to the day, rather than towards zero, keeps the time of day positive for dates
  // before 1970, such as those in year 1.
  auto day = floor<days>(t);
  year_month_day ymd{day};
  hh_mm_ss hms{floor<milliseconds>(t - day)};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld:%02lld.%03lld", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), static_cast<long>(hms.hours().count()),
                static_cast<long>(hms.minutes().count()), static_cast<long long>(hms.seconds().count()),
                static_cast<long long>(hms.subseconds().count()));
  return text;
}

}  // namespace

// Converts to the stored form, checks the instant against std::chrono, then expands it again and
// expects the same fields. For 12:00 in zone -300 with daylight saving the sum is 12 + 5 - 1 =
// 16:00 UTC; zone 345 is 5:45 ahead, so 09:00 becomes 03:15.
TEST(TimeFunctions, LocalToGMAndBackInTheWritersZone) {
  struct Case {
    TIME local;
    const char* utc;  // the instant, checked through std::chrono
  } cases[] = {
      {localTime(2024, 3, 1, 0, 30, 0, 0, 540, 0), "2024-02-29 15:30:00.000"},  // crosses back a day
      {localTime(2023, 12, 31, 23, 59, 59, 99, -300, 0), "2024-01-01 04:59:59.990"},
      {localTime(2024, 7, 4, 12, 0, 0, 50, -300, 1), "2024-07-04 16:00:00.500"},  // daylight saving
      {localTime(2024, 6, 1, 9, 0, 0, 0, 345, 0), "2024-06-01 03:15:00.000"},     // a quarter-hour zone
      {localTime(1, 1, 1, 0, 0, 0, 0, 0, 0), "0001-01-01 00:00:00.000"},
      {localTime(9999, 12, 31, 23, 59, 59, 99, 0, 0), "9999-12-31 23:59:59.990"},
  };
  for (const Case& c : cases) {
    TIME t = c.local;
    // These functions return TRUE on failure, hence ASSERT_FALSE for a good conversion.
    ASSERT_FALSE(TimeLocalToGM(&t)) << c.utc;
    auto instant = notesapi::timeDateInstant(t.GM);
    ASSERT_TRUE(instant.has_value());
    EXPECT_EQ(utcText(*instant), c.utc);
    // Expanded again with the zone fields cleared: the stored zone rules.
    TIME back{};
    back.GM = t.GM;
    ASSERT_FALSE(TimeGMToLocal(&back));
    EXPECT_EQ(std::tie(back.year, back.month, back.day, back.hour, back.minute, back.second, back.hundredth, back.zone,
                       back.dst),
              std::tie(c.local.year, c.local.month, c.local.day, c.local.hour, c.local.minute, c.local.second,
                       c.local.hundredth, c.local.zone, c.local.dst))
        << c.utc;
  }
}

TEST(TimeFunctions, DateOnlyTimeOnlyAndInvalidFields) {
  // An hour of -1 marks a date without a time, and it comes back as -1. The weekday counts from
  // Sunday as 1, so Thursday 29 February 2024 is 5.
  TIME date = localTime(2024, 2, 29, -1, 0, 0, 0, 540, 0);
  ASSERT_FALSE(TimeLocalToGM(&date));
  EXPECT_EQ(date.GM.Innards[0], notesapi::kNoTime);
  TIME back{};
  back.GM = date.GM;
  ASSERT_FALSE(TimeGMToLocal(&back));
  EXPECT_EQ(std::tie(back.year, back.month, back.day, back.hour, back.weekday), std::make_tuple(2024, 2, 29, -1, 5));

  TIME time = localTime(0, 0, 0, 8, 15, 0, 0, 540, 0);
  ASSERT_FALSE(TimeLocalToGM(&time));
  // Compared through the mask because the same word also carries the zone.
  EXPECT_EQ(time.GM.Innards[1] & notesapi::kNoDate, notesapi::kNoDate);
  back = TIME{};
  back.GM = time.GM;
  ASSERT_FALSE(TimeGMToLocal(&back));
  EXPECT_EQ(std::tie(back.year, back.hour, back.minute), std::make_tuple(0, 8, 15));

  // Each entry breaks one limit: 29 February in a common year, month 13, hour 24, hundredth 100,
  // and a year past 9999, the last one accepted above.
  TIME bad[] = {localTime(2023, 2, 29, 0, 0, 0, 0, 0, 0), localTime(2024, 13, 1, 0, 0, 0, 0, 0, 0),
                localTime(2024, 1, 1, 24, 0, 0, 0, 0, 0), localTime(2024, 1, 1, 0, 0, 0, 100, 0, 0),
                localTime(10000, 1, 1, 0, 0, 0, 0, 0, 0)};
  for (TIME& t : bad) EXPECT_TRUE(TimeLocalToGM(&t));
  TIME garbage{};
  // Ticks within a day run from 0 to kTicksPerDay - 1, so this is the first value out of range.
  garbage.GM.Innards[0] = notesapi::kTicksPerDay;  // no such hundredth
  EXPECT_TRUE(TimeGMToLocal(&garbage));
  garbage.GM = TIMEDATE{{0, 0}};  // Julian day 0 is long before year 1
  EXPECT_TRUE(TimeGMToLocal(&garbage));
}

TEST(TimeFunctions, CurrentTimeCarriesTheProcessZone) {
  const char* oldTz = std::getenv("TZ");
  // Copied at once, since setenv may invalidate the pointer getenv returned.
  std::string saved = oldTz ? oldTz : "";
  setenv("TZ", "America/New_York", 1);
  // Makes the C library read TZ again; the same call is needed after TZ is restored below.
  tzset();
  using namespace std::chrono;
  os::ClockOverride clock(sys_days{2024y / July / 4} + 16h);  // 12:00 in New York, summer time
  int zone = 0, dst = 0;
  OSCurrentTimeZone(&zone, &dst);
  // The zone stays at its standard offset and summer time is reported apart: 16:00 UTC - 5 h + 1 h
  // gives the 12:00 expected below.
  EXPECT_EQ(zone, -300);
  EXPECT_EQ(dst, 1);
  TIME t{};
  OSCurrentTIMEDATE(&t.GM);
  ASSERT_FALSE(TimeGMToLocal(&t));
  EXPECT_EQ(std::tie(t.year, t.month, t.day, t.hour, t.zone, t.dst, t.weekday), std::make_tuple(2024, 7, 4, 12, -300, 1, 5));
  // A TZ that was not set is removed rather than left empty, as the two can mean different zones.
  if (oldTz) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

// 09:00 in zone 540 and 00:00 in zone 0 are the same instant and compare as 0, although their
// stored zones differ. One hundredth of a second is enough to order two times, giving -1 or 1.
TEST(TimeFunctions, CompareOrdersByInstantNotByZone) {
  TIME tokyo = localTime(2024, 1, 1, 9, 0, 0, 0, 540, 0);
  TIME london = localTime(2024, 1, 1, 0, 0, 0, 0, 0, 0);
  TIME later = localTime(2024, 1, 1, 0, 0, 0, 1, 0, 0);
  // The comparison reads the GM fields, which are still zero until these conversions have run.
  TimeLocalToGM(&tokyo), TimeLocalToGM(&london), TimeLocalToGM(&later);
  EXPECT_EQ(TimeDateCompare(&tokyo.GM, &london.GM), 0);
  EXPECT_EQ(TimeDateCompare(&london.GM, &later.GM), -1);
  EXPECT_EQ(TimeDateCompare(&later.GM, &tokyo.GM), 1);
}
