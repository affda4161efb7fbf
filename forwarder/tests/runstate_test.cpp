// What carries state from one run to the next: the forwarded-ID journal and
// its table, the run lock, and the leftovers a killed run may leave.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "forwarder/forwardedids.h"
#include "forwarder/runlock.h"
#include "forwarder/workfolder.h"
#include "memtable/datafiles.h"
#include "platform/os/tempfiles.h"

namespace parvane::forwarder {
namespace {

using classlib::Variant;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Ids(memtable::TjexMemTable& table) {
  std::vector<std::string> ids;
  for (table.First(); !table.Eof(); table.Next()) ids.push_back(table.FieldByName("ID")->AsString());
  return ids;
}

class RunStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = os::createTempFolder("runstate");
    setenv("TMPDIR", folder_.c_str(), 1);
    program_ = folder_ + "/prog";
    std::filesystem::create_directories(program_);
  }
  void TearDown() override {
    unsetenv("TMPDIR");
    std::filesystem::remove_all(folder_);
  }
  std::string folder_, program_;
};

TEST_F(RunStateTest, JournalKeepsEveryRememberedIdForTheNextRun) {
  {
    memtable::TjexMemTable table;
    memtable::SetupRcvdIdTable(table);
    ForwardedIds ids(table, program_);
    ids.Remember("12", "20240510");
    ids.Remember("8", "20240510");
    ids.Remember("12", "20240511");  // already there: neither row nor line changes the answer
    EXPECT_TRUE(ids.Contains("12"));
    EXPECT_FALSE(ids.Contains("1"));
    EXPECT_EQ(table.RecordCount(), 2);
  }
  // The run was killed: its table is lost, its journal is not. A torn last
  // line and lines that are not ID,date are passed over.
  std::ofstream(program_ + "/" + kRcvdIdJournalFile, std::ios::app) << "x,20240510\n44,2024\n16,2024";
  memtable::TjexMemTable table;
  memtable::SetupRcvdIdTable(table);
  table.AppendRecord({Variant("8"), Variant("20240509")});
  ForwardedIds ids(table, program_);
  EXPECT_EQ(ids.MergeJournal(), 1);
  EXPECT_EQ(Ids(table), (std::vector<std::string>{"12", "8"}));
  // The torn line is ended before the next one, so this one stays readable.
  ids.Remember("20", "20240512");
  EXPECT_TRUE(ReadFile(ids.JournalPath()).ends_with("16,2024\n20,20240512\n"));
  memtable::TjexMemTable next;
  memtable::SetupRcvdIdTable(next);
  EXPECT_EQ(ForwardedIds(next, program_).MergeJournal(), 3);
  ids.DropJournal();
  EXPECT_FALSE(std::filesystem::exists(ids.JournalPath()));
}

// The one-walk purge deletes exactly the rows that finding the first row of
// the filter, deleting it and starting over would delete.
TEST_F(RunStateTest, PurgeDeletesTheRowsTheFilterSelects) {
  std::mt19937 rng(5);
  for (int round = 0; round < 30; ++round) {
    memtable::TjexMemTable walked, restarted;
    memtable::SetupRcvdIdTable(walked);
    memtable::SetupRcvdIdTable(restarted);
    const int rows = static_cast<int>(rng() % 40);
    for (int i = 0; i < rows; ++i) {
      const std::string id = std::to_string(rng() % 100000);
      const std::string date = "202405" + std::to_string(10 + rng() % 20);
      if (!walked.Lookup("ID", Variant(id), "ID").IsNull()) continue;
      walked.AppendRecord({Variant(id), Variant(date)});
      restarted.AppendRecord({Variant(id), Variant(date)});
    }
    ForwardedIds(walked, program_).PurgeBefore("20240520");
    restarted.SetFilterText("DATE < '20240520'");
    for (restarted.First(); restarted.FindFirst(); restarted.First()) restarted.Delete();
    restarted.SetFilterText("");
    EXPECT_EQ(Ids(walked), Ids(restarted)) << round;
    for (walked.First(); !walked.Eof(); walked.Next()) {
      EXPECT_GE(walked.FieldByName("DATE")->AsString(), "20240520");
    }
  }
}

TEST_F(RunStateTest, OneRunAtATime) {
  auto first = RunLock::TryTake(program_);
  ASSERT_TRUE(first);
  EXPECT_FALSE(RunLock::TryTake(program_));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(RunLock::Take(program_, std::chrono::milliseconds(300)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  // A waiting run gets the lock as soon as the holder ends.
  std::thread holder([held = std::move(*first)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto drop = std::move(held);
  });
  first.reset();
  EXPECT_TRUE(RunLock::Take(program_, std::chrono::seconds(5)));
  holder.join();
  // A killed holder frees the lock: the kernel drops it with the process.
  const pid_t child = fork();
  if (child == 0) {
    auto lock = RunLock::TryTake(program_);
    _exit(lock ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(RunLock::TryTake(program_));
}

TEST_F(RunStateTest, LeftoversOfThisProgramFolderAreRemovedOthersKept) {
  std::string mine, theirs;
  {
    WorkFolder a(program_), b(folder_ + "/other-program");
    mine = a.Path();
    theirs = b.Path();
    std::ofstream(mine + "/pic00001.png") << "x";
    // Copies survive the objects, as after a kill.
    std::filesystem::copy(mine, mine + "x", std::filesystem::copy_options::recursive);
    std::filesystem::copy(theirs, theirs + "x", std::filesystem::copy_options::recursive);
  }
  EXPECT_FALSE(std::filesystem::exists(mine));
  // A folder of ours killed before its marker was written, and one of
  // another program's that carries no marker of ours.
  const std::string name = std::filesystem::path(mine).filename().string();
  const std::string ourUnmarked = os::createTempFolder(name.substr(0, name.size() - 6));
  const std::string unmarked = os::createTempFolder("PV~");
  for (const char* name : {".PARVANE.ini.~a1b2c3", ".PARVANE.da3.~zzzzzz", ".PARVANE.da3.~toolong1", "PARVANE.da3",
                           "PARVANE.ini"}) {
    std::ofstream(program_ + "/" + name) << "x";
  }
  EXPECT_EQ(RemoveRunLeftovers(program_), 4);
  EXPECT_FALSE(std::filesystem::exists(mine + "x"));
  EXPECT_FALSE(std::filesystem::exists(ourUnmarked));
  EXPECT_TRUE(std::filesystem::exists(theirs + "x"));
  EXPECT_TRUE(std::filesystem::exists(unmarked));
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(program_)) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".PARVANE.da3.~toolong1", "PARVANE.da3", "PARVANE.ini"}));
}

}  // namespace
}  // namespace parvane::forwarder
