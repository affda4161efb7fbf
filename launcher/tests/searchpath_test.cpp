/*
 * Checks the folder, PATH and argument rules by direct calls, without starting a program. The
 * functions that only turn one text into another are checked by tables of input and expected
 * result; the readers and the probe work on real files in a temporary folder, which the test
 * removes at its end. ArgumentsToPassOn comes from launcher.h and is tested here because it is
 * just as free of side effects.
 */
#include "launcher/searchpath.h"

#include <gtest/gtest.h>

#include "launcher/launcher.h"
#include "launcher/tests/support.h"
#include "platform/os/tempfiles.h"
#include "platform/text/cp932.h"

namespace parvane::launcher::testing {
namespace {

using text::cp932;

TEST(SearchPath, TheFolderGoesInFrontAsOneEntry) {
  struct Case {
    std::string folder;
    std::optional<std::string> path;
    std::optional<std::string> expected;
  };
  // A folder with ":" would be read as two entries, "/opt/no" and "tes", so PATH comes back as it
  // was, and unset stays unset. Blanks and "$" mean nothing in PATH and need no escape.
  const Case cases[] = {
      {"/opt/notes", "/usr/bin:/bin", "/opt/notes:/usr/bin:/bin"},
      {"/opt/notes", "", "/opt/notes"},  // no empty entry, which would mean the current folder
      {"/opt/notes", std::nullopt, "/opt/notes"},
      {"/opt/no:tes", "/usr/bin", "/usr/bin"},  // cannot be one entry: PATH unchanged
      {"/opt/no:tes", std::nullopt, std::nullopt},
      {"/opt/a b/$x", "/bin", "/opt/a b/$x:/bin"},
  };
  for (const Case& c : cases) EXPECT_EQ(PrependToSearchPath(c.folder, c.path), c.expected) << c.folder;
}

TEST(SearchPath, StoredFoldersBecomeLinuxFolders) {
  struct Case {
    const char* stored;
    const char* expected;
  };
  // Only the end is trimmed: ".\notes\" becomes "/prog/./notes" with its "." kept. "/" must not
  // shrink to an empty text, and an empty setting must not become the program folder.
  const Case cases[] = {
      {"/opt/notes/", "/opt/notes"},
      {"/opt/notes\\", "/opt/notes"},
      {"notes", "/prog/notes"},
      {".\\notes\\", "/prog/./notes"},
      {"/", "/"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NotesFolderPath(c.stored, "/prog"), c.expected) << c.stored;
}

TEST(SearchPath, ARegistryFolderIsWrittenBackOnlyWhenCp932HoldsItExactly) {
  EXPECT_EQ(SettingsTextOfRegistryFolder(u"/opt/ノーツ\\"), cp932(u"/opt/ノーツ"));
  EXPECT_EQ(SettingsTextOfRegistryFolder(u"/opt/notes/"), "/opt/notes");
  EXPECT_EQ(SettingsTextOfRegistryFolder(u"/opt/\U0001F426"), std::nullopt);  // no code at all
  EXPECT_EQ(SettingsTextOfRegistryFolder(u"/opt/\u00A5"), std::nullopt);      // best fit would read back as "\"
}

TEST(SearchPath, TheSettingLosesOnePairOfQuotes) {
  const std::string folder = os::createTempFolder("pvlaunch");
  const std::string ini = folder + "/PARVANE.ini";
  struct Case {
    std::string stored;
    std::string read;
  };
  // One outer pair goes, of either kind of quotation mark. In the third case a pair is left over
  // and stays part of the value.
  const Case cases[] = {
      {"\"/opt/a b\"", "/opt/a b"},
      {"'/opt/x'", "/opt/x"},
      {"\"\"/opt\"\"", "\"/opt\""},
      {cp932(u"/opt/ノーツ"), cp932(u"/opt/ノーツ")},
  };
  for (const Case& c : cases) {
    writeFile(ini, cp932(u"[設定]\r\nNotes PATH=") + c.stored + "\r\n");
    EXPECT_EQ(ReadNotesPathSetting(ini), c.read) << c.stored;
  }
  fs::remove(ini);
  // A missing file reads like a missing setting.
  EXPECT_EQ(ReadNotesPathSetting(ini), "");
  fs::remove_all(folder);
}

TEST(SearchPath, TheRegistryFolderIsReadFromItsOneValue) {
  const std::string folder = os::createTempFolder("pvlaunch");
  os::Registry registry(folder + "/registry.ini");
  EXPECT_EQ(ReadNotesPathFromRegistry(registry), u"");
  // A key without the value must read the same as no key at all, so both states are checked before
  // the value is written.
  registry.createKey(os::RegRoot::LocalMachine, u"SOFTWARE\\Lotus\\Notes");
  EXPECT_EQ(ReadNotesPathFromRegistry(registry), u"");
  // The key is written in lower case and without the leading "\", yet read as
  // "\SOFTWARE\Lotus\Notes": both spellings must name the same key. The trailing "\" comes back
  // untouched, since trimming is left to later steps.
  registry.writeValue(os::RegRoot::LocalMachine, u"software\\lotus\\notes", u"Path",
                      os::RegValue::string(u"/opt/ノーツ\\"));
  EXPECT_EQ(ReadNotesPathFromRegistry(registry), u"/opt/ノーツ\\");
  fs::remove_all(folder);
}

TEST(SearchPath, TheProbeLooksInTheOwnFolderThenInAbsolutePathEntriesOnly) {
  const fs::path root = os::createTempFolder("pvlaunch");
  const std::string own = (root / "own").string(), notes = (root / "notes").string();
  fs::create_directories(own);
  writeFile(root / "notes" / "nNotes.Dll", "x");
  writeFile(root / "dir" / "NNOTES.DLL" / "inside", "a folder of that name is not the library");
  // This names the very folder that the absolute entry finds, so a false result can only come from
  // its being relative.
  const std::string relative = fs::relative(notes, fs::current_path()).string();
  struct Case {
    std::optional<std::string> path;
    bool found;
  };
  const Case cases[] = {
      {std::nullopt, false},
      {"/bin:" + notes, true},
      {relative, false},
      {(root / "dir").string(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(FindClientLibrary(own, c.path), c.found) << c.path.value_or("unset");
  // The library is added to the own folder last; earlier it would have made all the cases above
  // true.
  writeFile(root / "own" / "NNOTES.DLL", "x");
  EXPECT_TRUE(FindClientLibrary(own, std::nullopt));
  fs::remove_all(root);
}

TEST(SearchPath, OnlyTrailingEmptyArgumentsAreDropped) {
  using V = std::vector<std::string>;
  EXPECT_EQ(ArgumentsToPassOn({}), V{});
  EXPECT_EQ(ArgumentsToPassOn({"", "b"}), (V{"", "b"}));
  // The cut to three comes first: "d" falls away, and the two empty arguments are then at the end
  // and go too.
  EXPECT_EQ(ArgumentsToPassOn({"a", "", "", "d"}), (V{"a"}));
  EXPECT_EQ(ArgumentsToPassOn({"", "", "c", "d"}), (V{"", "", "c"}));
}

}  // namespace
}  // namespace parvane::launcher::testing
