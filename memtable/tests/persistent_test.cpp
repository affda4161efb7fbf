// The persistent file: saved through a temporary file and a rename, with a
// backup on request; never saved over when it could not be read whole; and a
// save killed at any moment leaves the old table or the new one on disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "memtable/memerror.h"
#include "memtable/memtable.h"
#include "memtable/tests/exception_message.h"
#include "platform/os/tempfiles.h"

namespace parvane::memtable {
namespace {

using classlib::TFieldType;
using classlib::Variant;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

class PersistentFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = os::createTempFolder("PV~");
    file_ = folder_ + "/table.dat";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  static void Define(TjexMemTable& table) {
    table.FieldDefs().Add("K", TFieldType::ftInteger, 0);
    table.FieldDefs().Add("V", TFieldType::ftString, 20);
  }
  void MakePersistent(TjexMemTable& table, TjexMemTablePersistentSaveFormat format =
                                               TjexMemTablePersistentSaveFormat::mtsfBinary) {
    Define(table);
    table.SetPersistentSaveFormat(format);
    table.SetPersistentFile(file_);
    table.SetPersistent(true);
  }
  // The keys and values of the file as a table opened on it shows them.
  std::vector<std::string> FileRows(const std::string& path, TjexMemTablePersistentSaveFormat format =
                                                                 TjexMemTablePersistentSaveFormat::mtsfBinary) {
    TjexMemTable table;
    Define(table);
    table.Open();
    if (format == TjexMemTablePersistentSaveFormat::mtsfBinary) {
      table.LoadBinaryFile(path);
    } else {
      table.LoadCsvFile(path);
    }
    std::vector<std::string> rows;
    for (table.First(); !table.Eof(); table.Next()) {
      rows.push_back(table.Fields(0)->AsString() + "=" + table.Fields(1)->AsString());
    }
    return rows;
  }
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string folder_, file_;
};

TEST_F(PersistentFile, SavedOnCloseLoadedOnOpenWithABackupOfTheOldFile) {
  for (const auto format : {TjexMemTablePersistentSaveFormat::mtsfBinary, TjexMemTablePersistentSaveFormat::mtsfCSV}) {
    SCOPED_TRACE(static_cast<int>(format));
    std::filesystem::remove(file_);
    std::filesystem::remove(folder_ + "/table.bak");
    {
      TjexMemTable table;
      MakePersistent(table, format);
      table.Open();
      EXPECT_TRUE(table.IsEmpty());
      table.AppendRecord({Variant(1), Variant("one")});
      table.AppendRecord({Variant(2), Variant("two")});
    }  // closed by its destructor
    EXPECT_EQ(FileRows(file_, format), (std::vector<std::string>{"1=one", "2=two"}));
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"table.dat"});

    TjexMemTable table;
    MakePersistent(table, format);
    table.SetPersistentBackup(true);
    table.Open();
    EXPECT_EQ(table.RecordCount(), 2);
    table.First();
    table.Delete();
    table.Close();
    EXPECT_EQ(FileRows(file_, format), std::vector<std::string>{"2=two"});
    EXPECT_EQ(FileRows(folder_ + "/table.bak", format), (std::vector<std::string>{"1=one", "2=two"}));
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"table.bak", "table.dat"}));
  }
}

TEST_F(PersistentFile, AStaleTemporaryFileNeitherBlocksNorIsTouched) {
  WriteFile(folder_ + "/table.$$$", "left by a crash");
  {
    TjexMemTable table;
    MakePersistent(table);
    table.Open();
    table.AppendRecord({Variant(5), Variant("five")});
  }
  EXPECT_EQ(FileRows(file_), std::vector<std::string>{"5=five"});
  EXPECT_EQ(ReadFile(folder_ + "/table.$$$"), "left by a crash");
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"table.$$$", "table.dat"}));
}

TEST_F(PersistentFile, AFileNotReadWholeIsNeverSavedOver) {
  {
    TjexMemTable table;
    MakePersistent(table);
    table.Open();
    for (int i = 1; i <= 3; ++i) table.AppendRecord({Variant(i), Variant("row")});
  }
  const std::string whole = ReadFile(file_);

  // Cut short by LoadLimit: the table opens with part of the file and keeps it to itself.
  {
    TjexMemTable table;
    MakePersistent(table);
    table.SetLoadLimit(2);
    table.Open();
    EXPECT_EQ(table.RecordCount(), 2);
    EXPECT_FALSE(table.LoadedCompletely());
    table.AppendRecord({Variant(9), Variant("new")});
    table.Close();
  }
  EXPECT_EQ(ReadFile(file_), whole);

  // Damaged: the open fails, the table stays closed, the file stays as it is.
  const std::string damaged = whole.substr(0, whole.size() - 3);
  WriteFile(file_, damaged);
  {
    TjexMemTable table;
    MakePersistent(table);
    EXPECT_THROW(table.Open(), EMemTableError);
    EXPECT_FALSE(table.Active());
  }
  EXPECT_EQ(ReadFile(file_), damaged);
}

TEST_F(PersistentFile, AFailedSaveRaisesAndLeavesNoTemporaryFile) {
  {
    TjexMemTable table;
    MakePersistent(table);
    table.Open();
    table.AppendRecord({Variant(1), Variant("old")});
  }
  const std::string old = ReadFile(file_);
  // The backup's place is taken by a folder that cannot be removed.
  std::filesystem::create_directories(folder_ + "/table.bak/inside");
  TjexMemTable table;
  MakePersistent(table);
  table.SetPersistentBackup(true);
  table.Open();
  table.AppendRecord({Variant(2), Variant("new")});
  EXPECT_THROW(table.Close(), classlib::EFCreateError);
  EXPECT_EQ(ReadFile(file_), old);
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"table.bak", "table.dat"}));

  // A backup extension equal to the file's own would make the file its own backup.
  table.SetPersistentBackupExt("dat");
  EXPECT_THROW(table.Close(), classlib::EFCreateError);
  EXPECT_EQ(ReadFile(file_), old);
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"table.bak", "table.dat"}));
}

TEST_F(PersistentFile, DataKeptWithTheFormLoadsOnceWhenAskedFor) {
  TjexMemTable designed;
  Define(designed);
  designed.Open();
  designed.AppendRecord({Variant(7), Variant("kept")});
  const std::string data = designed.WriteFormData();
  designed.Close();
  EXPECT_EQ(designed.WriteFormData(), "");

  for (const bool store : {true, false}) {
    TjexMemTable table;
    Define(table);
    table.SetStoreDataOnForm(store);
    table.ReadFormData(data);
    table.Open();
    EXPECT_EQ(table.RecordCount(), store ? 1 : 0);
    table.Close();
    table.Open();  // the kept bytes are gone after the first open
    EXPECT_EQ(table.RecordCount(), 0);
  }
}

// A child saves a new table over the file and is killed at a random moment;
// the file must then load as the table before or the table after. The number
// of rounds is PARVANE_PERSIST_KILLS (default a few, for CI).
TEST_F(PersistentFile, ASaveKilledAtAnyMomentLeavesTheOldOrTheNewTable) {
  const char* env = std::getenv("PARVANE_PERSIST_KILLS");
  const int rounds = env ? std::atoi(env) : 12;
  constexpr int kRows = 20000;
  auto rowsOf = [](int round) { return kRows + round; };

  auto saveRound = [&](int round) {
    TjexMemTable table;
    Define(table);
    table.Open();
    for (int i = 0; i < rowsOf(round); ++i) table.AppendRecord({Variant(round), Variant("round value")});
    table.SetPersistentFile(file_);
    table.SetPersistentBackup(round % 2 == 1);
    table.SetPersistent(true);
    table.Close();
  };
  // The first table, and how long a save takes, to spread the kills over it.
  const auto start = std::chrono::steady_clock::now();
  saveRound(0);
  const auto saveTime = std::chrono::steady_clock::now() - start;
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(saveTime).count() * 3 / 2 + 1000;

  std::mt19937 random(std::random_device{}());
  int current = 0, killedMidway = 0;
  for (int round = 1; round <= rounds; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      saveRound(round);
      ::_exit(0);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % span));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;

    TjexMemTable table;
    Define(table);
    table.Open();
    ASSERT_NO_THROW(table.LoadBinaryFile(file_)) << "round " << round;
    const int count = table.RecordCount();
    table.Last();
    const int tag = table.Fields(0)->AsInteger();
    ASSERT_TRUE((count == rowsOf(current) && tag == current) || (count == rowsOf(round) && tag == round))
        << "round " << round << ": " << count << " rows of round " << tag;
    if (finished) {
      ASSERT_EQ(tag, round);
    }
    if (!finished && tag == current) ++killedMidway;
    current = tag;
  }
  RecordProperty("killed_before_the_rename", killedMidway);
}

}  // namespace
}  // namespace parvane::memtable
