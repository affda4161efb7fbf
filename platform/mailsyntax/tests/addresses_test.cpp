/*
 * Checks the address parser against a table of header values and against Python's reading of the
 * same values. Each parsed list is flattened to one string: describe() shows everything for the
 * comparison with the table, while asJudgeSees() keeps only what the Python script is compared on.
 * pythonReads() passes the values to the script through a temporary file and reads one line back
 * for each. A last test checks how a list is cut into entries before they are interpreted.
 */
#include "platform/mailsyntax/addresses.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/os/tempfiles.h"
#include "platform/text/utf.h"

using namespace parvane;
using namespace parvane::mailsyntax;

namespace {

std::string utf8(std::u16string_view s) { return text::utf16ToUtf8(s); }

// "[name|addr]" per mailbox, "{group:[..][..]}" per group, "(text)" for an
// entry that holds no address.
std::string describe(const std::vector<ParsedAddress>& list) {
  std::string out;
  auto mailbox = [](const ParsedMailbox& m) { return "[" + utf8(m.displayName) + "|" + utf8(m.addrSpec) + "]"; };
  for (const ParsedAddress& a : list) {
    switch (a.kind) {
      case ParsedAddress::Kind::Mailbox: out += mailbox(a.mailbox); break;
      case ParsedAddress::Kind::NoAddress: out += "(" + utf8(a.text) + ")"; break;
      // Members stand between the colon and the closing brace with nothing between them; an empty
      // group shows as "{Undisclosed recipients:}".
      case ParsedAddress::Kind::Group:
        out += "{" + utf8(a.groupName) + ":";
        for (const auto& m : a.members) out += mailbox(m);
        out += "}";
        break;
    }
  }
  return out;
}

// Python's reading of the values, one line per value (address_judge.py).
std::vector<std::string> pythonReads(const std::vector<std::u16string>& values) {
  // A folder for each call keeps the input apart from that of other runs.
  const std::string folder = os::createTempFolder("mailsyntax-py");
  const std::string input = folder + "/values.txt";
  {
    // The inner block closes the stream, and so flushes it, before the script opens the file.
    std::ofstream f(input, std::ios::binary);
    for (const auto& v : values) {
      // Values go out as hex because some contain line breaks, which would upset the one line per
      // value. The unsigned char keeps bytes above 0x7F from being sign-extended into more than
      // two digits.
      for (unsigned char c : utf8(v)) {
        // Two digits and the terminating null.
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", c);
        f << hex;
      }
      f << "\n";
    }
  }
  // MAILSYNTAX_TEST_DIR must be a string literal, since it is joined to its neighbours at compile
  // time.
  const std::string command = "/usr/bin/python3 " MAILSYNTAX_TEST_DIR "/address_judge.py " + input;
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  // If the pipe cannot be opened the output stays empty, and the caller's check on the number of
  // lines fails.
  if (pipe != nullptr) {
    char buffer[4096];
    // fread() returns 0 at the end of the output or on an error, which ends the loop; n keeps
    // partly filled buffers from adding stale bytes.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    pclose(pipe);
  }
  std::remove(input.c_str());
  // The file goes first, because remove() takes a directory only when it is empty.
  std::remove(folder.c_str());
  std::vector<std::string> lines;
  std::istringstream in(output);
  // getline() drops the line break but keeps an empty line, so a value with an empty reading still
  // holds its place in the result.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Our reading in the judge's terms: groups and addr-specs only, since the
// display names differ on purpose (a comment names a bare address here).
std::string asJudgeSees(const std::vector<ParsedAddress>& list) {
  std::string out;
  for (const ParsedAddress& a : list) {
    // Skipped before the separator is added, so an entry without an address leaves no stray TAB.
    if (a.kind == ParsedAddress::Kind::NoAddress) continue;
    if (!out.empty()) out += "\t";
    if (a.kind == ParsedAddress::Kind::Mailbox) {
      out += "*|" + utf8(a.mailbox.addrSpec);
      continue;
    }
    out += utf8(a.groupName) + "|";
    bool first = true;
    for (const auto& m : a.members) {
      if (m.addrSpec.empty()) continue;
      out += (first ? "" : " ") + utf8(m.addrSpec);
      // Cleared only once an address is written, so skipped members bring no leading blank.
      first = false;
    }
  }
  return out;
}

// One row of the table below. The expected text is in the notation of describe(), and what names
// the row in failure messages.
struct Case {
  const char* what;
  std::u16string value;
  std::string expected;
  // Being last with a default, it is written only in rows that Python is not asked about.
  bool judged = true;  // Python reads it the same way (addr-specs and groups)
};

// The address fields of RFC 5322 appendix A, then the shapes real mail and
// our own Notes conversions bring.
const Case kCases[] = {
    {"A.1.1 From", u"John Doe <jdoe@machine.example>", "[John Doe|jdoe@machine.example]"},
    {"A.1.1 To", u"Mary Smith <mary@example.net>", "[Mary Smith|mary@example.net]"},
    {"A.1.2 quoted name with a dot", u"\"Joe Q. Public\" <john.q.public@example.com>",
     "[Joe Q. Public|john.q.public@example.com]"},
    {"A.1.2 three addresses", u"Mary Smith <mary@x.test>, jdoe@example.org, Who? <one@y.test>",
     "[Mary Smith|mary@x.test][|jdoe@example.org][Who?|one@y.test]"},
    {"A.1.2 semicolon and quotes in a quoted name", u"<boss@nil.test>, \"Giant; \\\"Big\\\" Box\" <sysservices@example.net>",
     "[|boss@nil.test][Giant; \"Big\" Box|sysservices@example.net]"},
    {"A.1.3 group", u"A Group:Ed Jones <c@a.test>,joe@where.test,John <jdoe@one.test>;",
     "{A Group:[Ed Jones|c@a.test][|joe@where.test][John|jdoe@one.test]}"},
    {"A.1.3 empty group", u"Undisclosed recipients:;", "{Undisclosed recipients:}"},
    {"A.2 colon in a quoted name", u"\"Mary Smith: Personal Account\" <smith@home.example>",
     "[Mary Smith: Personal Account|smith@home.example]"},
    {"A.4 Resent-To", u"Mary Smith <mary@example.net>", "[Mary Smith|mary@example.net]"},
    {"A.5 comments everywhere", u"Pete(A nice \\) chap) <pete(his account)@silly.test(his host)>",
     "[Pete|pete@silly.test]"},
    {"A.5 folded group with comments",
     u"A Group(Some people)\r\n     :Chris Jones <c@(Chris's host.)public.example>,\r\n         joe@example.org,\r\n"
     u"  John <jdoe@one.test> (my dear friend); (the end of the group)",
     "{A Group:[Chris Jones|c@public.example][|joe@example.org][John|jdoe@one.test]}"},
    {"A.5 empty group with comments", u"(Empty list)(start)Hidden recipients  :(nobody(here))  ;",
     "{Hidden recipients:}"},
    {"A.6.1 obsolete phrase", u"Joe Q. Public <john.q.public@example.com>", "[Joe Q. Public|john.q.public@example.com]"},
    {"A.6.1 route, empty entry, blanks around a dot",
     u"Mary Smith <@node.test:mary@example.net>, , jdoe@test  . example",
     "[Mary Smith|mary@example.net][|jdoe@test.example]"},
    {"A.6.3 comment and blanks in the domain", u"John Doe <jdoe@machine(comment).  example>",
     "[John Doe|jdoe@machine.example]"},
    {"A.6.3 name folded over a blank line", u"Mary Smith\r\n \r\n <mary@example.net>", "[Mary Smith|mary@example.net]"},
    // A comment names a bare address; it never empties the address.
    {"comment after the address", u"bbb@ddd.com (John X. Doe)", "[John X. Doe|bbb@ddd.com]"},
    {"comment before the address", u"(Doe, John) bbb@ddd.com", "[Doe, John|bbb@ddd.com]"},
    {"comments with commas in a list", u"a@x.test (Doe, Jane), b@x.test (Roe, Rick)",
     "[Doe, Jane|a@x.test][Roe, Rick|b@x.test]"},
    {"quoted name with @ and comma", u"\"Doe, John @ Sales\" <j@x.test>", "[Doe, John @ Sales|j@x.test]"},
    {"quoted local part", u"\"john doe\"@example.com", "[|\"john doe\"@example.com]"},
    {"domain literal", u"Ops <ops@[192.0.2.1]>", "[Ops|ops@[192.0.2.1]]"},
    // What the forwarding engine produces from Notes names and address books.
    {"Notes list with semicolons and a blank entry", u"taro@example.jp;; hanako@example.jp ,",
     "[|taro@example.jp][|hanako@example.jp]", false},
    {"Name addr without brackets", u"Taro taro@example.jp", "[Taro|taro@example.jp]", false},
    {"Notes name", u"Taro Yamada/Sales/Org", "(Taro Yamada/Sales/Org)", false},
    {"Japanese display name", u"山田 太郎 <taro@example.jp>", "[山田 太郎|taro@example.jp]", false},
    {"one address per line", u"a@x.test,\r\n b@x.test", "[|a@x.test][|b@x.test]"},
    {"line break without fold apart", u"a@x.test\r\nb@x.test", "[|a@x.test][|b@x.test]", false},
    {"group without its semicolon", u"Team: a@x.test, b@x.test", "{Team:[|a@x.test][|b@x.test]}", false},
    {"quote that never closes", u"\"Open <a@x.test>, b@x.test", "[\"Open|a@x.test][|b@x.test]", false},
    {"more than an address", u"a@x.test Taro", "(a@x.test Taro)", false},
    // Addr-specs apart by blanks alone are that list of mailboxes (Python
    // reads the first and marks the rest a defect).
    {"addresses apart by blanks", u"tim@power.example concierge@power.example",
     "[|tim@power.example][|concierge@power.example]", false},
    {"addresses apart by TABs, folds and line breaks", u"a@x.test\tb@x.test\r\n c@x.test\r\nd@x.test  e@x.test",
     "[|a@x.test][|b@x.test][|c@x.test][|d@x.test][|e@x.test]", false},
    {"obsolete blanks around the @ and dots", u"a @ x . test b@x.test", "[|a@x.test][|b@x.test]", false},
    {"addresses apart by blanks with a literal", u"a@[192.0.2.1] b@x.test", "[|a@[192.0.2.1]][|b@x.test]", false},
    // Any other shape keeps the RFC 5322 reading.
    {"blank-separated with a comma", u"a@x.test b@x.test, c@x.test", "(a@x.test b@x.test)[|c@x.test]", false},
    {"blank-separated with a name", u"Taro a@x.test b@x.test", "(Taro a@x.test b@x.test)", false},
    {"blank-separated with a comment", u"a@x.test (A) b@x.test", "(a@x.test (A) b@x.test)", false},
    {"blank-separated with an angle address", u"a@x.test <b@x.test>", "[a@x.test|b@x.test]", false},
    {"blank-separated with a quote", u"\"a b\"@x.test c@x.test", "(\"a b\"@x.test c@x.test)", false},
    {"blank-separated in a group", u"G: a@x.test b@x.test;", "{G:[|]}", false},
};

}  // namespace

// Runs every row, including those that are not judged by Python.
TEST(AddressSyntax, ReadsTheRfcExamplesAndRealMail) {
  for (const Case& c : kCases) EXPECT_EQ(describe(ParseAddressList(c.value)), c.expected) << c.what;
}

// Python's email reads the same addresses and groups from every case it
// accepts as a header value.
TEST(AddressSyntax, PythonFindsTheSameAddresses) {
  std::vector<std::u16string> values;
  // Pointers to the rows, in step with values, so that line i of the script's answer can be
  // matched to its row. They stay valid because kCases is a static array that does not change.
  std::vector<const Case*> judged;
  for (const Case& c : kCases) {
    if (!c.judged) continue;
    values.push_back(c.value);
    judged.push_back(&c);
  }
  const std::vector<std::string> python = pythonReads(values);
  // ASSERT rather than EXPECT: with fewer lines than values, python[i] below would read past the
  // end.
  ASSERT_EQ(python.size(), values.size());
  for (std::size_t i = 0; i < judged.size(); ++i)
    EXPECT_EQ(asJudgeSees(ParseAddressList(judged[i]->value)), python[i]) << judged[i]->what;
}

// Entries keep their quotes, comments and inner blanks, but not the blanks around them. Empty
// entries between or after commas are kept, so "a@x,,b@x," gives four, while a list of blanks
// gives none.
TEST(AddressSyntax, SplitsEntriesAsWritten) {
  // In the rows with a group, the commas inside it do not split, and its ";" ends it. A comment
  // after that ";" still belongs to the group's entry, up to the next comma.
  struct Split {
    std::u16string list;
    // The views point at string literals, which last as long as the program.
    std::vector<std::u16string_view> entries;
  } cases[] = {
      {u"a@x, b@x", {u"a@x", u"b@x"}},
      {u"a@x,,b@x,", {u"a@x", u"", u"b@x", u""}},
      {u"\"A, B\" <a@x>; (c, d) b@x", {u"\"A, B\" <a@x>", u"(c, d) b@x"}},
      {u"G: a@x, b@x; (end), c@x", {u"G: a@x, b@x; (end)", u"c@x"}},
      {u"G:; c@x", {u"G:;", u"c@x"}},
      {u"<@r1,@r2:a@x>, b@x", {u"<@r1,@r2:a@x>", u"b@x"}},
      {u"tim@power.example concierge@power.example", {u"tim@power.example", u"concierge@power.example"}},
      {u"a @ x.test\tb@x.test", {u"a @ x.test", u"b@x.test"}},
      {u"   ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitAddressList(c.list), c.entries) << utf8(c.list);
}
