// The ID file's password: hooks, the extension manager and the MIRETO add-in.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/notesapi/idfile.h"
#include "platform/notesapi/sha256.h"
#include "platform/text/cp932.h"
#include "platform/text/lmbcs.h"
#include "tests/api_fixture.h"

using namespace parvane::notesapi;

// The four inputs cover different padding paths: no data at all, three bytes in one block, 56
// bytes whose padding no longer fits beside them and spills into a second block, and a million
// bytes over many blocks.
TEST(Sha256, KnownVectors) {
  auto hex = [](const std::array<std::uint8_t, 32>& d) {
    std::string out;
    char b[3];
    for (auto v : d) {
      std::snprintf(b, sizeof b, "%02x", v);
      out += b;
    }
    return out;
  };
  EXPECT_EQ(hex(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hex(sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(hex(sha256(std::string(1000000, 'a'))), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

namespace {

std::string g_answer;
int g_asked = 0;

// Answers a password request from g_answer and counts it in g_asked. The bytes go out without a
// terminator, so RetLength alone tells where the password ends. The status returned says that the
// hook supplied the password itself.
STATUS answerHook(EMRECORD* record) {
  ++g_asked;
  auto* args = static_cast<EM_GETPASSWORD_ARGS*>(record->Arguments);
  std::memcpy(args->RetPassword, g_answer.data(), g_answer.size());
  *args->RetLength = static_cast<DWORD>(g_answer.size());
  return ERR_BSAFE_EXTERNAL_PASSWORD;
}

class PasswordTest : public DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    data().setUser(u"CN=Taro Yamada/O=Acme", u"秘密pass");
    data().createDatabase("mail.nsf", u"Mail");
    // The counter is a global that outlives the fixture object, so it starts again for each test.
    g_asked = 0;
  }
  // Tries to open the database and returns only the status. A handle is closed only when one was
  // given, so a test can call this repeatedly.
  STATUS open() {
    DBHANDLE db = NULLHANDLE;
    STATUS s = NSFDbOpen("mail.nsf", &db);
    if (db != NULLHANDLE) NSFDbClose(db);
    return s;
  }
};

}  // namespace

TEST_F(PasswordTest, WithoutAnAnswerOpeningIsCancelled) {
  EXPECT_EQ(open(), ERR_PROMPT_CANCELLED);
  EXPECT_EQ(open(), 0x9728);
  EXPECT_EQ(REGGetIDInfo(nullptr, REGIDVerifyPassword, nullptr, 0, nullptr), ERR_PROMPT_CANCELLED);
}

TEST_F(PasswordTest, HooksAreAskedOnceForTheRightPassword) {
  HEMREGISTRATION reg = 0;
  ASSERT_EQ(EMRegister(EM_GETPASSWORD, EM_BEFORE, answerHook, 0, &reg), NOERROR);
  g_answer = "wrong";
  EXPECT_EQ(open(), ERR_WRONG_PASSWORD);
  EXPECT_EQ(REGGetIDInfo("user.id", REGIDVerifyPassword, nullptr, 0, nullptr), 0x1908);
  // The hook hands over raw bytes, so the answer has to be in LMBCS, not UTF-16.
  g_answer = parvane::text::utf16ToLmbcs(u"秘密pass").bytes();
  EXPECT_EQ(open(), NOERROR);
  // The failed attempts above were counted too, so only the difference from here on matters.
  int asked = g_asked;
  EXPECT_EQ(open(), NOERROR);
  EXPECT_EQ(g_asked, asked);  // given once per session
  char name[MAXUSERNAME];
  WORD length = 0;
  ASSERT_EQ(REGGetIDInfo(nullptr, REGIDGetName, name, sizeof name, &length), NOERROR);
  EXPECT_STREQ(name, "CN=Taro Yamada/O=Acme");
  EXPECT_EQ(EMDeregister(reg), NOERROR);
  EXPECT_EQ(EMDeregister(reg), ERR_INVALID_HANDLE);
}

// No hook is registered here, so a request for a password would make open() fail as cancelled;
// NOERROR shows that none was made.
TEST_F(PasswordTest, AnIdWithoutPasswordAsksNothing) {
  data().setUser(u"CN=Taro Yamada/O=Acme");
  EXPECT_EQ(open(), NOERROR);
  EXPECT_EQ(g_asked, 0);
}

TEST_F(PasswordTest, TheMiretoAddinAnswersFromSharedMemory) {
  std::filesystem::copy_file(MIRETO_ADDIN_PATH, root_ + "/MIRETO.DLL");
  data().setIni("EXTMGR_ADDINS", "other.dll, mireto.dll");  // a missing add-in is skipped; names ignore case
  std::string block = "/MIRETO.PWD.test." + std::to_string(getpid());
  setenv("MIRETO_PWD_BLOCK", block.c_str(), 1);
  // Makes a fresh block holding the password and its NUL. The old block is unlinked first because
  // O_EXCL refuses an existing name.
  auto fill = [&](const std::string& password, mode_t mode) {
    shm_unlink(block.c_str());
    int fd = shm_open(block.c_str(), O_CREAT | O_EXCL | O_RDWR, mode);
    ASSERT_GE(fd, 0);
    // The umask can take bits away from the mode given to shm_open, so 0644 could silently become
    // 0600; setting it again makes the mode exact.
    fchmod(fd, mode);
    ASSERT_EQ(ftruncate(fd, 255), 0);
    char* view = static_cast<char*>(mmap(nullptr, 255, PROT_WRITE, MAP_SHARED, fd, 0));
    std::memcpy(view, password.c_str(), password.size() + 1);
    munmap(view, 255);
    close(fd);
  };
  auto restart = [&] {
    NotesTerm();  // forgets the given password and unloads the add-ins
    std::string arg = "=" + data().iniPath();
    char* argv[] = {const_cast<char*>("test"), arg.data()};
    ASSERT_EQ(NotesInitExtended(2, argv), NOERROR);
  };
  EXPECT_EQ(open(), ERR_PROMPT_CANCELLED);  // no block yet
  restart();
  fill(parvane::text::cp932(u"秘密pass"), 0600);
  EXPECT_EQ(open(), NOERROR);
  // Without a restart the password accepted above would still count and hide the wrong one.
  restart();
  fill("wrong", 0600);
  EXPECT_EQ(open(), ERR_WRONG_PASSWORD);
  restart();
  // The password is the right one, so only the mode can cause the refusal.
  fill(parvane::text::cp932(u"秘密pass"), 0644);  // readable by others: not trusted
  EXPECT_EQ(open(), ERR_PROMPT_CANCELLED);
  // The block would outlive the process, and the variable would reach later tests.
  shm_unlink(block.c_str());
  unsetenv("MIRETO_PWD_BLOCK");
}
