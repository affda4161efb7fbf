// Inputs the CSV load fuzzer once found faults with, run again through its
// harness: each must load and save back to the same rows, or be refused with
// the table's own error.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz/csvload_harness.h"

namespace parvane::memtable {
namespace {

TEST(CsvFuzzRegressions, EveryStoredInputKeepsTheLoadersPromises) {
  const std::filesystem::path folder = std::filesystem::path(PARVANE_CSV_REGRESSIONS);
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream read;
    read << in.rdbuf();
    const std::string bytes = read.str();
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_EQ(fuzzing::CsvLoadProblem(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "");
    ++count;
  }
  EXPECT_GT(count, 0);
}

}  // namespace
}  // namespace parvane::memtable
