// Finding Notes, starting and ending the session, path helpers.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "notes/errors.h"
#include "notes/session.h"
#include "platform/notesapi/fixture.h"
#include "platform/notesapi/notesapi.h"
#include "platform/os/tempfiles.h"

using namespace parvane::notes;
using parvane::os::RegRoot;
using parvane::os::Registry;
using parvane::os::RegValue;

namespace {

// Both test strings point into a fresh temporary folder, and so does the registry file, so keys
// registered on the machine itself do not influence the results.
class FoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = parvane::os::createTempFolder("nfold");
    program_ = root_ + "/prog";
    std::filesystem::create_directories(program_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  // A new object on the same path at each call, with no file there at the start of a test. A test
  // that writes keys therefore passes that same object on to FindNotesFolders.
  Registry registry() { return Registry(root_ + "/registry.ini"); }
  std::string root_, program_;
};

}  // namespace

TEST_F(FoldersTest, FirstRegisteredVersionWins) {
  Registry r = registry();
  r.writeValue(RegRoot::LocalMachine, u"Software\\Lotus\\Notes\\9.0", u"Path", RegValue::string(u"/opt/notes9"));
  r.writeValue(RegRoot::LocalMachine, u"Software\\Lotus\\Notes\\9.0", u"DataPath",
               RegValue::string(u"/home/u/notesdata/"));
  r.writeValue(RegRoot::LocalMachine, u"Software\\Lotus\\Notes\\8.5", u"Path", RegValue::string(u"/opt/notes8"));
  // Both folders must come from the 9.0 key although 8.5 also has a Path. "/opt/notes9" gains its
  // trailing separator, while the DataPath that already ends in one is not given a second.
  NotesFolders f = FindNotesFolders(program_, r);
  EXPECT_EQ(f.programFolder, "/opt/notes9/");
  EXPECT_EQ(f.dataFolder, "/home/u/notesdata/");
}

// The folder passed in is only a fallback for a missing key or a key without subkeys. As soon as a
// version subkey exists its values count, even when they are absent, and the fallback is dropped.
TEST_F(FoldersTest, WithoutRegistrationTheProgramFolderStays) {
  NotesFolders f = FindNotesFolders(program_, registry());
  EXPECT_EQ(f.programFolder, program_ + "/");
  EXPECT_EQ(f.dataFolder, "");

  Registry r = registry();
  r.createKey(RegRoot::LocalMachine, u"Software\\Lotus\\Notes");  // no subkey
  f = FindNotesFolders(program_, r);
  EXPECT_EQ(f.programFolder, program_ + "/");
  EXPECT_EQ(f.dataFolder, "");

  // A subkey without values leaves both empty.
  r.createKey(RegRoot::LocalMachine, u"Software\\Lotus\\Notes\\10");
  f = FindNotesFolders(program_, r);
  EXPECT_EQ(f.programFolder, "");
  EXPECT_EQ(f.dataFolder, "");
}

TEST_F(FoldersTest, RunningInsideNotesTakesTheDataFolderFromNotesIni) {
  parvane::notesapi::fixture::DataFolder data(root_ + "/data");
  // The API takes the notes.ini path with a leading "=", as a writable char*. The string is a
  // named variable so that argv points to live memory during the call.
  std::string arg = "=" + data.iniPath();
  char* argv[] = {const_cast<char*>("t"), arg.data()};
  ASSERT_EQ(NotesInitExtended(2, argv), NOERROR);
  // Only the name matters, so the file stays empty. The temporary stream closes it at the end of
  // the statement, before the folder is searched.
  std::ofstream(program_ + "/NLNOTES.EXE") << "";  // any letter case
  Registry r = registry();
  // A registered version with another Path, to prove that the registry is passed over when the
  // program folder is the one of Notes.
  r.writeValue(RegRoot::LocalMachine, u"Software\\Lotus\\Notes\\9.0", u"Path", RegValue::string(u"/opt/notes9"));
  NotesFolders f = FindNotesFolders(program_, r);
  EXPECT_EQ(f.programFolder, program_ + "/");
  EXPECT_EQ(f.dataFolder, root_ + "/data/");
  NotesTerm();
}

// The separator added follows the path: "/opt/notes" gets a slash, "C:\Notes" and the bare "data"
// a backslash. An existing one is not doubled, and an empty path stays empty even when a separator
// is wanted, since a lone one would mean the root.
TEST(Paths, TrailingSeparator) {
  struct Case {
    std::string path;
    bool wanted;
    std::string result;
  } cases[] = {
      {"C:\\Notes", true, "C:\\Notes\\"}, {"C:\\Notes\\", true, "C:\\Notes\\"}, {"C:\\Notes\\", false, "C:\\Notes"},
      {"/opt/notes", true, "/opt/notes/"}, {"/opt/notes/", false, "/opt/notes"}, {"", true, ""},
      {"", false, ""},                     {"data", true, "data\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(SetTrailingBackslash(c.path, c.wanted), c.result) << c.path;
}

namespace {

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = parvane::os::createTempFolder("nsess");
    setenv("PARVANE_REGISTRY", (root_ + "/registry.ini").c_str(), 1);
    // Held by pointer because it can only be built once root_ is known.
    data_ = std::make_unique<parvane::notesapi::fixture::DataFolder>(root_ + "/data");
  }
  void TearDown() override {
    // Runs before the folder is deleted, so a test that stopped halfway leaves no session open on
    // a vanished notes.ini. After a test that ended its own session it does nothing.
    EndNotesSession();
    unsetenv("PARVANE_REGISTRY");
    std::filesystem::remove_all(root_);
  }
  std::string root_;
  std::unique_ptr<parvane::notesapi::fixture::DataFolder> data_;
};

}  // namespace

TEST_F(SessionTest, StartsWithTheArgumentsAndInstallsTheBreakHandler) {
  EXPECT_FALSE(NotesSessionStarted());
  OS_SIGNAL_HANDLER before = OSGetSignalHandler(OS_SIGNAL_CHECK_BREAK);
  // The plain path is given here, without the "=" that NotesInitExtended needs.
  StartNotesSession({"parvane", data_->iniPath()});
  EXPECT_TRUE(NotesSessionStarted());
  EXPECT_EQ(OSGetSignalHandler(OS_SIGNAL_CHECK_BREAK), &NotesBreakHandler);
  EXPECT_EQ(GetNotesDataDirectory(), root_ + "/data/");
  EXPECT_EQ(NotesBreakHandler(), NOERROR);
  // raise() returns only after the handler has run, so the next line already sees the break.
  // Without a handler installed, SIGINT would end the test program.
  std::raise(SIGINT);  // the interrupt key, caught by the session
  EXPECT_EQ(NotesBreakHandler(), 413);
  EXPECT_EQ(NotesBreakHandler(), NOERROR);  // reported once
  EXPECT_EQ(NotesNetPath("Mail01/Acme", "mail\\taro.nsf"), "Mail01/Acme!!mail\\taro.nsf");
  EXPECT_EQ(NotesNetPath("", "names.nsf"), "names.nsf");
  EndNotesSession();
  EXPECT_FALSE(NotesSessionStarted());
  (void)before;
  EndNotesSession();  // a second end does nothing
}

// The message names the notes.ini looked for and why it cannot be used.
TEST_F(SessionTest, AFailedStartRaises) {
  // A folder in the place of the file: the path exists, yet it cannot serve as notes.ini, which
  // must give a different reason from a missing path.
  std::filesystem::create_directories(root_ + "/folder.ini");
  const struct {
    std::string ini;
    std::string reason;
  } cases[] = {{root_ + "/missing/notes.ini", "No such file or directory"},
               {root_ + "/folder.ini", "it is a folder"}};
  for (const auto& c : cases) {
    try {
      StartNotesSession({"parvane", c.ini});
      ADD_FAILURE() << "started without notes.ini";
    } catch (const ELotusNotes& e) {
      EXPECT_EQ(e.message(), "Initialization error: notes.ini was not found: " + c.ini + " (" + c.reason + ")");
      EXPECT_EQ(e.ErrorCode(), ERR_NOTES_INI_NOT_FOUND);
    }
    // The failed start must leave nothing half open, and the second case relies on starting from
    // that state.
    EXPECT_FALSE(NotesSessionStarted());
  }
}

TEST_F(SessionTest, TheSessionObjectEndsItsSession) {
  {
    // The inner block makes the destructor run before the check that follows it.
    NotesSession session({"parvane", data_->iniPath()});
    EXPECT_TRUE(NotesSessionStarted());
  }
  EXPECT_FALSE(NotesSessionStarted());
}
