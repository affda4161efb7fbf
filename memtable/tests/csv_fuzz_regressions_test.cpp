// Inputs the CSV load fuzzer once found faults with, run again through its
// harness: each must load and save back to the same rows, or be refused with
// the table's own error.
#include <gtest/gtest.h>

#include <cstdint>

#include "fuzz/csvload_harness.h"
#include "testing/storedinputs.h"

namespace parvane::memtable {
namespace {

TEST(CsvFuzzRegressions, EveryStoredInputKeepsTheLoadersPromises) {
  const auto inputs = parvane_testing::StoredInputs(PARVANE_CSV_REGRESSIONS);
  for (const auto& [name, bytes] : inputs) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fuzzing::CsvLoadProblem(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "");
  }
  EXPECT_FALSE(inputs.empty());
}

}  // namespace
}  // namespace parvane::memtable
