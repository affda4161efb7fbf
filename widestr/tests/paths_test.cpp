/*
 * Checks wide file names as plain text and against the real file system: splitting, lookup that
 * ignores case and takes either separator, wildcards, expansion and opening. The fixture builds a
 * temporary folder before each of its tests and removes it afterwards, so a test may add or empty
 * files without disturbing the next. Absolute names for the wide functions start at wroot_, the
 * UTF-16 form of root_, which the standard library calls use.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/classlib/exception.h"
#include "platform/os/tempfiles.h"
#include "platform/text/utf.h"
#include "widestr/files.h"
#include "widestr/paths.h"

using namespace parvane;
using namespace parvane::widestr;
using namespace parvane::classlib;
namespace fs = std::filesystem;

TEST(WidePath, Splitting) {
  struct Case {
    std::u16string name, dir, base, ext;
  } cases[] = {
      {u"c:\\dir.x\\file", u"c:\\dir.x\\", u"file", u""},
      {u"c:\\dir\\file.tar.gz", u"c:\\dir\\", u"file.tar.gz", u".gz"},
      {u"c:file", u"c:", u"file", u""},
      {u"file", u"", u"file", u""},
      {u"/home/user/メール.eml", u"/home/user/", u"メール.eml", u".eml"},
      {u"dir/sub.d\\name", u"dir/sub.d\\", u"name", u""},
      {u"dir\\", u"dir\\", u"", u""},
      {u"", u"", u"", u""},
  };
  // Directory and name joined give the input back. The extension is looked for after the last
  // separator, so the dot in c:\dir.x\file belongs to the folder and the extension is empty.
  for (const auto& c : cases) {
    EXPECT_EQ(WidePathDir(c.name), c.dir);
    EXPECT_EQ(WidePathName(c.name), c.base);
    EXPECT_EQ(WidePathExt(c.name), c.ext);
  }
  EXPECT_EQ(WidePathChangeExt(u"c:\\dir.x\\file", u".txt"), u"c:\\dir.x\\file.txt");
  EXPECT_EQ(WidePathChangeExt(u"c:\\dir\\file.ini", u".log"), u"c:\\dir\\file.log");
  EXPECT_EQ(WidePathChangeExt(u"/a.b/c.d", u""), u"/a.b/c");
}

class WideFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = os::createTempFolder("pvws");
    fs::create_directories(root_ + "/Data/Sub");
    // The stream is a temporary, so the file is written and closed by the end of the statement,
    // before a test looks for it.
    std::ofstream(root_ + "/Data/Mail.TXT") << "x";
    std::ofstream(root_ + "/Data/b.dat") << "y";
    wroot_ = text::utf8ToUtf16(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string root_;
  std::u16string wroot_;
};

TEST_F(WideFilesTest, FilesAndFoldersIgnoringCaseAndSeparators) {
  EXPECT_TRUE(WidePathIsFile(wroot_ + u"\\data\\mail.txt"));
  EXPECT_FALSE(WidePathIsFile(wroot_ + u"/Data/Sub"));
  EXPECT_FALSE(WidePathIsFile(wroot_ + u"/Data/none.txt"));
  EXPECT_TRUE(WidePathIsDirectory(wroot_ + u"\\DATA\\sub"));
  EXPECT_FALSE(WidePathIsDirectory(wroot_ + u"/Data/Mail.TXT"));
  EXPECT_FALSE(WidePathIsDirectory(wroot_ + u"/none"));
  EXPECT_EQ(FileAttributesByWideName(wroot_ + u"/data"), kFileAttributeDirectory);
  EXPECT_EQ(FileAttributesByWideName(wroot_ + u"/none"), kInvalidFileAttributes);
}

TEST_F(WideFilesTest, WildcardsAnswerByTheFirstMatch) {
  // The listing order: ".", "..", then by name ignoring case: b.dat, Mail.TXT, Sub.
  EXPECT_TRUE(WidePathIsFile(wroot_ + u"/Data/*.txt"));
  EXPECT_TRUE(WidePathIsFile(wroot_ + u"/Data/?.DAT"));
  EXPECT_FALSE(WidePathIsFile(wroot_ + u"/Data/s*"));   // the folder Sub matches first
  EXPECT_FALSE(WidePathIsFile(wroot_ + u"/Data/*"));    // "." matches first
  EXPECT_FALSE(WidePathIsFile(wroot_ + u"/Data/*.eml"));
  EXPECT_FALSE(WidePathIsFile(wroot_ + u"/Data/Sub/*.*"));  // only "." and ".."
  std::ofstream(root_ + "/Data/Sub/noext") << "z";
  // A pattern ending in ".*" matches names without an extension too.
  EXPECT_TRUE(WidePathIsFile(wroot_ + u"/Data/Sub/n*.*"));
  EXPECT_TRUE(WidePathIsFile(wroot_ + u"/Data/Sub/NOEXT.*"));
  // The allowance for names without an extension does not reach ".?": here a dot and a character
  // after it are needed, and NOEXT has neither.
  EXPECT_FALSE(WidePathIsFile(wroot_ + u"/Data/Sub/NOEXT.?"));
}

TEST_F(WideFilesTest, ExpandAndShort) {
  // The current folder belongs to the whole process. It is saved here and put back at the end,
  // before TearDown removes the folder it points to meanwhile.
  const std::string cwd = fs::current_path();
  fs::current_path(root_);
  // Parts that exist come back in their spelling on disk, and sub and ".." cancel out.
  EXPECT_EQ(WidePathExpand(u"data\\sub\\..\\mail.txt"), wroot_ + u"/Data/Mail.TXT");
  // A name need not exist to be expanded, while the short name of a missing file is empty.
  EXPECT_EQ(WidePathExpand(u"./new.txt"), wroot_ + u"/new.txt");
  EXPECT_EQ(WidePathExpand(wroot_ + u"//Data/./b.dat"), wroot_ + u"/Data/b.dat");
  EXPECT_EQ(WidePathShort(u"DATA\\B.DAT"), wroot_ + u"/Data/b.dat");
  EXPECT_EQ(WidePathShort(u"missing.txt"), u"");
  fs::current_path(cwd);
}

TEST_F(WideFilesTest, OpenModes) {
  const std::u16string name = wroot_ + u"\\data\\mail.txt";
  FileHandle fd = OpenFileByWideName(name, fmOpenRead | fmShareDenyWrite);
  ASSERT_NE(fd, kInvalidHandle);
  char c = 0;
  EXPECT_EQ(::read(fd, &c, 1), 1);
  EXPECT_EQ(c, 'x');
  EXPECT_EQ(::write(fd, "z", 1), -1);  // opened for reading only
  ::close(fd);

  EXPECT_EQ(OpenFileByWideName(wroot_ + u"/missing", fmOpenRead), kInvalidHandle);
  EXPECT_EQ(OpenFileByWideName(wroot_ + u"/Data", fmOpenRead), kInvalidHandle);
  // A bad mode throws even though the file exists, whereas a missing file or a folder is answered
  // with the invalid handle, so a caller has to deal with both.
  for (uint16_t bad : {uint16_t(3), uint16_t(0x50), uint16_t(0x0104), fmCreate}) {
    EXPECT_THROW(OpenFileByWideName(name, bad), classlib::ERangeError) << bad;
  }

  fd = CreateFileByWideName(name);  // empties the existing file
  ASSERT_NE(fd, kInvalidHandle);
  EXPECT_EQ(::write(fd, "new", 3), 3);
  ::close(fd);
  EXPECT_EQ(fs::file_size(root_ + "/Data/Mail.TXT"), 3u);
  EXPECT_EQ(CreateFileByWideName(wroot_ + u"/none/x"), kInvalidHandle);
}

TEST(ModuleFileName, IsTheRunningProgram) {
  const std::u16string self = ModuleFileNameWide();
  EXPECT_EQ(text::utf16ToUtf8(self), fs::canonical("/proc/self/exe").string());
}
