#pragma once
// A Notes data folder with a running session and a trace log in a temporary
// folder, for the tests of the address conversion and the script hosts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "forwarder/runlog.h"
#include "mailtext/writelog.h"
#include "notes/session.h"
#include "platform/notesapi/fixture.h"
#include "platform/notesapi/notesapi.h"
#include "platform/os/tempfiles.h"
#include "platform/text/cp932.h"

class ScriptHostTest : public ::testing::Test {
 public:
  using Builder = parvane::notesapi::fixture::DatabaseBuilder;
  using Item = parvane::notesapi::fixture::Item;

 protected:

  void SetUp() override {
    root_ = parvane::os::createTempFolder("pvaddr");
    setenv("PARVANE_REGISTRY", (root_ + "/registry.ini").c_str(), 1);
    setenv("PARVANE_HOME", root_.c_str(), 1);
    data_ = std::make_unique<parvane::notesapi::fixture::DataFolder>(root_ + "/data");
    data_->setUser(u"CN=Taro Yamada/O=Acme");
    data_->setIni("MailServer", "CN=Mail01/O=Acme");
    data_->setIni("MailFile", "mail\\taro.nsf");
    data_->addServer(u"Mail01/Acme");
    logFile_.FileName = root_ + "/debug.log";
    logFile_.MakeHIBETU_Flg = false;
  }
  void TearDown() override {
    parvane::notes::EndNotesSession();
    unsetenv("PARVANE_REGISTRY");
    unsetenv("PARVANE_HOME");
    std::filesystem::remove_all(root_);
  }
  void start() { parvane::notes::StartNotesSession({"parvane", data_->iniPath()}); }
  parvane::notesapi::fixture::DataFolder& data() { return *data_; }

  // The log's entries as "event|detail" in UTF-8, and a fresh log after.
  std::vector<std::string> takeLog() {
    std::vector<std::string> entries;
    std::ifstream in(logFile_.ResolvedFileName(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::string utf8 = parvane::text::cp932ToUtf8(line);
      // date,time,"proc","event","detail" (the header line starts with a quote).
      if (utf8.empty() || utf8[0] == '"') continue;
      const std::size_t event = utf8.find(",\"\",\"");
      if (event == std::string::npos) continue;
      const std::size_t split = utf8.find("\",\"", event + 5);
      if (split == std::string::npos || utf8.back() != '"') continue;
      entries.push_back(utf8.substr(event + 5, split - event - 5) + "|" +
                        utf8.substr(split + 3, utf8.size() - split - 4));
    }
    in.close();
    std::filesystem::remove(logFile_.ResolvedFileName());
    return entries;
  }

  std::string root_;
  std::unique_ptr<parvane::notesapi::fixture::DataFolder> data_;
  parvane::mailtext::TLOG logFile_;
  parvane::forwarder::RunLog log_{logFile_};
};
