/*
 * Throws an exception built from UTF-16 text, catches it as EStreamError and compares its CP932,
 * UTF-8 and UTF-16 forms.
 */
#include <gtest/gtest.h>

#include "platform/classlib/exception.h"

using namespace parvane::classlib;

TEST(Exception, CarriesCp932AndShowsUtf8) {
  try {
    throw EFOpenError(u"ファイル x は開けません");
  } catch (const EStreamError& e) {
    EXPECT_EQ(e.message().substr(0, 2), "\x83\x74");  // フ in CP932
    EXPECT_STREQ(e.what(), "ファイル x は開けません");
    EXPECT_EQ(e.wideMessage(), u"ファイル x は開けません");
  }
}
