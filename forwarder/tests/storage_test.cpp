/*
 * Exercises MailStorage on real scratch folders and compares the files it leaves, byte for byte or
 * through Python, formail and mutt. A mail goes through BeginMail, its lines, EndOfData and
 * EndMail, and then CommitMail or AbandonMail decides its fate. An Eml mail gets its stored name
 * at the commit, while Mbox and Custom mails collect in one pass file that FinishPass stores.
 * Stored files start with "m$~" and temporaries with "PV~", which is how the tests tell them
 * apart. The later tests end a child process in mid-pass and expect RecoverLeftovers on a new
 * object to store just the committed mails.
 */
#include "forwarder/storage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include "platform/classlib/exception.h"
#include "platform/os/clock.h"
#include "tests/filesupport.h"
#include "tests/mboxsupport.h"

namespace parvane::forwarder {
namespace {

using testing::ListFolder;
using testing::ReadFile;
using testing::ScratchFolder;

// Stops short of the commit on purpose: the caller chooses between CommitMail, AbandonMail and
// leaving the mail in flight.
void WriteMail(MailStorage& storage, const std::vector<std::string>& lines) {
  storage.BeginMail();
  for (const auto& line : lines) storage.PutMailLine(line);
  storage.EndOfData();
  storage.EndMail();
}

// Leaves out temporaries. Tests that must also prove that none stayed behind list the folder
// without a prefix.
std::vector<std::string> Stored(const std::string& folder) { return ListFolder(folder, "m$~"); }

TEST(MailStorage, EmlMailIsStoredWithCrLfUnderAFreshNameAndNoTemporaryStays) {
  ScratchFolder folder;
  MailStorage storage(folder.Path(), StorageFormat::Eml, "eml", ".");
  // The lines are ones another format would change: a lone dot, a "From " line and a line that
  // starts with two dots.
  WriteMail(storage, {"Subject: a", "", ".", "From x", "..y"});
  storage.CommitMail();
  WriteMail(storage, {"Subject: b", "", "body"});
  storage.CommitMail();

  auto names = Stored(folder.Path());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(ListFolder(folder.Path()).size(), 2u) << "no PV~ temporary may stay";
  // Relies on the listing giving the names in the order in which the mails were stored.
  EXPECT_EQ(storage.LastStoredFile(), folder / names[1]);
  // eml keeps the bytes as given: no escaping, no closing line.
  EXPECT_EQ(ReadFile(folder / names[0]), "Subject: a\r\n\r\n.\r\nFrom x\r\n..y\r\n");
  EXPECT_EQ(ReadFile(folder / names[1]), "Subject: b\r\n\r\nbody\r\n");
  for (const auto& name : names) {
    EXPECT_TRUE(name.ends_with(".eml")) << name;
    // Eight characters stand between "m$~" and the extension, which makes 15 in all.
    EXPECT_EQ(name.size(), std::string("m$~00000000.eml").size()) << name;
  }
}

TEST(MailStorage, AStoredNameThatExistsIsNeverReplaced) {
  ScratchFolder folder;
  // The first name tried comes from the clock; put a file there first.
  const auto fixed = std::chrono::system_clock::time_point(std::chrono::seconds(0x12345678));
  os::ClockOverride clock(fixed);
  testing::WriteFile(folder / "m$~12345678.eml", "older mail");
  // With two names taken in a row, a single step forward is not enough. The search has to go on to
  // 1234567A, which also pins the digits to upper case.
  testing::WriteFile(folder / "m$~12345679.eml", "another older mail");
  MailStorage storage(folder.Path(), StorageFormat::Eml, "eml", ".");
  WriteMail(storage, {"new mail"});
  storage.CommitMail();
  EXPECT_EQ(ReadFile(folder / "m$~12345678.eml"), "older mail");
  EXPECT_EQ(ReadFile(folder / "m$~12345679.eml"), "another older mail");
  EXPECT_EQ(storage.LastStoredFile(), folder / "m$~1234567A.eml");
  EXPECT_EQ(ReadFile(storage.LastStoredFile()), "new mail\r\n");
}

TEST(MailStorage, AbandonedEmlMailLeavesNothing) {
  ScratchFolder folder;
  MailStorage storage(folder.Path(), StorageFormat::Eml, "eml", ".");
  WriteMail(storage, {"half a mail"});
  storage.AbandonMail();
  // Lists every file, so a temporary left behind fails the test as well as a stored mail.
  EXPECT_TRUE(ListFolder(folder.Path()).empty());
}

TEST(MailStorage, MboxEscapesFromLinesOfTheMailButNotTheSeparator) {
  struct Case {
    std::string line;
    std::string stored;
  };
  // A line gets one more ">" if it consists of any number of ">" followed by "From " with its
  // blank. So ">>From " grows to ">>>From ", while ">From" without the blank, "From:" and the
  // lower-case "from x" stay as they are.
  const Case cases[] = {
      {"From x", ">From x"},   {">From x", ">>From x"}, {">>From ", ">>>From "}, {"From: a", "From: a"},
      {" From x", " From x"},  {"Fromx", "Fromx"},      {">", ">"},              {"", ""},
      {"from x", "from x"},    {">From", ">From"},
  };
  ScratchFolder folder;
  MailStorage storage(folder.Path(), StorageFormat::Mbox, "mbx", ".");
  storage.BeginMail();
  // PutRawLine writes the separator without the escape that PutMailLine would give it.
  storage.PutRawLine("From sender@example.com Sun Dec 13 02:00:00 2026");
  for (const auto& c : cases) storage.PutMailLine(c.line);
  storage.EndOfData();
  storage.EndMail();
  storage.CommitMail();
  storage.FinishPass();

  auto names = Stored(folder.Path());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(ListFolder(folder.Path()).size(), 1u);
  std::string expected = "From sender@example.com Sun Dec 13 02:00:00 2026\n";
  for (const auto& c : cases) expected += c.stored + "\n";
  // The empty line that closes an mbox mail comes from the storage; the test did not put it in.
  expected += "\n";
  EXPECT_EQ(ReadFile(folder / names[0]), expected);
}

// A Unix mbox: lines end in LF, each mail starts with its "From " line after
// an empty line, body lines that look like one are escaped (mboxrd). Python's
// mailbox, formail and mutt each find the mails one by one, none cut and none
// run together.
TEST(MailStorage, MboxIsAUnixMboxThatEveryReaderSplitsIntoItsMails) {
  ScratchFolder folder;
  MailStorage storage(folder.Path(), StorageFormat::Mbox, "mbox", ".");
  for (int i = 0; i < 3; ++i) {
    storage.BeginMail();
    storage.PutRawLine("From a@example.com Sun Dec 13 02:00:00 2026");
    // Each element is spelled as std::string because a braced list in a range-for must have a
    // single element type. The body holds a complete separator line after an empty line, the very
    // pattern at which an mbox reader starts a new mail.
    for (const std::string& line : {"Subject: =?UTF-8?B?5pel5pys?= " + std::to_string(i), std::string("MIME-Version: 1.0"),
                                   std::string(""), std::string("From the body"), std::string(""),
                                   std::string("From a@example.com Sun Dec 13 02:00:00 2026"), std::string(".")})
      storage.PutMailLine(line);
    storage.EndOfData();
    storage.EndMail();
    storage.CommitMail();
  }
  storage.FinishPass();
  const std::string mbox = storage.LastStoredFile();
  const std::string bytes = ReadFile(mbox);
  EXPECT_EQ(bytes.find('\r'), std::string::npos) << "an mbox line ends in LF alone";
  // Shows three things at the file's end: the lookalike separator is escaped, a lone dot is not
  // doubled in an mbox, and an empty line closes the last mail.
  EXPECT_TRUE(bytes.ends_with("\n>From a@example.com Sun Dec 13 02:00:00 2026\n.\n\n"));

  // The subject as UTF-8 bytes. The Python script and mutt show it decoded, whereas formail below
  // prints the encoded header as it stands in the file.
  const std::string subjects = "\xE6\x97\xA5\xE6\x9C\xAC 0\n\xE6\x97\xA5\xE6\x9C\xAC 1\n\xE6\x97\xA5\xE6\x9C\xAC 2\n";
  // With create=False a wrong path makes Python raise an error; by default mailbox would create an
  // empty file there and find no mails.
  EXPECT_EQ(testing::RunPython("import email.header, mailbox, sys\n"
                               "for m in mailbox.mbox(sys.argv[1], create=False):\n"
                               "    print(str(email.header.make_header(email.header.decode_header(m['Subject']))))\n",
                               {mbox}),
            subjects);
  EXPECT_EQ(testing::FormailSubjects(mbox), "=?UTF-8?B?5pel5pys?= 0\n=?UTF-8?B?5pel5pys?= 1\n=?UTF-8?B?5pel5pys?= 2\n");
  // Mutt gets a scratch folder apart from the one that holds the mbox.
  ScratchFolder scratch;
  EXPECT_EQ(testing::MuttSubjects(mbox, scratch.Path()), subjects);
}

TEST(MailStorage, MboxPassFileHoldsOnlyCommittedMailsAndPythonReadsThemOneByOne) {
  ScratchFolder folder;
  MailStorage storage(folder.Path(), StorageFormat::Mbox, "mbox", ".");
  for (int i = 0; i < 3; ++i) {
    storage.BeginMail();
    storage.PutRawLine("From a@example.com Sun Dec 13 02:00:00 2026");
    storage.PutMailLine("Subject: mail " + std::to_string(i));
    storage.PutMailLine("");
    storage.PutMailLine("From the body");
    storage.EndOfData();
    storage.EndMail();
    if (i == 1) {
      // Abandoning between two commits is the hard case: the mail's bytes must go without harming
      // the one before, and the next must follow on cleanly.
      storage.AbandonMail();  // the second mail failed half way
    } else {
      storage.CommitMail();
    }
  }
  // A fourth mail is in flight when the pass ends.
  storage.BeginMail();
  storage.PutRawLine("From a@example.com Sun Dec 13 02:00:00 2026");
  storage.PutMailLine("Subject: torn");
  // EndMail without EndOfData and without a commit: FinishPass has to leave this mail out.
  storage.EndMail();
  storage.FinishPass();

  auto names = Stored(folder.Path());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(ListFolder(folder.Path()).size(), 1u);
  std::string out = testing::RunPython(
      "import mailbox, sys\n"
      "for m in mailbox.mbox(sys.argv[1]):\n"
      "    print(m['Subject'], '|', m.get_payload().strip())\n",
      {folder / names[0]});
  // The ">" is still there because Python's mailbox does not undo the escape when it reads.
  EXPECT_EQ(out, "mail 0 | >From the body\nmail 2 | >From the body\n");
}

// A custom file keeps the mail's bytes and CR LF; only a line that is exactly
// "." is stored as "..", so that a reader splitting at the default separator
// "." does not cut the mail in two.
TEST(MailStorage, CustomFormatEndsEachMailWithItsSeparatorAndDoublesALoneDot) {
  ScratchFolder folder;
  MailStorage storage(folder.Path(), StorageFormat::Custom, "txt", "----");
  // Of these, the lone "." is the one line that changes. A "From " line is not escaped in this
  // format, and ".x" and " ." are not exactly a dot.
  WriteMail(storage, {"From x", ".", "..", ".x", " .", ""});
  storage.CommitMail();
  WriteMail(storage, {"second"});
  storage.CommitMail();
  storage.FinishPass();
  auto names = Stored(folder.Path());
  ASSERT_EQ(names.size(), 1u);
  // The first ".." is the doubled dot and the second was given that way. The empty line before
  // "----" is the mail's own last line, not one added by the storage.
  EXPECT_EQ(ReadFile(folder / names[0]), "From x\r\n..\r\n..\r\n.x\r\n .\r\n\r\n----\r\nsecond\r\n----\r\n");

  // With the default separator "." every mail is one piece between separators.
  MailStorage dotted(folder.Path(), StorageFormat::Custom, "txt", ".");
  WriteMail(dotted, {"Subject: one", "", "a line", ".", "more"});
  dotted.CommitMail();
  WriteMail(dotted, {"Subject: two", "", "."});
  dotted.CommitMail();
  dotted.FinishPass();
  const std::string file = ReadFile(dotted.LastStoredFile());
  // A plain reader: it starts with one empty piece and opens another at each line that is exactly
  // ".". Two mails, each followed by a separator, therefore give three pieces, the last one empty.
  // An undoubled dot in a body would show up as a further piece.
  std::vector<std::string> mails(1);
  for (std::size_t start = 0, end; (end = file.find("\r\n", start)) != std::string::npos; start = end + 2) {
    const std::string line = file.substr(start, end - start);
    if (line == ".") mails.emplace_back();
    else mails.back() += line + "\n";
  }
  EXPECT_EQ(mails, (std::vector<std::string>{"Subject: one\n\na line\n..\nmore\n", "Subject: two\n\n..\n", ""}));
}

// An attachment's Base64 run ends its lines as the format ends every line:
// CR LF in eml and custom files (the bytes the server receives), LF alone in
// an mbox. Short runs go through the buffer, long ones straight to the file;
// the lines around them keep their escapes.
TEST(MailStorage, Base64RunsEndTheirLinesAsTheFormatEndsEveryLine) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::string> base64Lines;
  // Each line has 56 + 20 = 76 characters, the longest Base64 line MIME allows. The start moves
  // with i % 8, so neighbouring lines differ and a lost or swapped line is noticed. The largest
  // start, 7, still leaves 56 of the 64 characters.
  for (int i = 0; i < 1500; ++i) base64Lines.push_back(alphabet.substr(i % 8, 56) + alphabet.substr(0, 20));
  base64Lines.push_back("QUJD");
  const struct {
    StorageFormat format;
    const char* separator;
    const char* lineEnd;
  } formats[] = {{StorageFormat::Eml, ".", "\r\n"},
                 {StorageFormat::Mbox, ".", "\n"},
                 {StorageFormat::Custom, ".", "\r\n"},
                 {StorageFormat::Custom, "----", "\r\n"}};
  const std::string fromLine = "From a@example.com Sun Dec 13 02:00:00 2026";
  for (const auto& f : formats) {
    // Three lines make a run of 232 bytes; all 1501 make 117,004 bytes, which covers both ways of
    // writing.
    for (std::size_t count : {std::size_t{3}, base64Lines.size()}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(f.format)) + f.separator + " " + std::to_string(count));
      std::string run, lines;
      for (std::size_t i = 0; i < count; ++i) {
        // The run has CR LF between its lines and none after the last. The expected text has a
        // line end there too, so the storage must add it, and for an mbox it must also turn each
        // CR LF into LF.
        run += (i ? "\r\n" : "") + base64Lines[i];
        lines += base64Lines[i] + f.lineEnd;
      }
      ScratchFolder folder;
      MailStorage storage(folder.Path(), f.format, "txt", f.separator);
      storage.BeginMail();
      if (f.format == StorageFormat::Mbox) storage.PutRawLine(fromLine);
      // Escaped lines stand right before the run, and another dot follows it, so bytes written out
      // of order around the run would show.
      for (const char* line : {"Subject: x", "", "From here", "."}) storage.PutMailLine(line);
      storage.PutBase64Lines(run);
      storage.PutMailLine(".");
      storage.EndOfData();
      storage.EndMail();
      storage.CommitMail();
      storage.FinishPass();

      const std::string end = f.lineEnd;
      std::string expected;
      if (f.format == StorageFormat::Eml) {
        expected = "Subject: x" + end + end + "From here" + end + "." + end + lines + "." + end;
      } else if (f.format == StorageFormat::Mbox) {
        expected = fromLine + end + "Subject: x" + end + end + ">From here" + end + "." + end + lines + "." + end + end;
      } else {
        // The lone dot is doubled for both Custom separators, "----" as well as ".".
        expected = "Subject: x" + end + end + "From here" + end + ".." + end + lines + ".." + end + f.separator + end;
      }
      // Compares inside EXPECT_TRUE so that a mismatch does not print two texts of more than
      // 100,000 characters.
      EXPECT_TRUE(ReadFile(storage.LastStoredFile()) == expected);
    }
  }
}

TEST(MailStorage, APassWithoutCommittedMailStoresNothing) {
  ScratchFolder folder;
  MailStorage storage(folder.Path(), StorageFormat::Mbox, "mbox", ".");
  storage.FinishPass();  // no mail at all
  // Finished with EndMail but not committed, so it counts as little as no mail at all. The first
  // FinishPass must also leave the object usable for this second pass.
  WriteMail(storage, {"never committed"});
  storage.FinishPass();
  EXPECT_TRUE(ListFolder(folder.Path()).empty());
}

TEST(MailStorage, AnEmptyExtensionLeavesANameEndingInADot) {
  ScratchFolder folder;
  MailStorage storage(folder.Path(), StorageFormat::Eml, "", ".");
  WriteMail(storage, {"x"});
  storage.CommitMail();
  auto names = Stored(folder.Path());
  ASSERT_EQ(names.size(), 1u);
  // The dot before the extension is written even when the extension is empty.
  EXPECT_TRUE(names[0].ends_with(".")) << names[0];
}

TEST(MailStorage, AFolderThatCannotHoldTheMailRaisesAnIoError) {
  ScratchFolder folder;
  testing::WriteFile(folder / "plainfile", "");
  // One path does not exist and the other names a plain file. In both cases BeginMail itself must
  // raise, for a single eml file as for a pass file, before any line of the mail is taken.
  for (const std::string& bad : {folder / "missing", folder / "plainfile"}) {
    MailStorage storage(bad, StorageFormat::Eml, "eml", ".");
    EXPECT_THROW(storage.BeginMail(), classlib::EInOutError) << bad;
    MailStorage pass(bad, StorageFormat::Mbox, "eml", ".");
    EXPECT_THROW(pass.BeginMail(), classlib::EInOutError) << bad;
  }
}

TEST(MailStorage, AFailedStepOfTheMoveRaisesAndStoresNothing) {
  ScratchFolder folder;
  MailStorage storage(folder.Path(), StorageFormat::Eml, "eml", ".");
  WriteMail(storage, {"a mail whose temporary is taken away"});
  // Removing the temporary between EndMail and CommitMail leaves the commit nothing to move, which
  // makes that step fail without any special hook.
  for (const auto& name : ListFolder(folder.Path(), "PV~")) ::unlink((folder / name).c_str());
  EXPECT_THROW(storage.CommitMail(), classlib::EInOutError);
  EXPECT_TRUE(ListFolder(folder.Path()).empty());
  // The next mail is not affected.
  WriteMail(storage, {"next"});
  storage.CommitMail();
  EXPECT_EQ(Stored(folder.Path()).size(), 1u);
}

// A run killed at any point leaves its pass file; the next run stores exactly
// the mails that were committed, and removes every temporary.
TEST(MailStorage, TheNextRunFinishesWhatAKilledRunLeft) {
  ScratchFolder folder;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child must leave through _exit(). If it ran on, it would carry out the rest of the test a
  // second time, and its copy of `folder` would be destroyed in a second process.
  if (child == 0) {
    MailStorage storage(folder.Path(), StorageFormat::Custom, "txt", "==");
    WriteMail(storage, {"first"});
    storage.CommitMail();
    WriteMail(storage, {"second"});
    storage.CommitMail();
    WriteMail(storage, {"third, never committed"});  // flushed to the file
    // A second storage in the same folder, so that recovery meets an eml temporary beside the pass
    // file.
    MailStorage eml(folder.Path(), StorageFormat::Eml, "eml", ".");
    WriteMail(eml, {"an eml mail in flight"});
    ::_exit(0);  // no destructor runs, as after kill -9
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(ListFolder(folder.Path(), "PV~").size(), 3u) << "pass file, journal, eml temporary";
  // Even the two committed mails have no stored name yet, as the pass was not finished.
  EXPECT_TRUE(Stored(folder.Path()).empty());

  MailStorage next(folder.Path(), StorageFormat::Custom, "txt", "==");
  auto recovered = next.RecoverLeftovers();
  ASSERT_EQ(recovered.size(), 1u);
  // The third mail's bytes had reached the pass file, so recovery has to cut the file back to the
  // end of the second.
  EXPECT_EQ(ReadFile(recovered[0]), "first\r\n==\r\nsecond\r\n==\r\n");
  // Counts all files: the eml temporary must be gone too, although `next` is set up for the Custom
  // format.
  EXPECT_EQ(ListFolder(folder.Path()).size(), 1u);
  EXPECT_TRUE(next.RecoverLeftovers().empty()) << "a second recovery finds nothing";
}

// The same for an mbox pass: the recovered file is an mbox of the committed
// mails that Python's mailbox and formail read one by one.
TEST(MailStorage, TheNextRunFinishesAnMboxThatAKilledRunLeft) {
  ScratchFolder folder;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    MailStorage storage(folder.Path(), StorageFormat::Mbox, "mbox", ".");
    for (const char* subject : {"first", "second", "third, never committed"}) {
      storage.BeginMail();
      storage.PutRawLine("From a@example.com Sun Dec 13 02:00:00 2026");
      storage.PutMailLine(std::string("Subject: ") + subject);
      storage.PutMailLine("");
      storage.PutMailLine("From the body");
      storage.EndOfData();
      storage.EndMail();  // flushed to the file
      // The third mail is complete and on disk but not committed, so a recovery that trusted the
      // file's length would store it.
      if (std::string_view(subject) != "third, never committed") storage.CommitMail();
    }
    ::_exit(0);  // no destructor runs, as after kill -9
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));

  MailStorage next(folder.Path(), StorageFormat::Mbox, "mbox", ".");
  auto recovered = next.RecoverLeftovers();
  ASSERT_EQ(recovered.size(), 1u);
  // Each mail keeps its escape and its closing empty line, so the cut falls exactly after the
  // empty line of the second mail.
  EXPECT_EQ(ReadFile(recovered[0]), "From a@example.com Sun Dec 13 02:00:00 2026\nSubject: first\n\n>From the body\n\n"
                                    "From a@example.com Sun Dec 13 02:00:00 2026\nSubject: second\n\n>From the body\n\n");
  EXPECT_EQ(testing::RunPython("import mailbox, sys\n"
                               "for m in mailbox.mbox(sys.argv[1], create=False):\n"
                               "    print(m['Subject'])\n",
                               {recovered[0]}),
            "first\nsecond\n");
  EXPECT_EQ(testing::FormailSubjects(recovered[0]), "first\nsecond\n");
  EXPECT_EQ(ListFolder(folder.Path()).size(), 1u);
}

TEST(MailStorage, RecoveryDropsAPassFileAlreadyLinkedAndATornJournalRecord) {
  ScratchFolder folder;
  // Linked to its stored name before the kill: only the temporary names go.
  testing::WriteFile(folder / "PV~aaaaaa.pass", "mail\r\n");
  testing::WriteFile(folder / "PV~aaaaaa.pass.len", "6\n");
  // A hard link gives the same file a second name, the state between linking the stored name and
  // removing the temporary one. Recovering it again would store the mail twice.
  ASSERT_EQ(::link((folder / "PV~aaaaaa.pass").c_str(), (folder / "m$~00000001.txt").c_str()), 0);
  // The journal's last record was torn by the kill: the one before counts.
  testing::WriteFile(folder / "PV~bbbbbb.pass", "one\r\ntwo\r\nthree");
  // The commits ended at byte 5 ("one" and CR LF) and at byte 10 (after "two"). The last "1" has
  // no line end, so it is incomplete and 10 counts; taken as a length, it would cut the file to
  // one byte.
  testing::WriteFile(folder / "PV~bbbbbb.pass.len", "5\n10\n1");
  // A journal whose pass file is gone, and files that are not ours.
  testing::WriteFile(folder / "PV~cccccc.pass.len", "3\n");
  // Begins with the prefix of the temporaries but does not have the form of their names, so
  // recovery must leave it alone.
  testing::WriteFile(folder / "PV~user-file.txt", "not ours");
  testing::WriteFile(folder / "PV~dddddd.pass", "no journal: nothing was committed");

  MailStorage storage(folder.Path(), StorageFormat::Mbox, "txt", ".");
  auto recovered = storage.RecoverLeftovers();
  // Of the three pass names just one yields a file: the first is already stored, the third has no
  // data and the fourth has no journal.
  ASSERT_EQ(recovered.size(), 1u);
  EXPECT_EQ(ReadFile(recovered[0]), "one\r\ntwo\r\n");
  EXPECT_EQ(ReadFile(folder / "m$~00000001.txt"), "mail\r\n");
  auto rest = ListFolder(folder.Path());
  // The list is in byte order, which puts "PV~" before "m$~". The substr() drops the folder and
  // the slash from the recovered path to get the bare name.
  EXPECT_EQ(rest, (std::vector<std::string>{"PV~user-file.txt", "m$~00000001.txt",
                                            recovered[0].substr(folder.Path().size() + 1)}));
}


// kill -9 at random moments of mbox and eml passes: afterwards (and after the
// next run's recovery) the folder holds exactly the committed mails, whole and
// in order, at most the one in flight more, and no temporary. The loop takes
// a second by default; PARVANE_KILL_SECONDS runs it longer.
std::vector<std::string> NumberedMail(int n) {
  std::vector<std::string> lines{"Subject: mail " + std::to_string(n), ""};
  for (int line = 0; line < 1 + n % 50; ++line) lines.push_back("From line " + std::to_string(line) + " of the body");
  return lines;
}

// The bytes expected in Eml and Custom files. No escape is needed here, since these formats keep
// "From " lines and NumberedMail makes no lone dot.
std::string StoredForm(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

TEST(MailStorage, KilledAtRandomTheFolderHoldsWholeCommittedMailsOnly) {
  const char* env = std::getenv("PARVANE_KILL_SECONDS");
  const auto budget = std::chrono::seconds(env ? std::atoi(env) : 1);
  const auto end = std::chrono::steady_clock::now() + budget;
  std::random_device device;
  // Runs at least four rounds even with a budget of 0, so each format gets two or more.
  for (int round = 0; std::chrono::steady_clock::now() < end || round < 4; ++round) {
    // A failure prints the seed, which brings back the same delay; the exact point of the kill
    // still depends on scheduling.
    const unsigned seed = device();
    std::mt19937 rng(seed);
    // Odd rounds use Eml, even rounds StorageFormat::Custom with the separator "--".
    const bool eml = round % 2 == 1;
    SCOPED_TRACE("seed " + std::to_string(seed) + (eml ? " eml" : " mbox"));
    ScratchFolder folder;
    // Through this pipe the child reports each mail's number once its commit has returned. What it
    // wrote stays readable after it is killed.
    int reported[2];
    ASSERT_EQ(::pipe(reported), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(reported[0]);
      MailStorage storage(folder.Path(), eml ? StorageFormat::Eml : StorageFormat::Custom, "txt", "--");
      // Has no way out: the child writes mails until SIGKILL ends it.
      for (int n = 0;; ++n) {
        storage.BeginMail();
        for (const auto& line : NumberedMail(n)) storage.PutMailLine(line);
        storage.EndOfData();
        storage.EndMail();
        storage.CommitMail();
        (void)!::write(reported[1], &n, sizeof n);
      }
    }
    ::close(reported[1]);
    // Waits between 0 and 200 ms, so the kill may fall before the first mail or after many.
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 200000)(rng)));
    ::kill(child, SIGKILL);
    // Recovery must not start before the child is gone, or both would work on the same files;
    // waitpid() makes sure of that.
    int status = 0;
    ::waitpid(child, &status, 0);
    // Stays -1 if nothing was reported, which makes the number of reported mails, last + 1, come
    // to 0.
    int last = -1;
    // Reads up to the end of the pipe. That end comes because the parent has closed its own write
    // end and the child's was closed by its death.
    for (int n; ::read(reported[0], &n, sizeof n) == sizeof n;) last = n;
    ::close(reported[0]);

    MailStorage next(folder.Path(), eml ? StorageFormat::Eml : StorageFormat::Custom, "txt", "--");
    next.RecoverLeftovers();
    std::vector<std::string> mails;
    for (const auto& name : ListFolder(folder.Path())) {
      ASSERT_TRUE(name.starts_with("m$~")) << name;
      std::string content = ReadFile(folder / name);
      if (eml) {
        mails.push_back(content);
        continue;
      }
      // Cuts off one mail at each separator, whose 4 bytes are "--" and CR LF. Whatever remains
      // after the last separator would be part of a mail without its end.
      for (std::size_t at; (at = content.find("--\r\n")) != std::string::npos; content.erase(0, at + 4)) {
        mails.push_back(content.substr(0, at));
      }
      ASSERT_TRUE(content.empty()) << "a torn mail was stored";
    }
    const int stored = static_cast<int>(mails.size());
    // The kill can fall after a commit but before its report, so one mail more than reported is
    // allowed. With last = 4, five mails were reported, and five or six may be stored; fewer would
    // mean a committed mail was lost.
    ASSERT_TRUE(stored == last + 1 || stored == last + 2) << stored << " stored, " << last + 1 << " reported";
    std::sort(mails.begin(), mails.end(), [](const std::string& a, const std::string& b) {
      // Position 13 is the blank before the number in "Subject: mail 12", and stoi() skips it.
      // Comparing numbers puts mail 10 after mail 2, which comparing text would not.
      return std::stoi(a.substr(13)) < std::stoi(b.substr(13));
    });
    // Finding mail n at place n rules out gaps and duplicates, and the comparison of the full text
    // rules out a mail that was cut short.
    for (int n = 0; n < stored; ++n) ASSERT_EQ(mails[n], StoredForm(NumberedMail(n))) << n;
  }
}
}  // namespace
}  // namespace parvane::forwarder
