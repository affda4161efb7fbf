// The built launcher run as a user runs it, in a sandbox (see support.h).
#include "launcher/launcher.h"

#include <gtest/gtest.h>

#include "launcher/tests/support.h"
#include "platform/os/lockfile.h"
#include "platform/os/registry.h"
#include "platform/text/cp932.h"
#include "platform/text/utf.h"

namespace parvane::launcher::testing {
namespace {

using text::cp932;

const std::string kSystemPath = "/usr/bin:/bin";
const std::string kWrongFolderBox =
    "[エラー] NNOTES.DLLが見つかりません\nNotes導入フォルダが間違っている可能性があります -> OK";

// ASSERT_TRUE leaves only this helper when the write fails; the calling test goes on with the
// failure recorded.
void setRegistryNotesFolder(const Sandbox& box, const std::u16string& folder) {
  ASSERT_TRUE(
      os::Registry(box.registry.string())
          .writeValue(os::RegRoot::LocalMachine, u"\\SOFTWARE\\Lotus\\Notes", u"Path", os::RegValue::string(folder)));
}

// The value is taken as bytes already in CP932, while the section name is converted here. The
// callers that pass a path string directly use ASCII folder names.
void setIniNotesFolder(const Sandbox& box, const std::string& cp932Value) {
  writeFile(box.ini(), cp932(u"[設定]\r\n") + "Notes PATH=" + cp932Value + "\r\n");
}

TEST(Launcher, TheNotesFolderFromTheSettingsGoesInFrontOfPathAndTheForwarderStarts) {
  Sandbox box;
  const fs::path notes = box.makeNotesFolder("Notes 9");
  // The registry names another folder: it must not be read while the settings name one.
  const fs::path other = box.makeNotesFolder("other");
  setRegistryNotesFolder(box, text::utf8ToUtf16(other.string()));
  setIniNotesFolder(box, "\"" + notes.string() + "\"");  // one pair of quotes is dropped
  const std::string iniBefore = readFile(box.ini());
  // The fake programs end with this status. 5 differs from the 0 of an ordinary run, so it can
  // only have come from the child.
  box.environment["FAKE_STATUS"] = "5";

  const RunResult result = box.run();
  EXPECT_EQ(result.status, 5) << result.errors;  // the child's status passed on
  const auto main = box.started("PARVANEMAIN");
  ASSERT_TRUE(main) << result.errors;
  EXPECT_FALSE(box.started("PARVANECONFIG"));
  EXPECT_EQ(main->workingFolder, box.program.string());
  // The quotation marks and the registry's folder must both be absent from PATH, and the old
  // entries keep their order behind the new one.
  EXPECT_EQ(main->path, notes.string() + ":" + kSystemPath);
  EXPECT_TRUE(main->arguments.empty());
  // A folder that came from the settings is not written back, so even the quotation marks stay in
  // the file.
  EXPECT_EQ(readFile(box.ini()), iniBefore);
  EXPECT_EQ(result.errors.find("NNOTES"), std::string::npos) << result.errors;
}

TEST(Launcher, TheRegistryFolderIsUsedAndWrittenBackBareInCp932) {
  Sandbox box;
  const fs::path notes = box.makeNotesFolder("ノーツ 導入");
  // The trailing "\" is there to be dropped, both from the PATH entry and from the text written
  // back.
  setRegistryNotesFolder(box, text::utf8ToUtf16(notes.string()) + u"\\");

  const RunResult result = box.run();
  EXPECT_EQ(result.status, 0) << result.errors;
  const auto main = box.started("PARVANEMAIN");
  ASSERT_TRUE(main) << result.errors;
  EXPECT_EQ(main->path, notes.string() + ":" + kSystemPath);
  // The whole file is compared: there was none before, so it holds just the section line and the
  // setting, both ending in CRLF, with the name in CP932 rather than UTF-8.
  EXPECT_EQ(readFile(box.ini()), cp932(u"[設定]\r\nNotes PATH=") + text::utf8ToCp932(notes.string()) + "\r\n");
}

TEST(Launcher, ARegistryFolderThatCp932CannotHoldServesThisRunOnly) {
  Sandbox box;
  const fs::path notes = box.makeNotesFolder("notes \xF0\x9F\x90\xA6");  // a bird: no CP932 code
  setRegistryNotesFolder(box, text::utf8ToUtf16(notes.string()));
  const RunResult result = box.run();
  const auto main = box.started("PARVANEMAIN");
  ASSERT_TRUE(main) << result.errors;
  EXPECT_EQ(main->path, notes.string() + ":" + kSystemPath);
  // Writing a replaced character would make the next run use a folder that does not exist, so no
  // file is made at all. PATH still gets the exact folder in UTF-8.
  EXPECT_FALSE(fs::exists(box.ini()));
}

TEST(Launcher, WithoutAnyNotesFolderTheSettingsWindowStartsWithoutABox) {
  Sandbox box;
  // The argument shows that the settings window gets the command line too, not only the forwarder.
  const RunResult result = box.run({"x"});
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_FALSE(box.started("PARVANEMAIN"));
  const auto config = box.started("PARVANECONFIG");
  ASSERT_TRUE(config) << result.errors;
  EXPECT_EQ(config->path, kSystemPath);
  EXPECT_EQ(config->arguments, std::vector<std::string>{"x"});
  // The error box belongs to a folder that was named but lacks the library. Here none was named,
  // so the box would only confuse a first start.
  EXPECT_EQ(result.errors.find("NNOTES"), std::string::npos) << result.errors;
  EXPECT_FALSE(fs::exists(box.ini()));
}

TEST(Launcher, AWrongSettingsFolderShowsTheBoxThenStartsTheSettingsWindow) {
  Sandbox box;
  setIniNotesFolder(box, (box.root / "no notes here").string());
  const RunResult result = box.run();
  const size_t shown = result.errors.find(kWrongFolderBox);
  EXPECT_NE(shown, std::string::npos) << result.errors;
  // Both texts go to the same stream, so the smaller position means the box came before the
  // settings window started.
  EXPECT_LT(shown, result.errors.find("started PARVANECONFIG")) << result.errors;
  const auto config = box.started("PARVANECONFIG");
  ASSERT_TRUE(config) << result.errors;
  // The folder still goes in front of PATH although the library is not in it: the probe decides
  // which program starts, not what PATH holds.
  EXPECT_EQ(config->path, (box.root / "no notes here").string() + ":" + kSystemPath);
}

// Runs the launcher once for each form of stored folder and checks both the program chosen and the
// PATH it received. "{root}" stands for the sandbox folder, which is known only once the sandbox
// exists.
TEST(Launcher, TheNotesFolderIsTakenWhereverItCanBeOnePathEntry) {
  struct Case {
    const char* name;
    std::string stored;       // the setting as written
    std::string notesFolder;  // made with the client library, relative to the sandbox root
    std::optional<std::string> pathBefore;
    std::optional<std::string> expectedPath;
    const char* program;
  };
  // The program folder is "prog a$b", so "..\Notes Win\" becomes "{root}/prog a$b/../Notes Win":
  // the separators are turned and the last one dropped, but ".." stays. With "a:b" PATH is
  // unchanged, the library is not found and the settings window starts.
  const Case cases[] = {
      {"relative to the program folder", "client", "prog a$b/client", kSystemPath,
       "{root}/prog a$b/client:" + kSystemPath, "PARVANEMAIN"},
      {"written Windows style", "..\\Notes Win\\", "Notes Win", kSystemPath,
       "{root}/prog a$b/../Notes Win:" + kSystemPath, "PARVANEMAIN"},
      {"PATH unset", "{root}/n", "n", std::nullopt, "{root}/n", "PARVANEMAIN"},
      {"PATH empty", "{root}/n", "n", "", "{root}/n", "PARVANEMAIN"},
      {"a folder with a colon is skipped", "{root}/a:b", "a:b", kSystemPath, kSystemPath, "PARVANECONFIG"},
      {"the library in lower case", "{root}/lower", "lower", kSystemPath, "{root}/lower:" + kSystemPath, "PARVANEMAIN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    auto expand = [&](std::string s) {
      if (const size_t at = s.find("{root}"); at != std::string::npos) s.replace(at, 6, box.root.string());
      return s;
    };
    const fs::path notes = box.makeNotesFolder(c.notesFolder);
    // Only this case needs the library under another spelling, so the file is renamed after the
    // helper has made it.
    if (std::string(c.name) == "the library in lower case") fs::rename(notes / "NNOTES.DLL", notes / "nnotes.dll");
    setIniNotesFolder(box, expand(c.stored));
    // nullopt takes the variable out of the child's environment, which is a different case from
    // setting it to an empty text.
    box.environment["PATH"] = c.pathBefore;
    const RunResult result = box.run();
    const auto record = box.started(c.program);
    ASSERT_TRUE(record) << result.errors;
    EXPECT_EQ(record->path, c.expectedPath ? std::optional(expand(*c.expectedPath)) : std::nullopt);
  }
}

TEST(Launcher, TheProbeDoesNotLookInTheCurrentFolder) {
  Sandbox box;
  const fs::path current = box.makeNotesFolder("current");
  // The empty first entry and "." both mean the current folder, and that folder does hold the
  // library. A probe that followed them would start the forwarder.
  box.environment["PATH"] = ":.:" + kSystemPath;
  const RunResult result = box.run({}, current);
  EXPECT_TRUE(box.started("PARVANECONFIG")) << result.errors;
  EXPECT_FALSE(box.started("PARVANEMAIN"));
}

TEST(Launcher, ArgumentsArePassedByPosition) {
  struct Case {
    std::vector<std::string> given;
    std::vector<std::string> passed;
  };
  // At most three arguments go on, and empty ones are then dropped from the end only. {"a", "",
  // ""} becomes {"a"}, while {"", "mail/user.nsf", ""} keeps its empty first place, because the
  // receiver tells the arguments apart by position.
  const Case cases[] = {
      {{}, {}},
      {{"/mail dir/a b.PvxEml"}, {"/mail dir/a b.PvxEml"}},
      {{"日本語 の 件名", "two  blanks", "\"quoted\""}, {"日本語 の 件名", "two  blanks", "\"quoted\""}},
      {{"1", "2", "3", "the fourth is not passed"}, {"1", "2", "3"}},
      // An empty universal ID must not turn an open-document call into a send of the database name.
      {{"", "mail/user.nsf", "Server/Acme"}, {"", "mail/user.nsf", "Server/Acme"}},
      {{"", "mail/user.nsf", ""}, {"", "mail/user.nsf"}},
      {{"a", "", ""}, {"a"}},
      {{"", "", ""}, {}},
  };
  Sandbox box;
  box.makeNotesFolder("prog a$b");  // the client library beside the launcher
  for (const Case& c : cases) {
    const RunResult result = box.run(c.given);
    const auto main = box.started("PARVANEMAIN");
    ASSERT_TRUE(main) << result.errors;
    EXPECT_EQ(main->arguments, c.passed);
    // The sandbox is shared by the cases, so a record left behind would let the next case pass
    // without a start.
    fs::remove(box.records / "PARVANEMAIN");
  }
}

TEST(Launcher, AProgramThatCannotStartIsReportedWith127) {
  Sandbox box;
  box.makeNotesFolder("prog a$b");
  // The library beside the launcher makes it choose this program, and only then does the start
  // fail because the file is gone.
  fs::remove(box.program / "PARVANEMAIN");
  const RunResult result = box.run({"x"});
  EXPECT_EQ(result.status, kNotStartedStatus);
  EXPECT_NE(result.errors.find("[エラー] プログラムを起動できません: " + (box.program / "PARVANEMAIN").string()),
            std::string::npos)
      << result.errors;
}

TEST(Launcher, TheWriteBackWaitsForTheRunLockAndIsSkippedWhileARunHoldsIt) {
  Sandbox box;
  const fs::path notes = box.makeNotesFolder("notes");
  setRegistryNotesFolder(box, text::utf8ToUtf16(notes.string()));
  {
    // The test process holds the lock while the launcher runs as its child, as a forwarding run
    // would.
    const auto lock = os::FolderLock::tryTake(box.program.string());
    ASSERT_TRUE(lock);
    const RunResult result = box.run();
    EXPECT_TRUE(box.started("PARVANEMAIN")) << result.errors;  // the start is not held up for good
    EXPECT_FALSE(fs::exists(box.ini()));
  }
  // The lock was given up at the end of the block above. The registry still names the folder and
  // the settings still do not, so this run makes up for the skipped write.
  box.run();
  EXPECT_TRUE(fs::exists(box.ini()));
}

TEST(NotesProgramFolder, HoldsTheClientLibraryAndAClientThatReportsItsStart) {
  Sandbox box;
  const fs::path notes = box.makeNotesFolder("Notes 9");
  box.makeNotesFolder("Notes 9");  // made again over itself
  EXPECT_TRUE(fs::is_regular_file(notes / "NNOTES.DLL"));
  const RunResult client = runProgram((notes / "Notes.exe").string(), {"a b", "日本"}, {}, box.root);
  EXPECT_EQ(client.status, 0);
  // The brackets show where each argument begins and ends, so "a b" arriving as two arguments
  // would be seen.
  EXPECT_EQ(client.errors, "Notes.exe: started in " + box.root.string() + " [a b] [日本]\n");
}

}  // namespace
}  // namespace parvane::launcher::testing
