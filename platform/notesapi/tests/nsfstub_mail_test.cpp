// nsfstub's Person options, its mail import and its generated mails, read
// back through the API.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/notesapi/notesapi.h"
#include "platform/os/tempfiles.h"
#include "platform/text/lmbcs.h"
#include "platform/text/utf.h"

using namespace parvane;

namespace {

struct ToolRun {
  int status;
  std::string output;
};

ToolRun nsfstub(const std::string& data, const std::string& arguments) {
  std::string command = std::string(NSFSTUB_PATH) + " --data '" + data + "' " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ToolRun run{-1, {}};
  char buffer[512];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
  run.status = WEXITSTATUS(pclose(pipe));
  return run;
}

// A data folder made by `nsfstub init`, and a session over it for reading.
class NsfstubData : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = os::createTempFolder("nsfstub");
    data_ = root_ + "/data";
    ASSERT_EQ(nsfstub(data_, "init").status, 0);
    std::string arg = "=" + data_ + "/notes.ini";
    char* argv[] = {const_cast<char*>("test"), arg.data()};
    ASSERT_EQ(NotesInitExtended(2, argv), NOERROR);
  }
  void TearDown() override {
    NotesTerm();
    std::filesystem::remove_all(root_);
  }
  // The text of an item of a note (UTF-8, lists joined by ";"); "<missing>" when absent.
  std::string itemText(const char* db, NOTEID id, const char* item) {
    DBHANDLE handle = NULLHANDLE;
    NOTEHANDLE note = NULLHANDLE;
    EXPECT_EQ(NSFDbOpen(db, &handle), NOERROR);
    EXPECT_EQ(NSFNoteOpen(handle, id, 0, &note), NOERROR);
    std::string out = "<missing>";
    BLOCKID b{}, v{};
    WORD type = 0;
    DWORD length = 0;
    if (NSFItemInfo(note, item, static_cast<WORD>(std::strlen(item)), &b, &type, &v, &length) == NOERROR) {
      char buffer[4096];
      NSFItemConvertToText(note, item, buffer, sizeof buffer, ';');
      out = text::utf16ToUtf8(text::lmbcsToUtf16(text::Lmbcs(std::string(buffer))));
    }
    NSFNoteClose(note);
    NSFDbClose(handle);
    return out;
  }
  static NOTEID idOf(const ToolRun& run) { return static_cast<NOTEID>(std::stoul(run.output.substr(0, 8), nullptr, 16)); }

  std::string root_, data_;
};

}  // namespace

TEST_F(NsfstubData, AddPersonTakesTheNameOptionsAnywhereAfterTheDatabase) {
  ToolRun person = nsfstub(data_,
                           "add-person names.nsf --kanji '佐藤 花子' 'CN=Hanako Sato/O=Acme' hanako@acme.example "
                           "--first Hanako --last Sato 'Hanako Sato' --comment 'E-MAIL=hs@example.org'");
  ASSERT_EQ(person.status, 0) << person.output;
  NOTEID id = idOf(person);
  EXPECT_EQ(itemText("names.nsf", id, "FullName"), "CN=Hanako Sato/O=Acme;Hanako Sato");
  EXPECT_EQ(itemText("names.nsf", id, "InternetAddress"), "hanako@acme.example");
  EXPECT_EQ(itemText("names.nsf", id, "KanjiName"), "佐藤 花子");
  EXPECT_EQ(itemText("names.nsf", id, "FirstName"), "Hanako");
  EXPECT_EQ(itemText("names.nsf", id, "LastName"), "Sato");
  EXPECT_EQ(itemText("names.nsf", id, "Comment"), "E-MAIL=hs@example.org");

  ToolRun bare = nsfstub(data_, "add-person names.nsf 'CN=Jiro Ito/O=Acme' jiro@acme.example");
  ASSERT_EQ(bare.status, 0) << bare.output;
  EXPECT_EQ(itemText("names.nsf", idOf(bare), "KanjiName"), "<missing>");
  // An option without its value is refused, and nothing is added.
  ToolRun refused = nsfstub(data_, "add-person names.nsf 'CN=Jiro Ito/O=Acme' jiro@acme.example --comment");
  EXPECT_EQ(refused.status, 1) << refused.output;
  EXPECT_NE(refused.output.find("--comment needs a value"), std::string::npos) << refused.output;
}
