// Inputs the fuzzer once found faults with, run again through its harness.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fuzz/script_harness.h"

namespace parvane::script {
namespace {

TEST(ScriptFuzzRegressions, EveryStoredInputEndsCleanly) {
  const std::filesystem::path folder = std::filesystem::path(PARVANE_SCRIPT_REGRESSIONS);
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_NO_THROW(fuzzing::runScriptBytes(bytes.str()));
    ++count;
  }
  EXPECT_GT(count, 0);
}

}  // namespace
}  // namespace parvane::script
