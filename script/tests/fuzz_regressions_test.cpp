// Inputs the fuzzer once found faults with, run again through its harness.
#include <gtest/gtest.h>

#include "fuzz/script_harness.h"
#include "testing/storedinputs.h"

namespace parvane::script {
namespace {

TEST(ScriptFuzzRegressions, EveryStoredInputEndsCleanly) {
  const auto inputs = parvane_testing::StoredInputs(PARVANE_SCRIPT_REGRESSIONS);
  for (const auto& [name, bytes] : inputs) {
    SCOPED_TRACE(name);
    EXPECT_NO_THROW(fuzzing::runScriptBytes(bytes));
  }
  EXPECT_FALSE(inputs.empty());
}

}  // namespace
}  // namespace parvane::script
