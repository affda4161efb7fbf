/*
 * Tests path resolution, temporary names, whole-file replacement, the program folder and the clock
 * override. The PathsTest cases share a small tree built anew for each test, while the program
 * folder tests change PARVANE_HOME for the whole process and unset it again so that later checks
 * see the real location.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/os/clock.h"
#include "platform/os/paths.h"
#include "platform/os/tempfiles.h"

using namespace parvane::os;
namespace fs = std::filesystem;

class PathsTest : public ::testing::Test {
 protected:
  // The mixed-case names matter: the tests ask for them in other spellings and expect these back.
  void SetUp() override {
    root_ = createTempFolder("pvtest");
    fs::create_directories(root_ + "/Data/Mail");
    std::ofstream(root_ + "/Data/Mail/User.NSF") << "x";
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string root_;
};

// Parts that exist come back in their spelling on disk, and the rest keeps the caller's:
// "/DATA/mail/new.txt" becomes "/Data/Mail/new.txt". Backslashes count as separators.
TEST_F(PathsTest, ResolvesSeparatorsAndCase) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {root_ + "/Data/Mail/User.NSF", root_ + "/Data/Mail/User.NSF"},
      {root_ + "\\data\\MAIL\\user.nsf", root_ + "/Data/Mail/User.NSF"},
      {root_ + "/DATA/mail/new.txt", root_ + "/Data/Mail/new.txt"},    // a file to create
      {root_ + "/missing/Sub/x", root_ + "/missing/Sub/x"},           // kept as written
      {root_ + "\\data\\", root_ + "/Data/"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolvePath(c.in), c.out) << c.in;
  // Widening byte by byte is right only while the temporary path is ASCII.
  EXPECT_EQ(resolveWidePath(u"" + std::u16string(root_.begin(), root_.end()) + u"\\DATA"), root_ + "/Data");
  EXPECT_TRUE(fileExists(resolvePath(root_ + "\\DATA\\MAIL\\USER.nsf")));
  EXPECT_TRUE(directoryExists(root_ + "/Data"));
  EXPECT_FALSE(fileExists(root_ + "/Data"));
}

TEST_F(PathsTest, TempNamesCarryTheirPrefix) {
  std::string folder = createTempFolder("PV~", root_);
  EXPECT_EQ(fs::path(folder).filename().string().substr(0, 3), "PV~");
  std::string a = createTempFile(folder, "m$~", ".eml");
  std::string b = createTempFile(folder, "m$~", ".eml");
  EXPECT_NE(a, b);
  EXPECT_EQ(fs::path(a).filename().string().substr(0, 3), "m$~");
  EXPECT_EQ(fs::path(a).extension(), ".eml");
  EXPECT_TRUE(fileExists(a));
}

TEST_F(PathsTest, ReplaceFileSwapsTheWholeFileAndLeavesNoTemporaryBehind) {
  const std::string path = root_ + "/entry.desktop";
  replaceFile(path, "first\n");
  // The second call covers replacing an existing file, with other contents and another mode.
  replaceFile(path, "second, longer\n", 0755);
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "second, longer\n");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  // Counts only files directly in root_, so User.NSF in its subfolder is left out and a leftover
  // temporary would make it 2.
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(root_)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);
  EXPECT_THROW(replaceFile(root_ + "/missing/x", "y"), std::system_error);
}

TEST(ProgramFolder, HonoursParvaneHome) {
  ::setenv("PARVANE_HOME", "/opt/parvane/", 1);
  // The trailing slash is dropped, and the folder is taken from the variable without having to
  // exist.
  EXPECT_EQ(programFolder(), "/opt/parvane");
  EXPECT_EQ(programPath(), "/opt/parvane/os_tests");  // the executable's name in that folder
  ::unsetenv("PARVANE_HOME");
  EXPECT_TRUE(fileExists(programPath()));
  EXPECT_TRUE(directoryExists(programFolder()));
}

TEST(ProgramFolder, TheExecutablePathIsTheRealFileWhateverParvaneHomeSays) {
  // Read before the variable is set, to have a value to compare with.
  const std::string real = executablePath();
  ::setenv("PARVANE_HOME", "/opt/parvane", 1);
  EXPECT_EQ(executablePath(), real);
  ::unsetenv("PARVANE_HOME");
  // With the variable unset, the program path and the real executable agree again.
  EXPECT_EQ(real, programPath());
  EXPECT_EQ(fs::path(real).filename(), "os_tests");
  EXPECT_TRUE(fs::path(real).is_absolute());
}

TEST(Clock, CanBeFixed) {
  TimePoint fixed = std::chrono::sys_days{std::chrono::year{2026} / 12 / 12};
  {
    // The override lasts as long as the guard, so the clock runs normally after the block.
    ClockOverride guard(fixed);
    EXPECT_EQ(now(), fixed);
  }
  EXPECT_NE(now(), fixed);
}
