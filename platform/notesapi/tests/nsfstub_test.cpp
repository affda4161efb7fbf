// The nsfstub tool, run as a program, and as a second process writing into
// a database that this one reads.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/notesapi/memory.h"
#include "platform/notesapi/notesapi.h"
#include "platform/os/tempfiles.h"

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

}  // namespace

// Asking for help, or a command it does not know (or with the wrong number
// of arguments), prints the usage and leaves the data folder untouched.
TEST(Nsfstub, UsageWritesNothing) {
  const std::string root = parvane::os::createTempFolder("nsfstub");
  const std::string data = root + "/data";
  const struct {
    const char* arguments;
    int status;
  } cases[] = {{"--help", 0}, {"-h", 0}, {"help", 0}, {"bogus", 2}, {"ls", 2}, {"import-eml mail/user.nsf", 2},
               {"init a b c", 2}, {"set-ini KEY", 2}, {"", 2}};
  for (const auto& c : cases) {
    const ToolRun run = nsfstub(data, c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments;
    EXPECT_EQ(run.output.rfind("usage: nsfstub [--data DIR] init", 0), 0u) << c.arguments << "\n" << run.output;
    EXPECT_FALSE(std::filesystem::exists(data)) << c.arguments;
  }
  std::filesystem::remove_all(root);
}

TEST(Nsfstub, MakesASampleMailboxFromTheShell) {
  std::string root = parvane::os::createTempFolder("nsfstub");
  std::string data = root + "/data";
  ASSERT_EQ(nsfstub(data, "init 'CN=Taro Yamada/O=Acme'").status, 0);
  EXPECT_NE(nsfstub(data, "init").status, 0);  // never over an existing folder

  ToolRun person = nsfstub(data, "add-person names.nsf 'CN=Hanako Sato/O=Acme' hanako@acme.example 'Hanako Sato/Acme' '佐藤 花子'");
  ASSERT_EQ(person.status, 0) << person.output;
  std::ofstream(root + "/hello.eml") << "From: Hanako Sato <hanako@acme.example>\r\n"
                                        "To: taro@acme.example, jiro@acme.example\r\n"
                                        "Subject: Hello\r\n"
                                        "Message-ID: <1@acme.example>\r\n"
                                        "\r\n"
                                        "First line\r\n"
                                        "Second line\r\n";
  ToolRun imported = nsfstub(data, "import-eml mail/user.nsf '" + root + "/hello.eml'");
  ASSERT_EQ(imported.status, 0) << imported.output;
  std::string id = imported.output.substr(0, 8);

  ToolRun ls = nsfstub(data, "ls MAIL\\\\USER.NSF");
  EXPECT_NE(ls.output.find(id + "  class 0001  Memo      Hello"), std::string::npos) << ls.output;
  ToolRun people = nsfstub(data, "ls names.nsf");
  EXPECT_NE(people.output.find("Person    CN=Hanako Sato/O=Acme;Hanako Sato/Acme;佐藤 花子"), std::string::npos)
      << people.output;

  ToolRun dump = nsfstub(data, "dump mail/user.nsf " + id);
  EXPECT_NE(dump.output.find("SendTo"), std::string::npos);
  EXPECT_NE(dump.output.find("taro@acme.example;jiro@acme.example"), std::string::npos) << dump.output;
  // Rich-text records are shown with their fields.
  EXPECT_NE(dump.output.find("record FF85, 18 bytes  text face 1 attr 00 colour 0 size 10: \"First line\""),
            std::string::npos)
      << dump.output;
  EXPECT_NE(dump.output.find("record 0081, 2 bytes  paragraph"), std::string::npos);

  // A MIME message keeps its parts as MIME_PART items; its Received lines
  // become Received items.
  std::ofstream(root + "/mime.eml") << "Received: from a by b\r\n"
                                       "From: x@acme.example\r\n"
                                       "Subject: Parts\r\n"
                                       "MIME-Version: 1.0\r\n"
                                       "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
                                       "\r\n"
                                       "--b1\r\nContent-Type: text/plain\r\n\r\nhi\r\n"
                                       "--b1\r\nContent-Type: application/octet-stream\r\n"
                                       "Content-Transfer-Encoding: base64\r\n\r\nAAEC\r\n--b1--\r\n";
  ToolRun mime = nsfstub(data, "import-eml mail/user.nsf '" + root + "/mime.eml'");
  ASSERT_EQ(mime.status, 0) << mime.output;
  ToolRun mimeDump = nsfstub(data, "dump mail/user.nsf " + mime.output.substr(0, 8));
  EXPECT_NE(mimeDump.output.find("type   25"), std::string::npos) << mimeDump.output;
  EXPECT_NE(mimeDump.output.find("MIME --b1"), std::string::npos) << mimeDump.output;
  EXPECT_NE(mimeDump.output.find("from a by b"), std::string::npos) << mimeDump.output;
  EXPECT_EQ(mimeDump.output.find("record FF85"), std::string::npos);

  ASSERT_EQ(nsfstub(data, "set-ini MailServer 'CN=Mail02/O=Acme'").status, 0);
  std::ifstream ini(data + "/notes.ini");
  std::string iniText((std::istreambuf_iterator<char>(ini)), {});
  EXPECT_NE(iniText.find("MailServer=CN=Mail02/O=Acme"), std::string::npos) << iniText;

  ToolRun unread = nsfstub(data, "unread mail/user.nsf 'CN=Taro Yamada/O=Acme'");
  EXPECT_EQ(unread.output, id + "\n" + mime.output.substr(0, 8) + "\n");
  EXPECT_EQ(nsfstub(data, "ls missing.nsf").status, 1);
  EXPECT_EQ(nsfstub(data, "frobnicate").status, 2);
  std::filesystem::remove_all(root);
}

namespace {

struct Seen {
  DBHANDLE db;
  std::vector<NOTEID> ids;
  bool consistent = true;
};

// Every note a search finds must open with all of its items.
STATUS checkNote(void* context, const SEARCH_MATCH* match, const void*) {
  auto* seen = static_cast<Seen*>(context);
  NOTEHANDLE note = NULLHANDLE;
  if (NSFNoteOpen(seen->db, match->NoteID, 0, &note) != NOERROR) {
    seen->consistent = false;
    return NOERROR;
  }
  char subject[64];
  NSFItemGetText(note, "Subject", subject, sizeof subject);
  BLOCKID item{}, value{};
  WORD type = 0;
  DWORD length = 0;
  bool body = NSFItemInfo(note, "Body", 4, &item, &type, &value, &length) == NOERROR && type == TYPE_COMPOSITE;
  if (std::string(subject) != "Written by another process" || !body) seen->consistent = false;
  NSFNoteClose(note);
  seen->ids.push_back(match->NoteID);
  return NOERROR;
}

}  // namespace

TEST(Nsfstub, AReaderSeesWholeNotesWhileAnotherProcessWrites) {
  std::string root = parvane::os::createTempFolder("nsfstub");
  std::string data = root + "/data";
  ASSERT_EQ(nsfstub(data, "init").status, 0);
  std::ofstream(root + "/m.eml") << "From: a@acme.example\r\nSubject: Written by another process\r\n\r\nbody\r\n";
  // The writer: a shell loop of nsfstub imports, in a process of its own.
  constexpr int kNotes = 25;
  std::string loop = "for i in $(seq " + std::to_string(kNotes) + "); do " + NSFSTUB_PATH + " --data '" + data +
                     "' import-eml mail/user.nsf '" + root + "/m.eml' > /dev/null || exit 1; done";
  FILE* writer = popen(loop.c_str(), "r");
  ASSERT_NE(writer, nullptr);

  std::string arg = "=" + data + "/notes.ini";
  char* argv[] = {const_cast<char*>("test"), arg.data()};
  ASSERT_EQ(NotesInitExtended(2, argv), NOERROR);
  DBHANDLE db = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("mail/user.nsf", &db), NOERROR);
  DHANDLE unread = NULLHANDLE;
  ASSERT_EQ(NSFDbGetUnreadNoteTable(db, "Reader", 6, 1, &unread), NOERROR);
  size_t last = 0;
  for (int round = 0; round < 2000 && last < kNotes; ++round) {
    Seen seen{db, {}};
    ASSERT_EQ(NSFSearch(db, NULLHANDLE, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr, checkNote, &seen, nullptr), NOERROR);
    ASSERT_TRUE(seen.consistent) << "round " << round;
    ASSERT_GE(seen.ids.size(), last);  // notes never disappear
    last = seen.ids.size();
    // The reader's unread table grows with the new notes (the writer may
    // have added more since the search).
    ASSERT_EQ(NSFDbUpdateUnread(db, unread), NOERROR);
    ASSERT_GE(IDEntries(unread), last) << "round " << round;
    for (NOTEID id : seen.ids) ASSERT_TRUE(IDIsPresent(unread, id)) << id;
    usleep(2000);
  }
  EXPECT_EQ(WEXITSTATUS(pclose(writer)), 0);
  Seen seen{db, {}};
  NSFSearch(db, NULLHANDLE, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr, checkNote, &seen, nullptr);
  EXPECT_EQ(seen.ids.size(), static_cast<size_t>(kNotes));
  EXPECT_TRUE(seen.consistent);
  ASSERT_EQ(NSFDbUpdateUnread(db, unread), NOERROR);
  EXPECT_EQ(IDEntries(unread), static_cast<DWORD>(kNotes));
  IDDestroyTable(unread);
  NSFDbClose(db);
  NotesTerm();
  std::filesystem::remove_all(root);
}

namespace {

struct Walk {
  std::vector<WORD> signatures;
  std::string gif;
};

STATUS walkSample(const char* record, WORD signature, DWORD length, void* context) {
  auto* walk = static_cast<Walk*>(context);
  walk->signatures.push_back(signature);
  if (signature == 0x007C) {  // image segment: data size at 6, data at 10
    WORD size = static_cast<WORD>(static_cast<unsigned char>(record[6]) | static_cast<unsigned char>(record[7]) << 8);
    if (10u + size <= length) walk->gif.append(record + 10, size);
  }
  return NOERROR;
}

int readGif(GifFileType* gif, GifByteType* buffer, int length) {
  auto* source = static_cast<std::string*>(gif->UserData);
  int n = std::min<int>(length, static_cast<int>(source->size()));
  std::memcpy(buffer, source->data(), static_cast<size_t>(n));
  source->erase(0, static_cast<size_t>(n));
  return n;
}

}  // namespace

TEST(Nsfstub, TheRichTextSampleHasEveryKindOfRecordAndAGifThatGiflibReads) {
  std::string root = parvane::os::createTempFolder("nsfstub");
  std::string data = root + "/data";
  ASSERT_EQ(nsfstub(data, "init").status, 0);
  ToolRun sample = nsfstub(data, "add-sample mail/user.nsf");
  ASSERT_EQ(sample.status, 0) << sample.output;
  ToolRun dump = nsfstub(data, "dump mail/user.nsf " + sample.output.substr(0, 8));
  for (const char* shown : {"hot spot URL: \"https://www.example.com/\"", "hot spot file: \"file0000\" | \"readme.txt\"",
                            "link $Links[0]", "cell row 0 column 0 span 1x2", "nested table", "image GIF 2x2",
                            "bitmap 16x4, 8 bits per pixel", "fonts: 5=Acme Gothic"})
    EXPECT_NE(dump.output.find(shown), std::string::npos) << shown << "\n" << dump.output;

  std::string arg = "=" + data + "/notes.ini";
  char* argv[] = {const_cast<char*>("test"), arg.data()};
  ASSERT_EQ(NotesInitExtended(2, argv), NOERROR);
  DBHANDLE db = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("mail/user.nsf", &db), NOERROR);
  NOTEHANDLE note = NULLHANDLE;
  ASSERT_EQ(NSFNoteOpen(db, static_cast<NOTEID>(std::stoul(sample.output, nullptr, 16)), 0, &note), NOERROR);
  BLOCKID item{}, value{};
  WORD type = 0;
  DWORD length = 0;
  ASSERT_EQ(NSFItemInfo(note, "Body", 4, &item, &type, &value, &length), NOERROR);
  Walk walk;
  ASSERT_EQ(EnumCompositeBuffer(value, length, walkSample, &walk), NOERROR);
  EXPECT_EQ(walk.signatures.front(), 0xFF82);
  // The picture's bytes are a GIF that giflib reads: a 2x2 checker.
  int error = 0;
  GifFileType* gif = DGifOpen(&walk.gif, readGif, &error);
  ASSERT_NE(gif, nullptr) << error;
  ASSERT_EQ(DGifSlurp(gif), GIF_OK);
  ASSERT_EQ(gif->ImageCount, 1);
  const GifByteType* bits = gif->SavedImages[0].RasterBits;
  EXPECT_EQ(std::vector<int>(bits, bits + 4), (std::vector<int>{0, 1, 1, 0}));
  DGifCloseFile(gif, &error);
  // "$Links" entry 0 leads back to this document.
  ASSERT_EQ(NSFItemInfo(note, "$Links", 6, &item, &type, &value, &length), NOERROR);
  ASSERT_EQ(length, 2u + 2 + 40);
  const char* links = static_cast<const char*>(OSLockBlock(value));
  UNID unid{};
  std::memcpy(&unid, links + 4 + 24, sizeof unid);  // the note UNID after replica ID and view UNID
  ORIGINATORID oid{};
  NSFNoteGetInfo(note, _NOTE_OID, &oid);
  EXPECT_EQ(std::memcmp(&unid.File, &oid.File, 8), 0);
  EXPECT_EQ(std::memcmp(&unid.Note, &oid.Note, 8), 0);
  NSFNoteClose(note);
  NSFDbClose(db);
  NotesTerm();
  std::filesystem::remove_all(root);
}
