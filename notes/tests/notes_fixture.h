#pragma once
// A Notes data folder with a user, a mail server with its router mail box, the
// user's mail file on the server and a local copy, and a running session.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "notes/session.h"
#include "platform/notesapi/fixture.h"
#include "platform/notesapi/notesapi.h"
#include "platform/os/tempfiles.h"
#include "platform/text/lmbcs.h"

class NotesTest : public ::testing::Test {
 protected:
  using Builder = parvane::notesapi::fixture::DatabaseBuilder;

  void SetUp() override {
    root_ = parvane::os::createTempFolder("notes");
    setenv("PARVANE_REGISTRY", (root_ + "/registry.ini").c_str(), 1);
    data_ = std::make_unique<parvane::notesapi::fixture::DataFolder>(root_ + "/data");
    data_->setUser(u"CN=Taro Yamada/O=Acme");
    data_->setIni("MailServer", "CN=Mail01/O=Acme");
    data_->setIni("MailFile", "mail\\taro.nsf");
    data_->addServer(u"Mail01/Acme");
    data_->createDatabase("Mail01/Acme!!mail.box", u"Router");
    data_->createDatabase("names.nsf", u"Personal Address Book");
  }
  void TearDown() override {
    parvane::notes::EndNotesSession();
    unsetenv("PARVANE_REGISTRY");
    std::filesystem::remove_all(root_);
  }
  void start() { parvane::notes::StartNotesSession({"parvane", data_->iniPath()}); }
  parvane::notesapi::fixture::DataFolder& data() { return *data_; }
  static std::string L(std::u16string_view s) { return parvane::text::utf16ToLmbcs(s).bytes(); }

  std::string root_;
  std::unique_ptr<parvane::notesapi::fixture::DataFolder> data_;
};
