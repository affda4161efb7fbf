// The registration is judged by the desktop's own readers: desktop-file-validate,
// xdg-mime, GLib's gio and Qt's MIME database, never by our own code alone.
#include "launcher/registration.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "launcher/tests/support.h"

namespace parvane::launcher::testing {
namespace {

// Both paths are relative to the user's data folder, so they can be joined to the sandbox's folder
// or to the real one.
const std::string kDesktopEntry = "applications/parvane-sendeml.desktop";
const std::string kPackage = "mime/packages/parvane-sendeml.xml";

// A final newline adds no empty entry: "a\nb\n" gives "a" and "b". Empty lines in between are
// kept, so a missing answer from a tool still takes its place in the list.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return out;
}

// Runs a desktop tool in the sandbox's environment; its stdout.
std::string desktopTool(const Sandbox& box, const std::string& command) {
  // The shell sends stdout to a file, which keeps it apart from the messages in result.errors. The
  // single quotes protect blanks and "$" in the path.
  const fs::path out = box.root / "tool.out";
  const RunResult result =
      runProgram("/bin/sh", {"-c", command + " > '" + out.string() + "'"}, box.environment, box.root);
  EXPECT_EQ(result.status, 0) << command << ": " << result.errors;
  return readFile(out);
}

// A program started by the desktop runs on its own: wait for its whole record.
bool waitForStart(const Sandbox& box, const std::string& program) {
  // The steady clock is not moved by changes of the system time. The limit of 20 seconds ends a
  // test whose program never starts, and the short sleep keeps the wait from using a whole
  // processor.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!box.started(program)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(Registration, TheDesktopFindsTheTypeAndOpensAMailFileWithTheLauncher) {
  Sandbox box;
  // With the library beside the launcher the forwarder is chosen, so the later open can be checked
  // for the path it hands on.
  box.makeNotesFolder("prog a$b");
  const RunResult first = box.run();
  ASSERT_TRUE(box.started("PARVANEMAIN")) << first.errors;
  ASSERT_TRUE(fs::exists(box.dataHome / kDesktopEntry)) << first.errors;
  ASSERT_TRUE(fs::exists(box.dataHome / kPackage)) << first.errors;

  // Three spellings of the extension must give the type, and other.txt shows that the glob does
  // not catch other files.
  EXPECT_EQ(lines(desktopTool(box, std::string(MIMECHECK_PATH) + " m.PvxEml m.pvxeml M.PVXEML other.txt")),
            (std::vector<std::string>{kSendEmlMimeType, kSendEmlMimeType, kSendEmlMimeType, "text/plain"}));
  EXPECT_EQ(desktopTool(box, std::string("xdg-mime query default ") + kSendEmlMimeType),
            std::string(kSendEmlDesktopId) + "\n");
  // The validator prints its complaints to stdout, so an empty text means it had none.
  EXPECT_EQ(desktopTool(box, "desktop-file-validate '" + (box.dataHome / kDesktopEntry).string() + "'"), "");

  // A real open through GLib: the launcher, then the forwarder with the path as its only argument.
  fs::remove(box.records / "PARVANEMAIN");
  // Blanks in both the folder and the file name would split the path into several arguments if the
  // Exec line or the launcher passed it on carelessly.
  const fs::path mail = box.root / "folder with blanks" / "a b.PvxEml";
  writeFile(mail, "Subject: x\r\n\r\nbody\r\n");
  desktopTool(box, "gio open '" + mail.string() + "'");
  ASSERT_TRUE(waitForStart(box, "PARVANEMAIN"));
  EXPECT_EQ(box.started("PARVANEMAIN")->arguments, std::vector<std::string>{mail.string()});

  // Registered once: a second run changes no file.
  const auto data = Sandbox::snapshot(box.dataHome);
  // The configuration folder is compared as well, because xdg-mime keeps the default application
  // there and not in the data folder.
  const auto config = Sandbox::snapshot(box.configHome);
  const RunResult second = box.run();
  EXPECT_EQ(second.status, 0) << second.errors;
  EXPECT_EQ(Sandbox::snapshot(box.dataHome), data);
  EXPECT_EQ(Sandbox::snapshot(box.configHome), config);
}

TEST(Registration, AnExistingClaimOfTheGlobMeansNothingIsWritten) {
  struct Case {
    const char* name;
    const char* file;
    const char* content;
  };
  // The two claims differ from "*.pvxeml" in letter case, in opposite ways, so a comparison by
  // exact text would miss both. They also cover the two kinds of file that can hold a claim.
  const Case cases[] = {
      {"a package of another program", "mime/packages/other.xml",
       "<?xml version=\"1.0\"?>\n<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
       "  <mime-type type=\"application/x-other\"><glob-deleteall/><glob pattern=\"*.PVXEML\"/></mime-type>\n"
       "</mime-info>\n"},
      {"a compiled glob list", "mime/globs2", "# comment\n50:application/x-other:*.PvxEml\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    // The claim lies in the system's data folder, not the user's, so the search must go beyond the
    // place the launcher writes to.
    writeFile(box.systemData / c.file, c.content);
    const RunResult result = box.run();
    EXPECT_TRUE(box.started("PARVANECONFIG")) << result.errors;
    // An empty data folder rules out a desktop entry written before the claim was noticed, and an
    // empty configuration folder rules out a changed default.
    EXPECT_TRUE(Sandbox::snapshot(box.dataHome).empty());
    EXPECT_TRUE(Sandbox::snapshot(box.configHome).empty());
  }
}

TEST(Registration, TheRegisteredFileIsTheRealExecutableAndTheRealHomeIsUntouched) {
  const char* realHome = std::getenv("HOME");
  const fs::path realEntry = fs::path(realHome ? realHome : "/nonexistent") / ".local/share" / kDesktopEntry;
  const fs::path realMimeApps = fs::path(realHome ? realHome : "/nonexistent") / ".config/mimeapps.list";
  // The state of the real home is taken before the run and compared afterwards, since the user may
  // already have a registration or defaults there.
  const bool entryBefore = fs::exists(realEntry);
  const std::string mimeAppsBefore = readFile(realMimeApps);

  Sandbox box;
  const fs::path home = box.root / "home of the programs";
  fs::create_directories(home);
  fs::rename(box.program / "PARVANEMAIN", home / "PARVANEMAIN");
  fs::rename(box.program / "PARVANECONFIG", home / "PARVANECONFIG");
  // The programs now lie apart from the launcher. The entry must still name the launcher's own
  // folder, while the programs start in this one.
  box.environment["PARVANE_HOME"] = home.string();
  const RunResult result = box.run();
  const auto config = box.started("PARVANECONFIG");
  ASSERT_TRUE(config) << result.errors;
  EXPECT_EQ(config->workingFolder, home.string());
  std::string realFolder = box.program.string();  // "$" escaped by the Exec rules
  // "$" is escaped twice: the quoting rule makes it "\$", and the string rule doubles the
  // backslash. The literal here is two backslashes and "$", as in the file.
  realFolder.replace(realFolder.find('$'), 1, "\\\\$");
  const std::string entry = readFile(box.dataHome / kDesktopEntry);
  EXPECT_NE(entry.find("Exec=\"" + realFolder + "/PARVANE\" %f\n"), std::string::npos) << entry;

  EXPECT_EQ(fs::exists(realEntry), entryBefore);
  EXPECT_EQ(readFile(realMimeApps), mimeAppsBefore);
}

TEST(Registration, AFailedRegistrationNeverPreventsTheStartAndLeavesNoMarker) {
  Sandbox box;
  // The desktop's tools are not there: the entry is written, but the glob is not.
  box.environment["PATH"] = (box.root / "empty").string();
  fs::create_directories(box.root / "empty");
  const RunResult result = box.run({"a"});
  EXPECT_NE(result.errors.find("not registered"), std::string::npos) << result.errors;
  const auto config = box.started("PARVANECONFIG");
  ASSERT_TRUE(config) << result.errors;
  EXPECT_EQ(config->arguments, std::vector<std::string>{"a"});
  // The package is written last and marks the registration as done. Without it, the next run
  // starts the registration again even though the desktop entry is already there.
  EXPECT_FALSE(fs::exists(box.dataHome / kPackage));

  // The next run with the tools finishes the registration.
  box.environment["PATH"] = "/usr/bin:/bin";
  box.run();
  EXPECT_TRUE(fs::exists(box.dataHome / kPackage));
}

TEST(Registration, WithoutAHomeNothingIsWrittenWhereTheLauncherHappensToRun) {
  Sandbox box;
  box.environment["HOME"] = std::nullopt;
  box.environment["XDG_DATA_HOME"] = std::nullopt;
  const fs::path current = box.root / "current";
  fs::create_directories(current);
  const RunResult result = box.run({}, current);
  EXPECT_NE(result.errors.find("not registered"), std::string::npos) << result.errors;
  EXPECT_TRUE(box.started("PARVANECONFIG")) << result.errors;
  // Without a home the data folder is empty, and a path built from it could turn into one relative
  // to the current folder. Nothing may appear there.
  EXPECT_TRUE(fs::is_empty(current));
}

// Every character the Exec rules reserve, in the launcher's folder, survives
// GLib's reading of the entry: the program started is the file named.
TEST(Registration, ExecQuotingSurvivesTheDesktopsParser) {
  Sandbox box;
  // The names go through the real parser one at a time. "per%cent%f" holds what would be read as
  // field codes, and a path with "%" is started through env; "dollar$HOME" would change if a shell
  // expanded it.
  const std::string names[] = {"blank here",  "quote\"d",   "back`tick",    "dollar$HOME",
                               "back\\slash", "per%cent%f", "single'quote", "日本語"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const fs::path folder = box.root / name;
    const fs::path program = folder / "PARVANEMAIN";
    // The fake program is copied with its execute permission, since the desktop refuses to start a
    // file without it.
    writeFile(program, readFile(box.program / "PARVANEMAIN"), fs::perms(0755));
    const fs::path entry = box.root / "entry.desktop";
    writeFile(entry, SendEmlDesktopEntry(program.string()));
    EXPECT_EQ(desktopTool(box, "desktop-file-validate '" + entry.string() + "'"), "");
    // The record of the name before must go, or waitForStart would return at once with the old
    // one.
    fs::remove(box.records / "PARVANEMAIN");
    desktopTool(box, "gio launch '" + entry.string() + "' '" + (box.root / "m.PvxEml").string() + "'");
    ASSERT_TRUE(waitForStart(box, "PARVANEMAIN"));
    const auto started = box.started("PARVANEMAIN");
    // Comparing the program's own path proves that this copy was started and not another with the
    // same file name.
    EXPECT_EQ(started->program, program.string());
    EXPECT_EQ(started->arguments, std::vector<std::string>{(box.root / "m.PvxEml").string()});
  }
  EXPECT_THROW(DesktopExecArgument("line\nbreak"), std::invalid_argument);
}

}  // namespace
}  // namespace parvane::launcher::testing
