#pragma once
// A Notes data folder with a running session, the program folder and a run
// log in a scratch folder, for the tests of the address conversion and the
// script hosts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "notes/session.h"
#include "platform/notesapi/fixture.h"
#include "platform/notesapi/notesapi.h"
#include "tests/filesupport.h"
#include "tests/logsupport.h"

class ScriptHostTest : public ::testing::Test {
 public:
  using Builder = parvane::notesapi::fixture::DatabaseBuilder;
  using Item = parvane::notesapi::fixture::Item;

 protected:
  void SetUp() override {
    setenv("PARVANE_REGISTRY", (folder_ / "registry.ini").c_str(), 1);
    setenv("PARVANE_HOME", folder_.Path().c_str(), 1);  // the program folder of ".\" paths
    data_ = std::make_unique<parvane::notesapi::fixture::DataFolder>(folder_ / "data");
    data_->setUser(u"CN=Taro Yamada/O=Acme");
    data_->setIni("MailServer", "CN=Mail01/O=Acme");
    data_->setIni("MailFile", "mail\\taro.nsf");
    data_->addServer(u"Mail01/Acme");
  }
  void TearDown() override {
    parvane::notes::EndNotesSession();
    unsetenv("PARVANE_REGISTRY");
    unsetenv("PARVANE_HOME");
  }
  void start() { parvane::notes::StartNotesSession({"parvane", data_->iniPath()}); }
  parvane::notesapi::fixture::DataFolder& data() { return *data_; }

  // The entries logged since the last call, as "event|detail" in UTF-8.
  std::vector<std::string> takeLog() {
    const auto entries = capture_.Entries();
    std::vector<std::string> out;
    for (std::size_t i = taken_; i < entries.size(); ++i) out.push_back(entries[i].event + "|" + entries[i].detail);
    taken_ = entries.size();
    return out;
  }

  parvane::forwarder::testing::ScratchFolder folder_{"pvaddr"};
  std::unique_ptr<parvane::notesapi::fixture::DataFolder> data_;
  parvane::forwarder::testing::LogCapture capture_;
  parvane::forwarder::RunLog& log_ = capture_.Log();
  std::size_t taken_ = 0;
};
