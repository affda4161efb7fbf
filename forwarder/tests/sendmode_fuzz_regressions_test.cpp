// The send-mode fuzzer's seeds (mails the programs write, a UTF-16 mail file
// among them, and inputs the fuzzer once stopped on) run again through its
// harness, so that the promises the fuzzer checks hold in every build.
#include <gtest/gtest.h>

#include <string>

#include "fuzz/sendmode_harness.h"
#include "testing/storedinputs.h"

namespace parvane::forwarder {
namespace {

TEST(SendModeFuzzRegressions, EveryStoredInputKeepsTheSendModesPromises) {
  const auto inputs = parvane_testing::StoredInputs(std::string(PARVANE_FUZZ_CORPUS) + "/sendmode");
  for (const auto& [name, bytes] : inputs) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fuzzing::SendModeProblem(bytes), "");
  }
  EXPECT_FALSE(inputs.empty());
}

}  // namespace
}  // namespace parvane::forwarder
