// The import-eml fuzzer's seeds (mails the programs write, and inputs the
// fuzzer once stopped on) run through its harness, so that the promises the
// fuzzer checks hold in every build.
#include <gtest/gtest.h>

#include <string>

#include "fuzz/importeml_harness.h"
#include "testing/storedinputs.h"

namespace parvane::notesapi {
namespace {

TEST(FuzzSeeds, ImportedMailsKeepTheReadersPromises) {
  const auto inputs = parvane_testing::StoredInputs(std::string(PARVANE_FUZZ_CORPUS) + "/importeml");
  for (const auto& [name, bytes] : inputs) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fuzzing::ImportEmlProblem(bytes), "");
  }
  EXPECT_FALSE(inputs.empty());
}

}  // namespace
}  // namespace parvane::notesapi
