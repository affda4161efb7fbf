/*
 * Tests memory, file and handle streams through the interface they share: a position that reads,
 * writes and seeks move, and a size. Read and Write report short transfers by their count, whereas
 * ReadBuffer and WriteBuffer raise an exception unless everything was transferred. The file tests
 * work in a temporary folder of their own and often close a stream by leaving a block before the
 * file is opened again.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/classlib/stream.h"
#include "platform/os/tempfiles.h"
#include "platform/text/cp932.h"

using namespace parvane::classlib;
using parvane::text::cp932;

namespace {

// Each test gets a new folder, and TearDown removes it even when a fatal assertion has ended the
// test body early.
class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = parvane::os::createTempFolder("PV~"); }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string path(const std::string& name) const { return folder_ + "/" + name; }
  std::string folder_;
};

using FileStreamTest = TempFolder;

TEST(MemoryStream, SeekOriginsAndReadWrite) {
  TMemoryStream s;
  s.WriteBuffer(std::string_view("abcdef"));
  EXPECT_EQ(s.Size(), 6);
  EXPECT_EQ(s.Position(), 6);
  EXPECT_EQ(s.Seek(1, soFromBeginning), 1);
  EXPECT_EQ(s.Seek(2, soFromCurrent), 3);
  EXPECT_EQ(s.Seek(-1, soFromEnd), 5);
  char c = 0;
  EXPECT_EQ(s.Read(&c, 1), 1u);
  EXPECT_EQ(c, 'f');
  EXPECT_EQ(s.Read(&c, 1), 0u);                      // at the end
  EXPECT_EQ(s.Seek(-7, soFromEnd), -1);              // before the start: refused
  EXPECT_EQ(s.Position(), 6);                        // and unchanged
  EXPECT_EQ(s.Seek(10, soBeginning), 10);            // past the end is allowed
  // Writing at 10 in a 6-byte stream fills positions 6 to 9 with zeros and leaves 11 bytes. The
  // expected view states its length because the embedded zeros would otherwise end it.
  s.WriteBuffer(std::string_view("Z"));
  EXPECT_EQ(s.View(), std::string_view("abcdef\0\0\0\0Z", 11));
}

TEST(MemoryStream, ExactReadRaisesWithClassLibraryText) {
  TMemoryStream s;
  s.WriteBuffer(std::string_view("abc"));
  s.SetPosition(0);
  char buf[4];
  try {
    // Only three bytes are left for a request of four. Read would return 3, but the exact form
    // treats a partial result as an error.
    s.ReadBuffer(buf, 4);
    FAIL() << "no exception";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.message(), "Stream read error");
  }
}

TEST(MemoryStream, SetSizeKeepsOrClampsPosition) {
  TMemoryStream s;
  s.WriteBuffer(std::string_view("0123456789"));
  s.SetPosition(4);
  s.SetSize(20);
  EXPECT_EQ(s.Position(), 4);
  EXPECT_EQ(s.View().substr(10), std::string(10, '\0'));
  // Position 4 lies beyond the new end, so it is pulled back to 2; growing the stream above left
  // it alone.
  s.SetSize(2);
  EXPECT_EQ(s.Position(), 2);
  EXPECT_EQ(s.View(), "01");
  EXPECT_THROW(s.SetSize(-1), EStreamError);
}

TEST(MemoryStream, GrowsGeometrically) {
  TMemoryStream s;
  int reallocations = 0;
  std::size_t capacity = s.Capacity();
  constexpr int kBytes = 1 << 20;
  for (int i = 0; i < kBytes; ++i) {
    const char c = static_cast<char>(i);
    s.WriteBuffer(&c, 1);
    if (s.Capacity() != capacity) {
      EXPECT_GE(s.Capacity(), capacity * 2) << "growth must at least double";
      capacity = s.Capacity();
      ++reallocations;
    }
  }
  // Going from 256 to 1048576 bytes takes 12 doublings, 13 changes with the first allocation, so
  // the bound leaves one to spare. Growth by a fixed step would far exceed it.
  EXPECT_LE(reallocations, 14);  // 256 B .. 1 MiB
  EXPECT_EQ(s.Size(), kBytes);
  EXPECT_EQ(static_cast<unsigned char>(s.Memory()[kBytes - 1]), 0xFFu);
}

TEST(MemoryStream, CopyFromWholeAndPart) {
  TMemoryStream src;
  src.WriteBuffer(std::string_view("hello world"));
  TMemoryStream dst;
  EXPECT_EQ(dst.CopyFrom(src, 0), 11);  // 0: all of source from its start
  EXPECT_EQ(dst.View(), "hello world");
  src.SetPosition(6);
  TMemoryStream part;
  EXPECT_EQ(part.CopyFrom(src, 5), 5);
  EXPECT_EQ(part.View(), "world");
  // From position 8 of 11 only three bytes remain, and an explicit count must be met in full.
  src.SetPosition(8);
  EXPECT_THROW(part.CopyFrom(src, 5), EReadError);
}

TEST_F(FileStreamTest, CreateWriteReopenRead) {
  const std::string name = path("a.bin");
  {
    TFileStream f(name, fmCreate);
    f.WriteBuffer(std::string_view("line 1\r\nline 2"));
    EXPECT_EQ(f.Size(), 14);
    EXPECT_EQ(f.FileName(), name);
  }
  TFileStream f(name, fmOpenRead | fmShareDenyWrite);
  EXPECT_EQ(f.Seek(-6, soFromEnd), 8);
  char buf[6];
  f.ReadBuffer(buf, 6);
  EXPECT_EQ(std::string(buf, 6), "line 2");
  // The same refused write appears as a count of 0 here and as an exception in the exact form
  // below.
  EXPECT_EQ(f.Write("x", 1), 0u);  // opened for reading only
  EXPECT_THROW(f.WriteBuffer("x", 1), EWriteError);
  EXPECT_EQ(f.Seek(-100, soFromCurrent), -1);
}

TEST_F(FileStreamTest, OpenAndCreateErrorsNameTheFullPath) {
  const std::string missing = path("missing.txt");
  try {
    TFileStream f(missing, fmOpenRead);
    FAIL() << "no exception";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.message(), cp932(u"ファイル ") + missing + cp932(u" は開けません"));
  }
  const std::string noFolder = path("no/such/folder.txt");
  try {
    TFileStream f(noFolder, fmCreate);
    FAIL() << "no exception";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.message(), cp932(u"ファイル ") + noFolder + cp932(u" を作成できません"));
  }
  // A relative name is shown with its full path.
  const auto cwd = std::filesystem::current_path();
  // The current folder belongs to the whole process, so it must be restored for later tests. That
  // is why a missing exception is reported with ADD_FAILURE below: FAIL would return at once and
  // skip the restoration.
  std::filesystem::current_path(folder_);
  try {
    TFileStream f("nothing.txt", fmOpenReadWrite);
    ADD_FAILURE() << "no exception";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.message(), cp932(u"ファイル ") + path("nothing.txt") + cp932(u" は開けません"));
  }
  std::filesystem::current_path(cwd);
}

TEST_F(FileStreamTest, ShortWriteToFullDeviceRaises) {
  // On Linux this device refuses every write as if the disk were full, which gives a write error
  // without filling anything.
  TFileStream full("/dev/full", fmOpenWrite);
  EXPECT_EQ(full.Write("abc", 3), 0u);
  try {
    full.WriteBuffer("abc", 3);
    FAIL() << "no exception";
  } catch (const EWriteError& e) {
    EXPECT_EQ(e.message(), "Stream write error");
  }
}

TEST_F(FileStreamTest, FiveGibPositionOnSparseFile) {
  const std::string name = path("sparse.bin");
  // The offset is above 4 GiB, so any step that kept it in 32 bits would truncate it. Seeking past
  // the end before writing leaves a hole, and the file takes up little disk space where the file
  // system supports that.
  constexpr std::int64_t k5GiB = 5LL << 30;
  {
    TFileStream f(name, fmCreate);
    EXPECT_EQ(f.Seek(k5GiB, soFromBeginning), k5GiB);
    f.WriteBuffer(std::string_view("END"));
    EXPECT_EQ(f.Position(), k5GiB + 3);
    EXPECT_EQ(f.Size(), k5GiB + 3);
  }
  TFileStream f(name, fmOpenReadWrite);
  EXPECT_EQ(f.Size(), k5GiB + 3);
  EXPECT_EQ(f.Seek(-3, soFromEnd), k5GiB);
  char buf[3];
  f.ReadBuffer(buf, 3);
  EXPECT_EQ(std::string(buf, 3), "END");
  f.SetSize(k5GiB + 1);  // truncate; the position moves to the new end
  EXPECT_EQ(f.Position(), k5GiB + 1);
  EXPECT_EQ(std::filesystem::file_size(name), static_cast<std::uintmax_t>(k5GiB + 1));
}

TEST_F(FileStreamTest, MemoryStreamFileRoundTrip) {
  TMemoryStream m;
  std::string data;
  // Since 7 is odd, the low byte of i * 7 runs through all 256 values, including zero and line
  // breaks, so any text translation or early stop would show.
  for (int i = 0; i < 100000; ++i) data.push_back(static_cast<char>(i * 7));
  m.WriteBuffer(data);
  m.SaveToFile(path("m.bin"));
  TMemoryStream back;
  back.WriteBuffer(std::string_view("old content to be replaced"));
  back.LoadFromFile(path("m.bin"));
  EXPECT_EQ(back.View(), data);
  EXPECT_EQ(back.Position(), 0);
}

TEST(HandleStream, DoesNotCloseTheDescriptor) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    THandleStream w(fds[1]);
    w.WriteBuffer(std::string_view("ping"));
  }
  // Writing through the raw descriptor proves that destroying the stream left it open; the owner
  // still has to close it.
  EXPECT_EQ(::write(fds[1], "!", 1), 1);  // still open
  ::close(fds[1]);
  THandleStream r(fds[0]);
  char buf[8];
  // The write end is closed by now, so a request for eight bytes meets the end of the data after
  // five instead of waiting for more.
  EXPECT_EQ(r.Read(buf, sizeof buf), 5u);  // reads on to the end of the pipe
  EXPECT_EQ(std::string(buf, 5), "ping!");
  EXPECT_EQ(r.Seek(0, soFromCurrent), -1);  // pipes do not seek
  ::close(fds[0]);
}

}  // namespace
