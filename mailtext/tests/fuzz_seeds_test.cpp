// The seeds of the address-list and attachment fuzzers (what the programs
// write, and inputs the fuzzers once stopped on) run through their harnesses,
// so that the promises the fuzzers check hold in every build.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "fuzz/addresslist_harness.h"
#include "fuzz/base64part_harness.h"
#include "testing/storedinputs.h"

namespace parvane::mailtext {
namespace {

TEST(FuzzSeeds, AddressListsKeepTheReadersPromises) {
  const auto inputs = parvane_testing::StoredInputs(std::string(PARVANE_FUZZ_CORPUS) + "/addresslist");
  for (const auto& [name, bytes] : inputs) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fuzzing::AddressListProblem(bytes), "");
  }
  EXPECT_FALSE(inputs.empty());
}

TEST(FuzzSeeds, AttachmentsKeepTheWritersPromises) {
  const auto inputs = parvane_testing::StoredInputs(std::string(PARVANE_FUZZ_CORPUS) + "/base64part");
  for (const auto& [name, bytes] : inputs) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fuzzing::Base64PartProblem(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "");
  }
  EXPECT_FALSE(inputs.empty());
}

}  // namespace
}  // namespace parvane::mailtext
