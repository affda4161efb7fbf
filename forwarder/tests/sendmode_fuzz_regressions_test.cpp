// Inputs the send-mode fuzzer once stopped on, run again through its harness.
#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz/sendmode_harness.h"
#include "testing/storedinputs.h"

namespace parvane::forwarder {
namespace {

TEST(SendModeFuzzRegressions, EveryStoredInputKeepsTheSendModesPromises) {
  const auto inputs =
      parvane_testing::StoredInputs(std::filesystem::path(PARVANE_FORWARDER_TEST_DIR) / "fuzz_regressions");
  for (const auto& [name, bytes] : inputs) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fuzzing::SendModeProblem(bytes), "");
  }
  EXPECT_FALSE(inputs.empty());
}

}  // namespace
}  // namespace parvane::forwarder
