// The pieces that turn server bytes into values, without a socket: line
// framing, SMTP replies, POP3 status lines; and the small helpers beside them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/net/base64.h"
#include "platform/net/ehloname.h"
#include "platform/net/errors.h"
#include "platform/net/linebuffer.h"
#include "platform/net/reply.h"
#include "platform/net/secretmask.h"
#include "platform/net/timeouts.h"

namespace parvane::net {
namespace {

// Feeds one reply line by line and checks that the reader reports it complete at the last line and
// not before. The lines must therefore form exactly one reply.
Reply ReadAll(const std::vector<std::string>& lines) {
  ReplyReader reader;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const bool complete = reader.Add(lines[i]);
    EXPECT_EQ(complete, i + 1 == lines.size()) << "line " << i;
  }
  return reader.Take();
}

TEST(ReplyReader, ReadsSingleAndMultiLineReplies) {
  struct Case {
    std::vector<std::string> lines;
    int code;
    std::vector<std::string> texts;
  };
  // Three digits alone are a complete reply with an empty text. Otherwise the text starts after
  // the fourth character and keeps its trailing spaces. First() gives the first line whole, with
  // its code.
  const Case cases[] = {
      {{"250 OK"}, 250, {"OK"}},
      {{"250"}, 250, {""}},
      {{"354 "}, 354, {""}},
      {{"220-mail.example ESMTP", "220-second", "220 last"}, 220, {"mail.example ESMTP", "second", "last"}},
      {{"250-", "250 x"}, 250, {"", "x"}},
      {{"550 5.1.1 <a@b>: unknown  "}, 550, {"5.1.1 <a@b>: unknown  "}},
  };
  for (const Case& c : cases) {
    const Reply reply = ReadAll(c.lines);
    EXPECT_EQ(reply.Code(), c.code);
    EXPECT_EQ(reply.Lines(), c.texts);
    EXPECT_EQ(reply.First(), c.lines.front());
  }
}

TEST(ReplyReader, RefusesMalformedLines) {
  // After the three digits only a space, a hyphen or the end of the line will do, so a tab or an
  // underscore is refused. A reply may not change its code: "250-a" followed by "251 b" fails.
  const std::vector<std::vector<std::string>> cases = {
      {""}, {"25"}, {"2500 OK"}, {"25a OK"}, {"OK 250"}, {"250_OK"}, {" 250 OK"},
      {"+OK ready"}, {"250\tOK"}, {"250-a", "251 b"}, {"250-a", "garbage"},
  };
  for (const auto& lines : cases) {
    ReplyReader reader;
    // The whole loop stands inside the check because in the two-line cases the first line is well
    // formed and only the second is wrong.
    EXPECT_THROW(
        {
          for (const auto& line : lines) reader.Add(line);
        },
        EBadReply)
        << lines.back();
  }
}

TEST(ReplyReader, AcceptsAHundredLinesAndRefusesMore) {
  // 99 continuation lines and the final one make exactly 100, the most that is accepted.
  std::vector<std::string> lines(99, "250-x");
  lines.push_back("250 end");
  EXPECT_EQ(ReadAll(lines).Lines().size(), 100u);

  ReplyReader reader;
  for (int i = 0; i < 100; ++i) ASSERT_FALSE(reader.Add("250-x"));
  // The 101st line is refused even though it would have ended the reply.
  EXPECT_THROW(reader.Add("250 end"), EBadReply);
}

TEST(ReplyReader, StartsAfreshAfterEachReply) {
  ReplyReader reader;
  EXPECT_TRUE(reader.Add("220 hi"));
  // A complete reply has to be taken before the next line is added. The refused line does not
  // damage it: Take still returns the 220.
  EXPECT_THROW(reader.Add("250 more"), EBadReply);  // not taken yet
  EXPECT_EQ(reader.Take().Code(), 220);
  EXPECT_FALSE(reader.Add("250-a"));
  EXPECT_TRUE(reader.Add("250 b"));
  EXPECT_EQ(reader.Take().First(), "250-a");
}

TEST(Pop3Status, ParsesBothStatusesAndRefusesOthers) {
  struct Case {
    const char* line;
    bool ok;
    const char* text;
  };
  // Only one space after the status is dropped, so "+OK  two" gives " two". The status must be
  // followed by a space or the end of the line, which is why "+OKAY" is refused below.
  const Case good[] = {{"+OK", true, ""},         {"+OK ready", true, "ready"},
                       {"-ERR", false, ""},       {"-ERR [AUTH] no", false, "[AUTH] no"},
                       {"+OK  two", true, " two"}};
  for (const Case& c : good) {
    const Pop3Status status = Pop3Status::Parse(c.line);
    EXPECT_EQ(status.ok, c.ok) << c.line;
    EXPECT_EQ(status.text, c.text) << c.line;
    EXPECT_EQ(status.line, c.line);
  }
  for (const char* bad : {"", "OK", "+ok", "+OKAY", "-ERROR x", "250 OK", " +OK"}) {
    EXPECT_THROW(Pop3Status::Parse(bad), EBadReply) << bad;
  }
}

TEST(LineBuffer, SplitsAtLfAndDropsOneCrBeforeIt) {
  LineBuffer buffer;
  buffer.Append("a\r\nb\nc\rd\r\r\n\r\n");
  std::vector<std::string> got;
  while (auto line = buffer.TakeLine()) got.push_back(*line);
  // Only the CR directly before the LF belongs to the line end. In "c\rd\r\r\n" the last CR goes
  // and the two others stay, and the final "\r\n" gives an empty line.
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c\rd\r", ""}));
  buffer.Append("par");
  EXPECT_FALSE(buffer.TakeLine());
  buffer.Append("tial\r");
  EXPECT_FALSE(buffer.TakeLine());
  // Seven letters and the CR, which stays in the buffer until it is known whether an LF follows.
  EXPECT_EQ(buffer.Pending(), 8u);
  buffer.Append("\n");
  EXPECT_EQ(*buffer.TakeLine(), "partial");
}

TEST(LineBuffer, HoldsLinesUpTo4KiBAndRefusesLonger) {
  const std::string longest(kMaxLineLength, 'x');
  LineBuffer ok;
  // One byte over the limit, but no error yet: the CR may be part of the line end and is then not
  // counted.
  ok.Append(longest + "\r");
  EXPECT_FALSE(ok.TakeLine());
  ok.Append("\n");
  EXPECT_EQ(*ok.TakeLine(), longest);

  LineBuffer withEnd;
  // The same length as above, but the extra byte is text, so the line is really too long.
  withEnd.Append(longest + "y\n");
  EXPECT_THROW(withEnd.TakeLine(), EBadReply);

  // Refused before any LF arrives, so a server cannot make us buffer forever.
  LineBuffer endless;
  for (int i = 0; i < 5; ++i) endless.Append(std::string(1000, 'z'));
  EXPECT_THROW(endless.TakeLine(), EBadReply);
}

TEST(Base64, MatchesTheStandardVectors) {
  // The test vectors of the Base64 standard, plus bytes above 0x7F.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {std::string("\xff\xfe\x00\x80", 4), "//4AgA=="},        {"\x82\xa0\x82\xa2", "gqCCog=="},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Base64Encode(in), out) << out;
}

TEST(SecretMask, MasksEverySecretWhereverItAppears) {
  SecretMask mask;
  // An empty secret must be ignored, since an empty string matches at every position.
  mask.Add("");
  EXPECT_EQ(mask.Mask("nothing to hide"), "nothing to hide");
  mask.Add("pw");
  mask.Add("cHc=");
  mask.Add("pwpw2");
  // "pwpw2" must be replaced before the shorter "pw", or it would come out as "********2" and show
  // its last character. The final "pwpw" is two matches and gives eight stars.
  EXPECT_EQ(mask.Mask("535 pw cHc= pwpw2 pwpw"), "535 **** **** **** ********");
  // A reply holds its first line apart from the texts, so both have to be masked.
  const Reply masked = mask.Mask(Reply(535, {"bad pw", "x"}, "535-bad pw"));
  EXPECT_EQ(masked.First(), "535-bad ****");
  EXPECT_EQ(masked.Lines(), (std::vector<std::string>{"bad ****", "x"}));
  EXPECT_EQ(masked.Code(), 535);
}

TEST(NetTimeouts, DefaultsAndTheEnvironmentOverride) {
  const char* saved = std::getenv("PARVANE_NET_TIMEOUT");
  // Copied because the setenv calls below may invalidate the pointer from getenv. After them saved
  // serves only as a sign that the variable was set.
  const std::string keep = saved ? saved : "";
  struct Case {
    const char* value;  // nullptr: unset
    long long expectedMs;  // -1: the defaults
  };
  // Only a whole positive number of seconds is accepted. Zero, negative, empty or overflowing
  // values and trailing letters such as in "5s" leave the defaults in force.
  const Case cases[] = {{nullptr, -1}, {"2", 2000}, {"90", 90000}, {"0", -1},   {"-3", -1},
                        {"abc", -1},   {"5s", -1},  {"", -1},      {"99999999999", -1}};
  for (const Case& c : cases) {
    if (c.value) setenv("PARVANE_NET_TIMEOUT", c.value, 1); else unsetenv("PARVANE_NET_TIMEOUT");
    const NetTimeouts t = NetTimeouts::FromEnvironment();
    if (c.expectedMs < 0) {
      EXPECT_EQ(t.connect, std::chrono::seconds(60)) << (c.value ? c.value : "unset");
      EXPECT_EQ(t.command, std::chrono::minutes(5));
      EXPECT_EQ(t.data, std::chrono::minutes(2));
      EXPECT_EQ(t.dataEnd, std::chrono::minutes(10));
    } else {
      // One value replaces all four bounds: "2" gives 2000 ms for each.
      for (auto v : {t.connect, t.command, t.data, t.dataEnd}) EXPECT_EQ(v.count(), c.expectedMs) << c.value;
    }
  }
  // The environment belongs to the whole process, so the old state is put back for later tests,
  // and a variable that was unset is unset again.
  if (saved) setenv("PARVANE_NET_TIMEOUT", keep.c_str(), 1); else unsetenv("PARVANE_NET_TIMEOUT");
}

TEST(EhloName, DottedHostNameElseTheAddressLiteral) {
  // A name is used only if it has a dot, no empty label and nothing but letters, digits and
  // hyphens between the dots. The last case shows why: its line break would put RSET on the wire
  // as a second command.
  const std::pair<const char*, const char*> cases[] = {
      {"mail.example.com", "mail.example.com"}, {"a-b.c1", "a-b.c1"},
      {"vm", "[127.0.0.1]"},                     {"", "[127.0.0.1]"},
      {".example", "[127.0.0.1]"},               {"example.", "[127.0.0.1]"},
      {"a..b", "[127.0.0.1]"},                   {"a b.c", "[127.0.0.1]"},
      {"a_b.c", "[127.0.0.1]"},                  {"x.y\r\nRSET", "[127.0.0.1]"},
  };
  for (const auto& [host, expected] : cases) EXPECT_EQ(ChooseEhloName(host, "[127.0.0.1]"), expected) << host;
}

}  // namespace
}  // namespace parvane::net
