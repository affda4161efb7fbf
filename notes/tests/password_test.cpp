// The add-in entry in notes.ini and the shared-memory password block.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "notes/database.h"
#include "notes/errors.h"
#include "notes/password.h"
#include "platform/text/cp932.h"
#include "tests/notes_fixture.h"

using namespace parvane::notes;

// Checks both halves of handing a password to Notes: the add-in's entry in EXTMGR_ADDINS and the
// shared-memory block from which the add-in takes the password. The list functions are tested on
// plain strings, the rest with a session in a temporary data folder. Since a session loads its
// add-ins when it starts, the tests that open a protected file install the add-in, end the
// session, start another and then set the password. The fixture puts the process id into the
// block's name, so that test runs side by side do not share a block.
TEST(AddinList, WholeNamesIgnoringCase) {
  struct Case {
    const char* before;
    const char* with;
    const char* without;
  } cases[] = {
      {"", "MIRETO.DLL", ""},
      {"MIRETO.DLL", "MIRETO.DLL", ""},
      {"a.dll", "a.dll,MIRETO.DLL", "a.dll"},
      {"a.dll, mireto.dll", "a.dll, mireto.dll", "a.dll"},           // last: its separators go too
      {"Mireto.Dll,b.dll", "Mireto.Dll,b.dll", "b.dll"},             // first: the names after its comma
      {"a.dll,MIRETO.DLL,b.dll", "a.dll,MIRETO.DLL,b.dll", "a.dll,b.dll"},
      {"XMIRETO.DLL", "XMIRETO.DLL,MIRETO.DLL", "XMIRETO.DLL"},     // another add-in, not ours
      {"MIRETO.DLLX,c.dll", "MIRETO.DLLX,c.dll,MIRETO.DLL", "MIRETO.DLLX,c.dll"},
      {"MIRETO.DLL,a.dll,mireto.dll", "MIRETO.DLL,a.dll,mireto.dll", "a.dll"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AddinListWith(c.before), c.with) << c.before;
    EXPECT_EQ(AddinListWithout(c.before), c.without) << c.before;
  }
}

namespace {

class PasswordTest : public NotesTest {
 protected:
  // Does not start the session: some tests first have to set a user password or change the ini, so
  // each calls start() itself.
  void SetUp() override {
    NotesTest::SetUp();
    block_ = "/MIRETO.PWD.ntest." + std::to_string(getpid());
    setenv("MIRETO_PWD_BLOCK", block_.c_str(), 1);
  }
  void TearDown() override {
    // Removes the block while the variable still gives its name.
    RemoveNotesPasswordBlock();
    unsetenv("MIRETO_PWD_BLOCK");
    NotesTest::TearDown();
  }
  std::string ini(const char* key) {
    // Zero-filled, so an entry that is not there reads as an empty string.
    char buffer[512] = {};
    OSGetEnvironmentString(key, buffer, sizeof buffer);
    return buffer;
  }
  std::string block_;
};

}  // namespace

TEST_F(PasswordTest, InstallAndUninstallTheAddin) {
  start();
  // A missing source file makes the installation fail before the list is touched.
  EXPECT_FALSE(InstallPasswordAddin(root_ + "/missing/MIRETO.DLL"));
  EXPECT_EQ(ini("EXTMGR_ADDINS"), "");
  ASSERT_TRUE(InstallPasswordAddin(MIRETO_ADDIN_PATH));
  EXPECT_TRUE(std::filesystem::exists(data().path() + "/MIRETO.DLL"));
  EXPECT_EQ(ini("EXTMGR_ADDINS"), "MIRETO.DLL");
  // Installing again must not enter the name twice.
  ASSERT_TRUE(InstallPasswordAddin(""));  // the copy in the data folder
  EXPECT_EQ(ini("EXTMGR_ADDINS"), "MIRETO.DLL");
  UninstallPasswordAddin();
  EXPECT_EQ(ini("EXTMGR_ADDINS"), "");
  EXPECT_TRUE(std::filesystem::exists(data().path() + "/MIRETO.DLL"));  // the file stays
}

TEST_F(PasswordTest, TheBlockHoldsThePasswordCutTo254Bytes) {
  start();
  std::string longPassword(300, 'p');
  ASSERT_TRUE(SetNotesPassword(longPassword, false));
  int fd = shm_open(block_.c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  struct stat st {};
  fstat(fd, &st);
  // The owner may read and write the block, and nobody else has access.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // 254 bytes of password and a closing NUL, whatever the length of the password.
  EXPECT_EQ(st.st_size, 255);
  auto view = static_cast<const char*>(mmap(nullptr, 255, PROT_READ, MAP_SHARED, fd, 0));
  EXPECT_EQ(std::string(view, 255), std::string(254, 'p') + '\0');
  ASSERT_TRUE(SetNotesPassword("short", false));  // the same block again
  // view is still the first mapping. The new password shows up there because the block is written
  // again in place and not replaced by another.
  EXPECT_STREQ(view, "short");
  // The longest password that is kept whole: 254 bytes, with the last byte left for the NUL.
  std::string exact(254, 'e');
  ASSERT_TRUE(SetNotesPassword(exact, false));
  EXPECT_EQ(std::string(view, 255), exact + '\0');
  munmap(const_cast<char*>(view), 255);
  close(fd);
  RemoveNotesPasswordBlock();
  EXPECT_LT(shm_open(block_.c_str(), O_RDONLY, 0), 0);
}

TEST_F(PasswordTest, TheAddinOpensAProtectedMailFile) {
  data().setUser(u"CN=Taro Yamada/O=Acme", u"秘密pass");
  data().createDatabase("mail/taro.nsf", u"Taro");
  // With no server named, OpenMail() takes the local mail/taro.nsf created above.
  data().setIni("MailServer", "");
  start();
  {
    // The inner scope destroys this database before the session is ended below.
    TNotesDatabase db;
    EXPECT_THROW(db.OpenMail(), ELnUserCancel);  // nobody answers yet
  }
  ASSERT_TRUE(InstallPasswordAddin(MIRETO_ADDIN_PATH));
  EndNotesSession();
  start();  // the add-in is loaded by the new session
  // With true the password is tried out, so a wrong one returns false. The tests that look only at
  // the block pass false.
  EXPECT_FALSE(SetNotesPassword("wrong", true));
  ASSERT_TRUE(SetNotesPassword(parvane::text::cp932(u"秘密pass"), true));
  TNotesDatabase db;
  EXPECT_TRUE(db.OpenMail());
  UninstallPasswordAddin();
}

// Each user has a block of its own, found by the add-in under the same name:
// a block of another user (a directory stands in for one this user can
// neither open nor remove) at the name all users once shared does not stop
// the hand-over.
TEST_F(PasswordTest, EachUserHasABlockOfItsOwn) {
  unsetenv("MIRETO_PWD_BLOCK");
  // Without the variable the name ends in the effective user id.
  EXPECT_EQ(PasswordBlockName(), "/MIRETO.PWD." + std::to_string(geteuid()));
  const std::filesystem::path shared = "/dev/shm/MIRETO.PWD";
  std::error_code error;
  struct Obstacle {
    const std::filesystem::path& path;
    bool made;
    // Runs on every way out of the test, also after a failed ASSERT. It removes the directory only
    // if this test created it, so whatever was there before stays.
    ~Obstacle() {
      std::error_code ignored;
      if (made) std::filesystem::remove(path, ignored);
    }
  } obstacle{shared, std::filesystem::create_directory(shared, error)};

  data().setUser(u"CN=Taro Yamada/O=Acme", u"秘密pass");
  data().createDatabase("mail/taro.nsf", u"Taro");
  data().setIni("MailServer", "");
  start();
  ASSERT_TRUE(InstallPasswordAddin(MIRETO_ADDIN_PATH));
  EndNotesSession();
  start();
  ASSERT_TRUE(SetNotesPassword(parvane::text::cp932(u"秘密pass"), true));
  TNotesDatabase db;
  EXPECT_TRUE(db.OpenMail());
  UninstallPasswordAddin();
}

TEST_F(PasswordTest, TerminationRemovesTheBlock) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  start();
  // The block runs in a child process, which must really die of SIGTERM: cleaning up and then
  // exiting normally would fail this check.
  EXPECT_EXIT(
      {
        SetNotesPassword("secret", false);
        std::raise(SIGTERM);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_LT(shm_open(block_.c_str(), O_RDONLY, 0), 0);
}
