#include "mailtext/headerfold.h"

#include <gtest/gtest.h>

#include "header_check.h"

using namespace parvane::mailtext;

namespace {

std::vector<std::string> physicalLines(const std::string& field) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = field.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(field.substr(start, end - start));
  }
  lines.push_back(field.substr(start));
  return lines;
}

// Unfolding as a reader does: CR LF removed where a blank follows.
std::string unfolded(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field.compare(i, 3, "\r\n ") == 0 || field.compare(i, 3, "\r\n\t") == 0) {
      ++i;
      continue;
    }
    out += field[i];
  }
  return out;
}

}  // namespace

TEST(HeaderFold, LinesKeepToTheLimitsAndUnfoldToTheValue) {
  std::string words, oneToken(2500, 'x'), quoted = "\"";
  for (int i = 0; i < 40; ++i) words += "word" + std::to_string(i) + " ";
  words += "end";
  for (int i = 0; i < 20; ++i) quoted += "quoted blank ";
  quoted += "\" <q@example.jp>, next@example.jp";
  struct Case {
    const char* what;
    std::string value;
    std::string unfoldedValue;  // empty: the value itself
    size_t longestLine;
  } cases[] = {
      {"short value stays on one line", "short value", {}, 78},
      {"words folded before blanks", words, {}, 78},
      {"a long quoted string folds inside its quotes", quoted, {}, 78},
      {"a run without blanks is cut by force at 998", oneToken, oneToken.substr(0, 994) + " " + oneToken.substr(994, 997) + " " + oneToken.substr(1991), 998},
      {"line breaks become folds, empty lines and controls go",
       "a@x.jp,\r\nb@x.jp,\n\r\n  \nc@x.jp\x01\x7f", "a@x.jp, b@x.jp, c@x.jp", 78},
  };
  for (const auto& c : cases) {
    const std::string field = FoldHeader("To", c.value);
    const auto lines = physicalLines(field);
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_LE(lines[i].size(), c.longestLine) << c.what << ": " << lines[i];
      EXPECT_EQ(lines[i].find_first_of("\r\n"), std::string::npos) << c.what;
      if (i > 0) {
        EXPECT_TRUE(lines[i][0] == ' ' || lines[i][0] == '\t') << c.what;
        EXPECT_NE(lines[i].find_first_not_of(" \t"), std::string::npos) << c.what << ": a blank line ends the header";
      }
    }
    EXPECT_EQ(unfolded(field), "To: " + (c.unfoldedValue.empty() ? c.value : c.unfoldedValue)) << c.what;
  }
  // A blank outside the quotes is taken before one inside them.
  EXPECT_EQ(physicalLines(FoldHeader("To", "\"Name with blanks\" <a@example.jp>, " + std::string(60, 'b') + "@example.jp"))[0],
            "To: \"Name with blanks\" <a@example.jp>,");
  // The forced cut falls at exactly 998 octets.
  EXPECT_EQ(physicalLines(FoldHeader("To", oneToken))[0].size(), kMaxLineLength);
  EXPECT_EQ(FoldHeader("Subject", ""), "Subject:");
}

// A value that tries to add a header of its own cannot.
TEST(HeaderFold, NoValueAddsAField) {
  const std::string field = FoldHeader("Subject", "hello\r\nBcc: victim@example.jp\rX: y\n");
  const auto parsed = headercheck::parseHeadersWithPython({field + "\r\n\r\n"});
  ASSERT_EQ(parsed.size(), 1u);
  ASSERT_EQ(parsed[0].headers.size(), 1u) << field;
  EXPECT_EQ(parsed[0].headers[0].value, "hello Bcc: victim@example.jp X: y");
}
