/*
 * Lets a test write notes into a mail database and get the mail made from one as a single string.
 * SetUp builds the folders, databases and settings anew for each test, while the Notes session
 * starts only with the first call of db(), which open() and environment() make. The settings, log,
 * step code and fakes reach the mail text by pointer, so a test changes them in the fixture before
 * it calls buildMail. TearDown closes the database before it ends the session, and deletes the
 * folder last.
 */
#pragma once
// A Notes data folder with a mail database, a running session, and the mail
// text's collaborators: settings, a trace log in a file, a step code, a fake
// address converter (a fixed table) and a fake renderer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "forwarder/mailtext.h"
#include "mailjudge_support.h"
#include "notes/database.h"
#include "notes/note.h"
#include "notes/session.h"
#include "platform/notesapi/fixture.h"
#include "platform/os/tempfiles.h"
#include "platform/text/cp932.h"
#include "platform/text/lmbcs.h"
#include "platform/text/utf.h"

namespace parvane::forwarder::testing {

// Notes names to addresses by a table; a name not in the table stays as it is.
class FakeAddresses : public AddressConversion {
 public:
  // Keys must match a whole trimmed name exactly, case included: "CN=Taro Yamada/O=Acme" is found,
  // "Taro Yamada/Acme" is not.
  std::map<std::u16string, std::u16string> table;
  std::u16string localDomain = u"acme.example";
  std::string scriptSuffix;  // appended by the "script" when set

  // Splits at commas and semicolons, trims blanks, looks each name up and joins the results with
  // bare commas: " A;;B " gives "A,B" when neither is in the table. Quotes in the input do not
  // protect a comma.
  std::u16string ConvertAddressList(std::u16string_view list) override {
    std::u16string out, name;
    auto flush = [&] {
      std::size_t b = name.find_first_not_of(u' '), e = name.find_last_not_of(u' ');
      if (b != std::u16string::npos) {
        std::u16string n = name.substr(b, e - b + 1);
        auto it = table.find(n);
        if (!out.empty()) out += u",";
        out += it == table.end() ? n : it->second;
      }
      name.clear();
    };
    for (char16_t c : list) {
      if (c == u',' || c == u';') flush();
      else name += c;
    }
    // The last name has no separator behind it, so it would be lost without this call.
    flush();
    return out;
  }
  // DOMAIN is the one key with an answer; other keys give an empty text.
  std::u16string GetPersonalAddr(std::u16string_view, std::u16string_view key) override {
    return key == u"DOMAIN" ? localDomain : std::u16string();
  }
  std::string RunAddressScript(std::string_view address) override { return std::string(address) + scriptSuffix; }
  // Cuts the four keys out wherever they stand: "CN=Taro Yamada/OU=Sales/O=Acme" becomes "Taro
  // Yamada/Sales/Acme", returned as CP932 bytes.
  std::string AbbreviateNotesName(std::u16string_view name) override {
    std::u16string out(name);
    for (std::u16string_view key : {u"CN=", u"OU=", u"O=", u"C="})
      for (std::size_t i; (i = out.find(key)) != std::u16string::npos;) out.erase(i, key.size());
    return text::cp932(out);
  }
};

// A rendering of fixed HTML, link list and pictures.
class FakeRendering : public RichTextRendering {
 public:
  // The HREF holds the same marker as the link list below, so the two must be changed together.
  std::u16string html = u"<P>HTML本文</P><A HREF=\"[ParvaneLink:DOC]\">doc</A>";
  std::u16string links = u"[ParvaneLink:DOC]";
  std::vector<std::string> pictures;  // bytes of each PNG
  bool failSecond = false;            // SavePicture of picture 1 raises

  const std::u16string& Html() const override { return html; }
  const std::u16string& LinkList() const override { return links; }
  int PictureCount() const override { return static_cast<int>(pictures.size()); }
  // The index counts from 0 and the name from 1: index 0 gives "pic00001.png".
  std::string PictureFileName(int index) const override {
    char name[32];
    std::snprintf(name, sizeof name, "pic%05d.png", index + 1);
    return name;
  }
  std::string SavePicture(int index, const std::string& folder) override {
    // Picture 0 has been written by then when pictures are saved in order, so a test sees a
    // failure halfway; it needs at least two pictures.
    if (failSecond && index == 1) throw classlib::Exception(std::string("picture failed"));
    const std::string path = folder + "/" + PictureFileName(index);
    WriteFileBytes(path, pictures[static_cast<std::size_t>(index)]);
    return path;
  }
};

class FakeRenderer : public RichTextRenderer {
 public:
  // Render hands out a copy of this, so a test fills it in before the mail is built; later changes
  // do not reach a rendering already made.
  FakeRendering prototype;
  int calls = 0;
  std::unique_ptr<RichTextRendering> Render(notes::TNotesDocument&) override {
    ++calls;
    return std::make_unique<FakeRendering>(prototype);
  }
};

class MailTextFixture : public ::testing::Test {
 protected:
  using Mail = notesapi::fixture::Mail;

  void SetUp() override {
    root_ = os::createTempFolder("mailtext");
    // TearDown unsets this again, so that no later test is pointed into a deleted folder.
    setenv("PARVANE_REGISTRY", (root_ + "/registry.ini").c_str(), 1);
    data_ = std::make_unique<notesapi::fixture::DataFolder>(root_ + "/data");
    data_->setUser(u"CN=Taro Yamada/O=Acme");
    // Server and file here must name the mail database created below as
    // "Mail01/Acme!!mail/taro.nsf", written there with the short server name and a slash.
    data_->setIni("MailServer", "CN=Mail01/O=Acme");
    data_->setIni("MailFile", "mail\\taro.nsf");
    data_->addServer(u"Mail01/Acme");
    data_->createDatabase("Mail01/Acme!!mail.box", u"Router");
    data_->createDatabase("names.nsf", u"Personal Address Book");
    builder_ = std::make_unique<notesapi::fixture::DatabaseBuilder>(
        data_->createDatabase("Mail01/Acme!!mail/taro.nsf", u"山田 太郎のメール"));
    work_ = root_ + "/work";
    std::filesystem::create_directories(work_);
    log_.FileName = root_ + "/run.log";
    log_.MakeHIBETU_Flg = false;
    // One entry for each form a converted address can take: a Japanese display name, a bare
    // address, and a quoted name with a comma inside.
    addresses_.table = {
        {u"CN=Taro Yamada/O=Acme", u"山田 太郎 <taro@acme.example>"},
        {u"CN=Hanako Sato/O=Acme", u"hanako@acme.example"},
        {u"CN=Jiro Suzuki/O=Acme", u"\"Suzuki, Jiro\" <jiro@acme.example>"},
    };
    // 0 selects ISO-2022-JP and 1 UTF-8.
    settings_.EncodeType = 0;
    settings_.BodyEncode = true;
    settings_.MimeEncode = true;
  }
  void TearDown() override {
    db_.reset();
    notes::EndNotesSession();
    unsetenv("PARVANE_REGISTRY");
    std::filesystem::remove_all(root_);
  }

  // Starts the session and opens the database once; later calls return the same object. Data that
  // must exist when the session starts has to be in place before the first call.
  notes::TNotesDatabase& db() {
    if (!db_) {
      notes::StartNotesSession({"parvane", data_->iniPath()});
      db_ = std::make_unique<notes::TNotesDatabase>();
      if (!db_->OpenMail()) throw std::runtime_error("mail database does not open");
    }
    return *db_;
  }
  std::unique_ptr<notes::TNotesDocument> open(NOTEID id) {
    auto doc = notes::TNotesDocument::CreateByID(&db(), id);
    doc->UnicodeItems = true;
    return doc;
  }
  // The result points into the fixture and must not outlive it. Without a renderer the pointer is
  // null.
  MailTextEnvironment environment(bool withRenderer = true) {
    MailTextEnvironment env;
    env.settings = &settings_;
    env.log = &runLog_;
    env.step = &step_;
    env.addresses = &addresses_;
    env.mailDb = &db();
    env.renderer = withRenderer ? &renderer_ : nullptr;
    env.programFolder = programFolder_;
    return env;
  }
  // The whole mail of a document: header lines, an empty line and the body.
  std::string buildMail(NOTEID id, bool withRenderer = true, std::string mimeBody = {}) {
    auto doc = open(id);
    MailText text(environment(withRenderer));
    MailOfDocument mail{doc.get(), work_, std::move(mimeBody)};
    RecordingOutput out;
    out.BeginMail({"rcpt@example.org"}, true);
    out.PutHeaderLines(text.BuildHeaderLines(mail));
    out.PutMailLine("");
    text.WriteBody(mail, out);
    // Nothing in this method ends the data, so the flag shows that WriteBody did.
    EXPECT_TRUE(out.mails.back().endOfData);
    return out.mails.back().text;
  }
  std::string logText() { return ReadFileBytes(log_.FileName); }
  static std::string U8(std::u16string_view s) { return text::utf16ToUtf8(s); }

  std::string root_, work_;
  std::string programFolder_ = "/opt/parvane";  // CP932
  std::unique_ptr<notesapi::fixture::DataFolder> data_;
  std::unique_ptr<notesapi::fixture::DatabaseBuilder> builder_;
  std::unique_ptr<notes::TNotesDatabase> db_;
  settings::ParvaneSettings settings_;
  mailtext::TLOG log_;
  // Built from log_, so it must stay declared after it: members are initialised in the order of
  // declaration.
  RunLog runLog_{log_};
  StepCode step_;
  FakeAddresses addresses_;
  FakeRenderer renderer_;
};

}  // namespace parvane::forwarder::testing
