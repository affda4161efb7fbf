// PARVANEMAIN as its own process over hostile documents and settings. Every
// run keeps to its folders: the storage, work and program folders, and the
// Notes data folder whose mail database it works on (and, in send mode, the
// mail file it was handed). That is checked with find -newer over the whole
// test root, which also holds HOME and the registry file. Each row also says
// how the run ends, what it tells on stderr and what reaches the mail, as
// Python's email package reads it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "notes/database.h"
#include "notes/note.h"
#include "notes/richtext.h"
#include "notes/session.h"
#include "platform/notesapi/fixture.h"
#include "platform/os/tempfiles.h"
#include "platform/text/cp932.h"
#include "platform/text/utf.h"
#include "settings/settingsfile.h"
#include "tests/e2e/childprocess.h"
#include "tests/filesupport.h"

namespace {

namespace fs = std::filesystem;
using parvane::e2e::Child;
using parvane::forwarder::testing::ReadFile;
using parvane::notesapi::fixture::Mail;
using parvane::notesapi::fixture::RichText;

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char16_t* kUser = u"CN=Taro Yamada/O=Acme";

// Splits at LF alone, so a CR stays at the end of its line. Empty text gives no lines and a final
// LF adds no empty one, which lets the test count stderr lines by the size of the result.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One test root: the Notes data folder with the user's mail database, the
// program, storage and work folders, HOME, and the registry file.
class Root {
 public:
  // The folders exist before any run, so their creation is older than the marker that Run writes.
  // The data folder comes before the databases because both are created through it.
  Root() : path_(parvane::os::createTempFolder("hostile")) {
    for (const char* folder : {"/prog", "/store", "/tmp", "/home", "/outbox"}) fs::create_directories(path_ + folder);
    data_ = std::make_unique<parvane::notesapi::fixture::DataFolder>(path_ + "/data");
    data_->setUser(kUser);
    data_->setIni("NAMES", "names.nsf");
    data_->createDatabase("names.nsf", u"Personal Address Book\n\n" ADDRESS_BOOK_CLASS);
    mail_ = std::make_unique<parvane::notesapi::fixture::DatabaseBuilder>(data_->createDatabase("mail/taro.nsf", u"Taro"));
  }
  ~Root() {
    // The error_code overload keeps a failed removal from throwing out of the destructor. The
    // folder goes while data_ and mail_ still exist, since members are destroyed after this body.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }

  const std::string& Path() const { return path_; }
  parvane::notesapi::fixture::DataFolder& Data() { return *data_; }
  parvane::notesapi::fixture::DatabaseBuilder& MailDb() { return *mail_; }

  void WriteSettings(const std::function<void(parvane::settings::ParvaneSettings&)>& change) {
    auto s = parvane::settings::ConfigDefaults();
    s.MailDbSelect = false;
    s.MailDbPath2 = "mail/taro.nsf";
    s.MailBox = true;
    s.MailBoxPath = path_ + "/store";
    s.Log = true;
    s.FileList = true;
    // The row's change comes last, so it can override anything set above, such as switching
    // MailBox off. A null change is skipped, because calling an empty std::function throws.
    if (change) change(s);
    // PARVANE_HOME is set in the test process just for the writing below and removed again. The
    // child does not depend on it, as Run passes the same folder in its own environment list.
    setenv("PARVANE_HOME", (path_ + "/prog").c_str(), 1);
    parvane::settings::TIniGT store;
    parvane::settings::ConfigureSettingsStore(store);
    parvane::settings::WriteConfigSettings(store, s);
    unsetenv("PARVANE_HOME");
  }

  // Runs PARVANEMAIN with the data folder's notes.ini (or the given
  // arguments); its exit status, stderr (and stdout) in `output`, and what
  // it wrote outside its folders in `strays`.
  int Run(std::vector<std::string> arguments, std::string& output, std::vector<std::string>& strays,
          const std::vector<std::string>& alsoAllowed) {
    // Whatever the test prepared so far is older than this file, so find -newer shows what the run
    // changed. Creating the marker also touches the root folder's time, but the text is written
    // after that, so the root itself is not listed unless the run adds or removes an entry
    // directly in it.
    const std::string marker = path_ + "/marker";
    std::ofstream(marker) << "before the run";
    if (arguments.empty()) arguments = {data_->iniPath()};
    // The shell takes the program as $0 and its arguments as "$@", quoted so that blanks and empty
    // arguments survive. 2>&1 puts stderr into the captured stdout, and exec replaces the shell,
    // so the status waited for is that of the program.
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", PARVANEMAIN_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // HOME and the XDG folders lie inside the root but outside the allowed folders, so a file the
    // program leaves there is found and reported as a stray. The same holds for registry.ini,
    // which sits directly in the root.
    const std::vector<std::string> environment = {
        "PARVANE_HOME=" + path_ + "/prog",  "PARVANE_REGISTRY=" + path_ + "/registry.ini",
        "TMPDIR=" + path_ + "/tmp",         "HOME=" + path_ + "/home",
        "XDG_CONFIG_HOME=" + path_ + "/home/.config", "XDG_CACHE_HOME=" + path_ + "/home/.cache",
        "MIRETO_PWD_BLOCK=/parvane-hostile-" + std::to_string(getpid()),
        "NOTES_INI=" + data_->iniPath(),    "PARVANE_NET_TIMEOUT=5", "DISPLAY=",
        "WAYLAND_DISPLAY="};
    Child run(argv, environment);
    const int status = run.Wait(120, &output);

    std::string found;
    // This has to run before Stored, LogText or a row's check is used, so that the listing covers
    // the child's work and nothing the test does later. A deleted file shows up too, through the
    // newer time of the folder that held it.
    Child find({"/usr/bin/find", path_, "-newer", marker}, {});
    find.Wait(60, &found);
    std::vector<std::string> allowed = {path_ + "/prog", path_ + "/store", path_ + "/tmp", path_ + "/data"};
    // These names are relative to the root, without a leading slash. A row that lets the run
    // delete a mail file in "outbox" must list that folder, since the deletion alone changes its
    // time.
    for (const std::string& folder : alsoAllowed) allowed.push_back(path_ + "/" + folder);
    strays.clear();
    for (const std::string& line : Lines(found)) {
      const bool inside = std::any_of(allowed.begin(), allowed.end(), [&](const std::string& folder) {
        // The slash is added before comparing so that a sibling with the same beginning does not
        // pass: with "/store" allowed, "/store/1.eml" is inside but "/store2/1.eml" is a stray.
        return line == folder || line.starts_with(folder + "/");
      });
      if (!inside) strays.push_back(line);
    }
    fs::remove(marker);
    return status;
  }

  std::vector<std::string> Stored() const {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(path_ + "/store")) files.push_back(entry.path().string());
    // A directory iterator promises no order, so the paths are sorted to give the checks a stable
    // one.
    std::sort(files.begin(), files.end());
    return files;
  }

  // The trace logs of the program folder as UTF-8.
  std::string LogText() const {
    // The logs are joined in whatever order the folder lists them, so callers look for texts and
    // count them but cannot rely on the order between two files.
    std::string all;
    for (const auto& entry : fs::directory_iterator(path_ + "/prog"))
      if (entry.path().filename().string().starts_with("debug")) all += ReadFile(entry.path().string());
    return parvane::text::cp932ToUtf8(all);
  }

 private:
  std::string path_;
  std::unique_ptr<parvane::notesapi::fixture::DataFolder> data_;
  // Declared after data_ and therefore destroyed before it, so the builder does not outlive the
  // data folder it came from.
  std::unique_ptr<parvane::notesapi::fixture::DatabaseBuilder> mail_;
};

// What Python's email package reads in a stored mail, one line a fact:
// "to <address>", "file <name>", "defect <kind>", "header <name>", "body <text>".
std::vector<std::string> PythonReads(const std::string& file) {
  // The walk goes through nested parts as well. An attachment without a name still prints "file
  // None" and an empty name prints "file ", so counting "file " lines finds nameless attachments
  // too. Header names are lowered, so checks must ask for "header bcc" in small letters.
  Child python({kPython, "-c",
                "import email,email.policy,sys\n"
                "m=email.message_from_bytes(open(sys.argv[1],'rb').read(),policy=email.policy.default)\n"
                "for a in (m['To'].addresses if m['To'] else ()): print('to', a.addr_spec)\n"
                "for d in (m['To'].defects if m['To'] else ()): print('defect', type(d).__name__)\n"
                "for k in m.keys(): print('header', k.lower())\n"
                "for p in m.walk():\n"
                "  n=p.get_filename()\n"
                "  if n is not None or p.get_content_disposition()=='attachment': print('file', n)\n"
                "b=m.get_body(preferencelist=('plain',))\n"
                "for l in (b.get_content().splitlines() if b else ()): print('body', l)\n",
                file});
  std::string output;
  python.Wait(60, &output);
  return Lines(output);
}

// Callers end the prefix with its blank, as in "to ", so that a longer fact word beginning with
// the same letters is not counted.
std::size_t CountStarting(const std::vector<std::string>& lines, std::string_view prefix) {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The test uses the functions in the order prepare, settings, arguments, run, check. Each of them
// may be null and is then left out; without arguments the program gets the path of notes.ini.
struct Row {
  const char* name;
  std::function<void(Root&)> prepare;  // documents, mail files
  std::function<void(parvane::settings::ParvaneSettings&)> settings;
  std::function<std::vector<std::string>(Root&)> arguments;  // empty: a forwarding run
  int status;
  std::string stderrHas;                 // UTF-8; empty: nothing asked
  std::vector<std::string> alsoAllowed;  // folders the row may write to besides the run's own
  std::function<void(Root&)> check;      // what reached the mail
};

// Sender, recipient and date are fixed and valid, so a row changes just the field it is about. The
// body stays empty unless the row fills it.
Mail Memo(std::u16string subject) {
  Mail m;
  m.from = u"CN=Hanako Sato/O=Acme";
  m.sendTo = {kUser};
  m.subject = std::move(subject);
  m.posted = parvane::notesapi::fixture::timeDate(2024, 5, 10, 9, 0, 0);
  return m;
}

std::vector<Row> Rows() {
  std::vector<Row> rows;

  rows.push_back({"attachment names that are empty, hold NUL or climb out",
                  [](Root& root) {
                    Mail m = Memo(u"names");
                    RichText rt;
                    rt.text(u"files").paragraph().fileHotspot("file0000", u"");
                    m.richBody = rt;
                    // Only file0000 has a hotspot in the text, and its shown name is empty; the
                    // other four hang on the document alone. The NUL name is built with its length
                    // of 7, because a plain literal would end at the NUL and leave "a".
                    m.attachments = {{"file0000", "empty display name"},
                                     {"", "empty object name"},
                                     {std::string("a\0b.txt", 7), "a NUL inside"},
                                     {"../../escape.txt", "climbing"},
                                     {"..", "only dots"}};
                    root.MailDb().addMail(m);
                  },
                  nullptr, nullptr, 0, "", {},
                  [](Root& root) {
                    const auto stored = root.Stored();
                    ASSERT_EQ(stored.size(), 1u);
                    const std::string raw = ReadFile(stored[0]);
                    EXPECT_EQ(raw.find('\0'), std::string::npos);
                    const auto facts = PythonReads(stored[0]);
                    EXPECT_EQ(CountStarting(facts, "file "), 5u) << ::testing::PrintToString(facts);
                    // Generated names carry the attachment's position, not a running count of
                    // replacements: places 1, 2 and 5 give ATT00001, ATT00002 and ATT00005. Names
                    // with some usable text keep it, with NUL written as x00 and each slash as
                    // x2F, so "../../escape.txt" becomes "..x2F..x2Fescape.txt".
                    for (const char* name : {"file ATT00001", "file ATT00002", "file ax00b.txt",
                                             "file ..x2F..x2Fescape.txt", "file ATT00005"})
                      EXPECT_TRUE(Has(facts, name)) << name << "\n" << ::testing::PrintToString(facts);
                    // The note in the body must give the name under which the file is really
                    // attached, or a reader could not match the two.
                    EXPECT_TRUE(Has(facts, "body (Parvane:See attached file: ax00b.txt)"))
                        << ::testing::PrintToString(facts);
                    EXPECT_TRUE(Has(facts, "body (Parvane:See attached file: ATT00001)"));
                    const std::string log = root.LogText();
                    // Three entries are expected, for the two empty names and "..". The NUL name
                    // and the climbing name are escaped, not replaced, so they add none.
                    std::size_t generated = 0;
                    for (std::size_t at = 0; (at = log.find("が使えないため次の名前で添付", at)) != std::string::npos;
                         ++at)
                      ++generated;
                    EXPECT_EQ(generated, 3u) << log;
                  }});

  rows.push_back({"a subject and a body that try to add headers",
                  [](Root& root) {
                    // If the line break reached the header block as it stands, the second half of
                    // the subject would be read as a Bcc header of its own.
                    Mail m = Memo(u"hello\r\nBcc: evil@example.com");
                    // One paragraph holds its own line breaks, a line with a single dot and a line
                    // shaped like an SMTP command.
                    m.body = {u"line\r\n.\r\nMAIL FROM:<evil@example.com>"};
                    root.MailDb().addMail(m);
                  },
                  nullptr, nullptr, 0, "", {},
                  [](Root& root) {
                    const auto stored = root.Stored();
                    ASSERT_EQ(stored.size(), 1u);
                    const auto facts = PythonReads(stored[0]);
                    EXPECT_FALSE(Has(facts, "header bcc")) << ::testing::PrintToString(facts);
                  }});

  rows.push_back({"ten thousand addresses in To",
                  [](Root& root) {
                    Mail m = Memo(u"many");
                    // Removes the user that Memo put in, so that the list starts at user0 and its
                    // numbers match the positions counted in the check.
                    m.sendTo.clear();
                    for (int i = 0; i < 10000; ++i)
                      m.sendTo.push_back(u"user" + parvane::text::utf8ToUtf16(std::to_string(i)) + u"@example.com");
                    root.MailDb().addMail(m);
                  },
                  nullptr, nullptr, 0, "", {},
                  [](Root& root) {
                    const auto stored = root.Stored();
                    ASSERT_EQ(stored.size(), 1u);
                    const auto facts = PythonReads(stored[0]);
                    const std::size_t addresses = CountStarting(facts, "to ");
                    // The list must be shortened, yet still hold more than 2000 addresses. The
                    // exact number is left open here and compared with the log further down.
                    EXPECT_GT(addresses, 2000u);
                    EXPECT_LT(addresses, 10000u);
                    EXPECT_EQ(CountStarting(facts, "defect "), 0u);
                    // Whole addresses only, in their order.
                    std::size_t n = 0;
                    for (const std::string& fact : facts) {
                      if (!fact.starts_with("to ")) continue;
                      EXPECT_EQ(fact, "to user" + std::to_string(n++) + "@example.com");
                    }
                    // The log has to name the same number of kept addresses that Python found in
                    // the mail.
                    EXPECT_NE(root.LogText().find("宛先が多すぎるため、10000件のうち先頭の" + std::to_string(addresses)),
                              std::string::npos);
                  }});

  // One row for each setting. In the first value 0x82 and the "@" after it form a pair that CP932
  // does not assign; in the second 0x81 is a lead byte with nothing after it.
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"MAILFROM", "<me\x82@example.jp>"},
                                   {"RCPTTOS", "<you@example.jp>\x81"}}) {
    // No document is prepared, so status 1 and the line on stderr must come from the settings
    // alone. Key and value are captured as copies, because the lambda runs after the loop and Rows
    // have ended.
    rows.push_back({"an envelope address that is no CP932 text",
                    nullptr,
                    [key = key, value = value](parvane::settings::ParvaneSettings& s) {
                      s.MailBox = false;
                      s.Smtp = true;
                      s.SmtpHost = "127.0.0.1";
                      s.SmtpPort = "9";
                      // The other address stays valid in each row, so the setting named on stderr
                      // can only be the spoiled one.
                      s.MailFrom = key == "MAILFROM" ? value : "<me@example.jp>";
                      s.RcptTo = {key == "RCPTTOS" ? value : "<you@example.jp>"};
                    },
                    nullptr, 1, "PARVANE.ini " + key, {}, nullptr});
  }

  // Joined to a file name in the store, this extension would lead up and into the home folder. The
  // run must end with status 1 and store nothing, and a file under /home would be listed as a
  // stray.
  rows.push_back({"a storage extension that names a folder",
                  [](Root& root) { root.MailDb().addMail(Memo(u"x")); },
                  [](parvane::settings::ParvaneSettings& s) { s.Extension = "../../../home/x"; },
                  nullptr, 1, "", {}, [](Root& root) { EXPECT_TRUE(root.Stored().empty()); }});

  rows.push_back({"a mail file whose parts have no names",
                  [](Root& root) {
                    // The file is written before the marker, so its own creation is not taken for
                    // something the run did.
                    std::ofstream(root.Path() + "/outbox/mail.PvxEml", std::ios::binary)
                        << "From: hanako@example.com\r\nTo: taro@example.com\r\nSubject: unnamed parts\r\n"
                           "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                           "--b\r\nContent-Type: text/plain\r\n\r\nsee the report\r\n"
                           "--b\r\nContent-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                           "JVBERi0xLjQgcmVwb3J0\r\n"
                           "--b\r\nContent-Type: message/rfc822\r\n\r\nFrom: jiro@example.com\r\nSubject: inner\r\n\r\n"
                           "inner body\r\n--b--\r\n";
                  },
                  [](parvane::settings::ParvaneSettings& s) {
                    s.Send = false;
                    s.SaveSendMail = true;
                  },
                  [](Root& root) { return std::vector<std::string>{root.Path() + "/outbox/mail.PvxEml"}; }, 0, "",
                  {"outbox"},
                  [](Root& root) {
                    EXPECT_FALSE(fs::exists(root.Path() + "/outbox/mail.PvxEml"));
                    // The saved mail is read back through a Notes session in the test process,
                    // which starts after the child has ended. The inner block destroys the item,
                    // document, collection and database before the session is closed.
                    parvane::notes::StartNotesSession({"parvane", root.Data().iniPath()});
                    {
                      parvane::notes::TNotesDatabase db;
                      db.Open("", "mail/taro.nsf");
                      auto found = db.Search("Subject = \"unnamed parts\"");
                      ASSERT_EQ(found->Count(), 1);
                      auto doc = found->GetDocument(0);
                      parvane::notes::TNotesRichTextItem body(doc.get(), "Body");
                      std::vector<std::string> names;
                      for (int i = 0; i < body.GetAttachmentCount(); ++i) names.push_back(body.GetAttachmentName(i));
                      std::sort(names.begin(), names.end());
                      // The text part becomes the body and takes no number. The two nameless parts
                      // are numbered in their order, and the ending follows the content type:
                      // application/pdf gives .pdf and message/rfc822 gives .eml.
                      EXPECT_EQ(names, (std::vector<std::string>{"ATT00001.pdf", "ATT00002.eml"}));
                    }
                    parvane::notes::EndNotesSession();
                  }});
  return rows;
}

TEST(HostileInput, EveryRunKeepsToItsFolders) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    // A new root for each row, so that no document, stored mail or log entry of one row can count
    // in the next.
    Root root;
    if (row.prepare) row.prepare(root);
    root.WriteSettings(row.settings);
    std::string output;
    std::vector<std::string> strays;
    const int status = root.Run(row.arguments ? row.arguments(root) : std::vector<std::string>{}, output, strays,
                                row.alsoAllowed);
    EXPECT_EQ(status, row.status) << output << "\n" << root.LogText();
    EXPECT_TRUE(strays.empty()) << ::testing::PrintToString(strays);
    if (!row.stderrHas.empty()) {
      EXPECT_NE(output.find(row.stderrHas), std::string::npos) << output;
      // Output holds stdout as well, so the expected message must be the one line the program
      // prints on either stream.
      EXPECT_EQ(Lines(output).size(), 1u) << output;
    }
    // An ASSERT that fails inside the check returns from that lambda alone, so the remaining rows
    // still run.
    if (row.check) row.check(root);
  }
}

}  // namespace
