// The main of every test program: the cases run in a private temporary folder.
#include <gtest/gtest.h>

#include "testing/privatetemp.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  parvane_testing::EnterPrivateTempFolder();
  return RUN_ALL_TESTS();
}
