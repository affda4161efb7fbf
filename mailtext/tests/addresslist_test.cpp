#include "mailtext/addresslist.h"

#include <gtest/gtest.h>

#include <regex>

#include "gmime_check.h"
#include "header_check.h"
#include "mailtext/base64.h"
#include "mailtext/headerfold.h"
#include "platform/text/utf.h"

using namespace parvane::mailtext;
namespace text = parvane::text;

namespace {

std::string utf8(std::u16string_view s) { return text::utf16ToUtf8(s); }

// Python keeps the blank between two adjacent encoded words of a display
// name (readers that follow RFC 2047 drop it); names we split over several
// words are compared without blanks there, and exactly by GMime.
std::u16string withoutBlanks(std::u16string s) {
  std::erase(s, u' ');
  return s;
}

std::vector<Address> namesWithoutBlanks(std::vector<Address> list) {
  for (auto& a : list) {
    if (auto* m = std::get_if<Mailbox>(&a)) m->displayName = withoutBlanks(m->displayName);
  }
  return list;
}

std::string describe(const std::vector<Address>& list) {
  std::string out;
  auto mailbox = [](const Mailbox& m) { return "[" + utf8(m.displayName) + "|" + m.addrSpec + "]"; };
  for (const auto& a : list) {
    if (const auto* m = std::get_if<Mailbox>(&a)) {
      out += mailbox(*m);
    } else {
      const auto& g = std::get<Group>(a);
      out += "{" + utf8(g.name) + ":";
      for (const auto& m : g.members) out += mailbox(m);
      out += "}";
    }
  }
  return out;
}

}  // namespace

TEST(AddressList, ParsesTheConvertedTexts) {
  struct Case {
    std::u16string text;
    std::vector<Address> expected;
  } cases[] = {
      {u"taro@example.jp", {Mailbox{{}, "taro@example.jp"}}},
      {u"  <taro@example.jp> ", {Mailbox{{}, "taro@example.jp"}}},
      {u"山田 太郎 <taro@example.jp>", {Mailbox{u"山田 太郎", "taro@example.jp"}}},
      {u"\"Yamada, Taro \\\"T\\\"\" <taro@example.jp>", {Mailbox{u"Yamada, Taro \"T\"", "taro@example.jp"}}},
      {u"Taro taro@example.jp", {Mailbox{u"Taro", "taro@example.jp"}}},
      {u"Taro Yamada/Sales/Org", {Group{u"Taro Yamada/Sales/Org", {}}}},
      {u"Mail Router", {Group{u"Mail Router", {}}}},
      {u"太郎 <太郎@例え.jp>", {Group{u"太郎 <太郎@例え.jp>", {}}}},
      {u"Taro <Taro/Org>", {Group{u"Taro <Taro/Org>", {}}}},
      {u"  ", {}},
      // A comment names a bare address; it does not make the text a name.
      {u"bbb@ddd.com (John X. Doe)", {Mailbox{u"John X. Doe", "bbb@ddd.com"}}},
      {u"Pete(A nice \\) chap) <pete(his account)@silly.test(his host)>", {Mailbox{u"Pete", "pete@silly.test"}}},
      // A group keeps its members; one whose members cannot all be written
      // stays the text it was.
      {u"A Group:Ed Jones <c@a.test>,joe@where.test;",
       {Group{u"A Group", {Mailbox{u"Ed Jones", "c@a.test"}, Mailbox{{}, "joe@where.test"}}}}},
      {u"Team: 太郎@例え.jp;", {Group{u"Team: 太郎@例え.jp;", {}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(ParseAddress(c.text)), describe(c.expected)) << utf8(c.text);

  // Separators inside quotes and angle brackets do not split; blank entries go.
  EXPECT_EQ(describe(ParseAddressList(u"\"A, B\" <a@x.jp>;; b@x.jp,\r\n C/Org ,")),
            describe({Mailbox{u"A, B", "a@x.jp"}, Mailbox{{}, "b@x.jp"}, Group{u"C/Org", {}}}));
  // Nor inside comments and groups.
  EXPECT_EQ(describe(ParseAddressList(u"a@x.jp (Doe, Jane), G: b@x.jp, c@x.jp; d@x.jp")),
            describe({Mailbox{u"Doe, Jane", "a@x.jp"}, Group{u"G", {Mailbox{{}, "b@x.jp"}, Mailbox{{}, "c@x.jp"}}},
                      Mailbox{{}, "d@x.jp"}}));
}

TEST(AddressList, EmptyListsAndQuotedLocalParts) {
  EXPECT_EQ(WriteAddressList({}, HeaderCharset::Iso2022Jp, EmptyAddressList::UndisclosedSender), "undisclosed-sender:;");
  EXPECT_EQ(WriteAddressList({}, HeaderCharset::Utf8, EmptyAddressList::UndisclosedRecipients), "undisclosed-recipients:;");
  EXPECT_EQ(WriteAddressList({}, HeaderCharset::Utf8), "");
  // Addresses are never encoded; a local part that is no dot-atom is quoted.
  EXPECT_EQ(WriteAddress(Mailbox{{}, "foo..bar.@docomo.ne.jp"}, HeaderCharset::Utf8), "\"foo..bar.\"@docomo.ne.jp");
  EXPECT_EQ(WriteAddress(Mailbox{u"Plain Name", "a@b.jp"}, HeaderCharset::Utf8), "Plain Name <a@b.jp>");
  EXPECT_EQ(WriteAddress(Mailbox{u"Dr. No", "a@b.jp"}, HeaderCharset::Utf8), "\"Dr. No\" <a@b.jp>");
  EXPECT_EQ(FirstAddrSpec(ParseAddressList(u"Org Name, \"X\" <x@y.jp>")), "x@y.jp");
}

// Every shape of address field, written in both charsets, folded, and read
// back by Python (no defects) and by GMime: the same display names, addr-specs
// and groups.
TEST(AddressList, PythonReadsBackWhatWasWritten) {
  std::vector<Address> many;
  for (int i = 0; i < 60; ++i) {
    many.push_back(Mailbox{u"受信者 " + text::utf8ToUtf16(std::to_string(i)) + u" 表ソ", "user" + std::to_string(i) + "@example.co.jp"});
  }
  std::u16string longName;
  for (int i = 0; i < 12; ++i) longName += u"長い表示名ですソ";
  struct Case {
    const char* what;
    std::vector<Address> list;
    std::vector<Address> expectedIso;  // empty: the list itself
    bool splitName = false;            // a display name over several encoded words
  } cases[] = {
      {"Japanese name", {Mailbox{u"山田 太郎", "taro@example.jp"}}, {}},
      {"half-width kana", {Mailbox{u"ﾔﾏﾀﾞ ﾀﾛｳ", "taro@example.jp"}}, {Mailbox{u"ヤマダ タロウ", "taro@example.jp"}}},
      {"long name over several words", {Mailbox{longName, "long@example.jp"}}, {}, true},
      {"quotes, commas, backslashes", {Mailbox{u"Yamada, \"Taro\" \\ Jr.", "t@example.jp"}}, {}},
      {"ASCII specials", {Mailbox{u"a@b <c> (d) [e]: f;", "f@example.jp"}}, {}},
      {"ASCII that looks encoded", {Mailbox{u"=?UTF-8?B?44GC?= x", "l@example.jp"}}, {}},
      {"Japanese with quotes", {Mailbox{u"\"山田\", 太郎", "t@example.jp"}}, {}},
      {"Notes names as groups", {Group{u"Taro Yamada/Sales/Org", {}}, Group{u"Mail Router", {}}, Group{u"山田/営業/組織", {}}}, {}},
      {"group with members", {Group{u"チーム", {Mailbox{u"A", "a@x.jp"}, Mailbox{{}, "b@x.jp"}}}}, {}},
      {"quoted local part", {Mailbox{u"携帯", "foo..bar.@docomo.ne.jp"}}, {}},
      {"emoji and row-13 characters", {Mailbox{u"😀①髙", "e@x.jp"}}, {}},
      {"very long list", many, {}},
  };
  std::vector<std::string> mails;
  struct Expected {
    std::string what;
    const std::vector<Address>* list;
    bool splitName;
  };
  std::vector<Expected> expected;
  for (const auto& c : cases) {
    for (HeaderCharset charset : {HeaderCharset::Iso2022Jp, HeaderCharset::Utf8}) {
      const std::string value = WriteAddressList(c.list, charset);
      for (unsigned char ch : value) ASSERT_LT(ch, 0x80) << c.what;
      const std::string mail = FoldHeader("To", value) + "\r\n\r\n";
      size_t start = 0;
      for (size_t end; (end = mail.find("\r\n", start)) != std::string::npos; start = end + 2) {
        EXPECT_LE(end - start, kPreferredLineLength) << c.what << ": " << mail.substr(start, end - start);
      }
      mails.push_back(mail);
      const bool iso = charset == HeaderCharset::Iso2022Jp;
      expected.push_back({std::string(c.what) + (iso ? " / ISO-2022-JP" : " / UTF-8"),
                          iso && !c.expectedIso.empty() ? &c.expectedIso : &c.list, c.splitName});
    }
  }
  const auto parsed = headercheck::parseHeadersWithPython(mails);
  ASSERT_EQ(parsed.size(), mails.size());
  for (size_t i = 0; i < parsed.size(); ++i) {
    const auto* to = parsed[i].find("To");
    const Expected& e = expected[i];
    ASSERT_NE(to, nullptr) << e.what;
    EXPECT_EQ(to->defects, "") << e.what << "\n" << mails[i];
    if (e.splitName) {
      EXPECT_EQ(describe(namesWithoutBlanks(to->addresses)), describe(namesWithoutBlanks(*e.list))) << e.what << "\n" << mails[i];
    } else {
      EXPECT_EQ(describe(to->addresses), describe(*e.list)) << e.what << "\n" << mails[i];
    }
    const std::string value = mails[i].substr(std::string_view("To: ").size(), mails[i].size() - 8);
    EXPECT_EQ(describe(gmimecheck::parseAddressList(value)), describe(*e.list)) << "GMime: " << e.what << "\n" << mails[i];
  }
}

// The sender of a mail without one, and "Mail Router", read as groups.
TEST(AddressList, SenderGroupsParseWithoutDefects) {
  const auto parsed = headercheck::parseHeadersWithPython(
      {FoldHeader("From", WriteAddressList({}, HeaderCharset::Iso2022Jp, EmptyAddressList::UndisclosedSender)) + "\r\n\r\n",
       FoldHeader("From", WriteAddressList(ParseAddressList(u"Mail Router"), HeaderCharset::Utf8)) + "\r\n\r\n"});
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(describe(parsed[0].find("From")->addresses), describe({Group{u"undisclosed-sender", {}}}));
  EXPECT_EQ(describe(parsed[1].find("From")->addresses), describe({Group{u"Mail Router", {}}}));
  for (const auto& p : parsed) EXPECT_EQ(p.find("From")->defects, "");
}

// One address per line: each address after the first starts a folded line of
// its own, and both judges still read the same list.
TEST(AddressList, OnePerLineStartsEachAddressOnALine) {
  const std::vector<Address> list = {Mailbox{u"山田太郎", "taro@example.co.jp"}, Mailbox{{}, "b@example.jp"},
                                     Group{u"営業/本社", {}}};
  std::vector<std::string> mails, values;
  for (HeaderCharset charset : {HeaderCharset::Iso2022Jp, HeaderCharset::Utf8}) {
    const std::string value = WriteAddressList(list, charset, EmptyAddressList::Nothing, AddressLayout::OnePerLine);
    const std::string field = FoldHeader("To", value);
    size_t lines = 1;
    for (size_t at = field.find("\r\n"); at != std::string::npos; at = field.find("\r\n", at + 2)) {
      ++lines;
      EXPECT_EQ(field[at - 1], ',') << field;
      EXPECT_EQ(field[at + 2], ' ') << field;
    }
    EXPECT_EQ(lines, list.size()) << field;
    EXPECT_EQ(describe(gmimecheck::parseAddressList(value)), describe(list)) << "GMime: " << field;
    mails.push_back(field + "\r\n\r\n");
  }
  // Joined, a short list stays on one line.
  EXPECT_EQ(FoldHeader("To", WriteAddressList({Mailbox{{}, "a@b.jp"}, Mailbox{{}, "c@d.jp"}}, HeaderCharset::Utf8)),
            "To: a@b.jp, c@d.jp");
  const auto parsed = headercheck::parseHeadersWithPython(mails);
  ASSERT_EQ(parsed.size(), mails.size());
  for (const auto& p : parsed) {
    const auto* to = p.find("To");
    ASSERT_NE(to, nullptr);
    EXPECT_EQ(describe(to->addresses), describe(list));
    EXPECT_EQ(to->defects, "");
  }
}

// A display name keeps its white space out of its encoded words: atoms and
// the white space beside them stay as they are, the white space between two
// encoded words goes inside them. A TAB of a name is written as a blank, as
// readers differ on it there; none finds a control character inside a word.
TEST(AddressList, DisplayNamesKeepWhiteSpaceOutOfTheirWords) {
  struct Case {
    std::u16string name;
    std::u16string shown;  // empty: the name itself
  } cases[] = {
      {u"Taro\t山田", u"Taro 山田"},
      {u"山田\t太郎", u"山田 太郎"},
      {u"山田 Taro\t太郎", u"山田 Taro 太郎"},
      {u"Team\t①髙", u"Team ①髙"},
      {u"Yamada, Taro\t山田", u"Yamada, Taro 山田"},
  };
  static const std::regex word(R"(=\?([^?]+)\?B\?([^?]*)\?=)");
  std::vector<std::string> mails;
  std::vector<std::vector<Address>> expected;
  for (const auto& c : cases) {
    for (HeaderCharset charset : {HeaderCharset::Iso2022Jp, HeaderCharset::Utf8}) {
      const std::string field = FoldHeader("From", WriteAddressList({Mailbox{c.name, "taro@example.jp"}}, charset,
                                                                    EmptyAddressList::Nothing, AddressLayout::Joined,
                                                                    FirstWordLength("From")));
      for (auto it = std::sregex_iterator(field.begin(), field.end(), word); it != std::sregex_iterator(); ++it)
        for (unsigned char b : DecodeBase64Text((*it)[2].str()))
          EXPECT_TRUE(b >= 0x20 || b == 0x1b) << utf8(c.name) << ": control character in " << it->str();
      const std::vector<Address> shown = {Mailbox{c.shown.empty() ? c.name : c.shown, "taro@example.jp"}};
      EXPECT_EQ(describe(gmimecheck::parseAddressList(field.substr(6))), describe(shown)) << "GMime: " << field;
      mails.push_back(field + "\r\n\r\n");
      expected.push_back(shown);
    }
  }
  // A TAB between an atom and a Japanese word stays white space outside the word.
  EXPECT_EQ(mails[0], "From: Taro =?ISO-2022-JP?B?GyRCOzNFRBsoQg==?= <taro@example.jp>\r\n\r\n");
  const auto parsed = headercheck::parseHeadersWithPython(mails);
  ASSERT_EQ(parsed.size(), mails.size());
  for (size_t i = 0; i < parsed.size(); ++i) {
    const auto* from = parsed[i].find("From");
    ASSERT_NE(from, nullptr) << mails[i];
    EXPECT_EQ(describe(from->addresses), describe(expected[i])) << mails[i];
    EXPECT_EQ(from->defects, "") << mails[i];
  }
}
