/*
 * Cuts command lines into parameters, first from literal lines handed to WideCommandLineParamOf,
 * then from the stored line that WideCommandLineInit builds out of an argument array.
 * WideCommandLine and WideCommandLineParam read that stored line, so their checks must come after
 * the init call they rely on, and a later init replaces the line.
 */
#include <gtest/gtest.h>

#include "widestr/cmdline.h"
#include "widestr/files.h"

using namespace parvane::widestr;

TEST(CommandLine, Splitting) {
  struct Case {
    std::u16string line;
    int n;
    std::u16string expected;
  } cases[] = {
      {u"prog \"a b\" c", 0, u"prog"},
      {u"prog \"a b\" c", 1, u"a b"},
      {u"prog \"a b\" c", 2, u"c"},
      {u"prog \"a b\" c", 3, u""},
      {u"prog \"\" c", 1, u"c"},           // an empty quoted parameter vanishes
      {u"prog \"\"\"\" c", 1, u"c"},       // so do two of them
      {u"\"C:\\Program Files\\p.exe\" x", 0, u"C:\\Program Files\\p.exe"},
      {u"prog a\"b c\"d e", 1, u"ab cd"},  // quotes group blanks inside a parameter
      {u"prog a\"b c\"d e", 2, u"e"},
      {u"prog \"open to the end", 1, u"open to the end"},
      {u"  prog\t\ta\r\nb", 1, u"a"},      // every character up to 32 separates
      {u"  prog\t\ta\r\nb", 2, u"b"},
      {std::u16string(u"prog a\0b c", 10), 1, u"a"},  // the NUL ends the line
      {std::u16string(u"prog a\0b c", 10), 2, u""},
      {u"prog a b", -1, u""},
      {u"", 0, u""},
      {u"prog 日本 語", 2, u"語"},
  };
  for (const auto& c : cases) EXPECT_EQ(WideCommandLineParamOf(c.line, c.n), c.expected) << c.n;
}

TEST(CommandLine, ProcessArgumentsAreRebuiltSoParametersComeBack) {
  const char* argv[] = {"/opt/parvane/PARVANEMAIN", "mail file.eml", "x", "\xE6\x97\xA5\xE6\x9C\xAC", "say \"hi\""};
  WideCommandLineInit(5, argv);
  // An argument with a blank is wrapped in quotes so that it stays one parameter. Quotes inside an
  // argument are dropped first, so the last one comes back as say hi without them.
  EXPECT_EQ(WideCommandLine(), u"/opt/parvane/PARVANEMAIN \"mail file.eml\" x 日本 \"say hi\"");
  // Parameter 0 is answered with the running program's own file name, not with argv[0], which
  // names another program here.
  EXPECT_EQ(WideCommandLineParam(0), ModuleFileNameWide());
  EXPECT_EQ(WideCommandLineParam(1), u"mail file.eml");
  EXPECT_EQ(WideCommandLineParam(2), u"x");
  EXPECT_EQ(WideCommandLineParam(3), u"日本");
  EXPECT_EQ(WideCommandLineParam(4), u"say hi");
  EXPECT_EQ(WideCommandLineParam(5), u"");

  const char* one[] = {"prog", "settings.INI"};
  WideCommandLineInit(2, one);
  EXPECT_EQ(WideCommandLineParam(1), u"settings.INI");
  // The line before had five arguments; an empty parameter 2 shows that none of them outlives the
  // second init.
  EXPECT_EQ(WideCommandLineParam(2), u"");
}
