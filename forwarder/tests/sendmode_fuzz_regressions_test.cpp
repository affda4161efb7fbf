// Inputs the send-mode fuzzer once stopped on, and its seeds, run again
// through its harness.
#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz/sendmode_harness.h"
#include "testing/storedinputs.h"

namespace parvane::forwarder {
namespace {

// The inputs the fuzzer once stopped on, and its seeds: mails the programs
// write, a UTF-16 mail file among them.
TEST(SendModeFuzzRegressions, EveryStoredInputKeepsTheSendModesPromises) {
  for (const std::filesystem::path& folder : {std::filesystem::path(PARVANE_FORWARDER_TEST_DIR) / "fuzz_regressions",
                                             std::filesystem::path(PARVANE_FUZZ_CORPUS) / "sendmode"}) {
    SCOPED_TRACE(folder.string());
    const auto inputs = parvane_testing::StoredInputs(folder);
    for (const auto& [name, bytes] : inputs) {
      SCOPED_TRACE(name);
      EXPECT_EQ(fuzzing::SendModeProblem(bytes), "");
    }
    EXPECT_FALSE(inputs.empty());
  }
}

}  // namespace
}  // namespace parvane::forwarder
