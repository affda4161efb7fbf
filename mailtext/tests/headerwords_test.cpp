#include "mailtext/headerwords.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "gmime_check.h"
#include "header_check.h"
#include "python_email.h"
#include "mailtext/addresslist.h"
#include "mailtext/base64.h"
#include "mailtext/headerfold.h"
#include "mailtext/pzconv.h"
#include "platform/text/cp932.h"
#include "platform/text/utf.h"

using namespace parvane::mailtext;
namespace text = parvane::text;

namespace {

std::string utf8(std::u16string_view s) { return text::utf16ToUtf8(s); }

const char* charsetName(HeaderCharset c) { return c == HeaderCharset::Utf8 ? "UTF-8" : "ISO-2022-JP"; }

// Our own byte rules for a header value: 7-bit, and every encoded word at most
// 75 characters and decodable on its own (an ISO-2022-JP word back in ASCII at
// its end, a UTF-8 word whole characters only).
void expectSoundWords(const std::string& value, const std::string& what) {
  for (unsigned char c : value) ASSERT_LT(c, 0x80) << what;
  static const std::regex word(R"(=\?([^?]+)\?B\?([A-Za-z0-9+/=]*)\?=)");
  for (auto it = std::sregex_iterator(value.begin(), value.end(), word); it != std::sregex_iterator(); ++it) {
    const std::string w = it->str();
    EXPECT_LE(w.size(), kMaxEncodedWordLength) << what << ": " << w;
    const std::string payload = DecodeBase64Text((*it)[2].str());
    if ((*it)[1] == "UTF-8") {
      EXPECT_EQ(text::utf16ToUtf8(text::utf8ToUtf16(payload)), payload) << what << ": " << w;
    } else {
      EXPECT_EQ((*it)[1], "ISO-2022-JP") << what;
      const size_t lastEscape = payload.rfind('\x1b');
      if (lastEscape != std::string::npos) {
        EXPECT_EQ(payload.substr(lastEscape, 3), "\x1b(B") << what << ": the word ends in two-byte mode: " << w;
      }
      for (unsigned char c : payload) EXPECT_LT(c, 0x80) << what << ": " << w;
    }
  }
}

// Python and GMime read each mail's Subject (a "Subject: " line, an empty
// line) as the expected text (what, decoded), without defects.
void expectSubjectsRead(const std::vector<std::string>& mails,
                        const std::vector<std::pair<std::string, std::string>>& expected) {
  const auto parsed = headercheck::parseHeadersWithPython(mails);
  ASSERT_EQ(parsed.size(), mails.size());
  for (size_t i = 0; i < parsed.size(); ++i) {
    const auto* subject = parsed[i].find("Subject");
    ASSERT_NE(subject, nullptr) << expected[i].first;
    EXPECT_EQ(subject->value, expected[i].second) << expected[i].first << "\n" << mails[i];
    EXPECT_EQ(subject->defects, "") << expected[i].first << "\n" << mails[i];
    EXPECT_EQ(parsed[i].defects, "") << expected[i].first;
    const std::string value = mails[i].substr(std::string_view("Subject: ").size(), mails[i].size() - 13);
    EXPECT_EQ(gmimecheck::decodeText(value), expected[i].second) << "GMime: " << expected[i].first << "\n" << mails[i];
  }
}

}  // namespace

// Whole values judged by Python and by GMime: what a reader decodes is the text we were
// given (half-width kana widened for ISO-2022-JP), whatever its length.
TEST(HeaderWords, UnstructuredValuesDecodeBackToTheirText) {
  const std::u16string longJapanese = [] {
    std::u16string s;
    for (int i = 0; i < 40; ++i) s += u"長い件名の試験です";
    return s;
  }();
  struct Case {
    std::u16string text;
    std::u16string isoDecoded;  // empty: the text itself
    bool encodeOnly = false;    // ASCII that only an encoding keeps literal
  } cases[] = {
      {u"会議のお知らせ", {}},
      {u"Re: 会議のお知らせ（第２回）", {}},
      {u"ﾊﾟｿｺﾝｶﾞｷﾞ ｳﾞ ﾞ", u"パソコンガギ ヴ ゛"},
      {u"表示ソフト 申請書 能力 予定", {}},
      {u"日本 語  二重の空白", {}},
      {u"mixed ASCII 日本語 words and more 日本語", {}},
      {u"A; B, \"quoted\" C:D <x@y> \\back", {}},
      {u"絵文字😀と①と髙と¥", {}},
      {longJapanese, {}},
      {u"Long mixed " + longJapanese + u" with ASCII tail words " + longJapanese, {}},
      {u"literal =?ISO-2022-JP?B?GyRCJCIbKEI=?= word", {}, true},
      {std::u16string(950, u'x') + u" tail", {}, true},
  };
  std::vector<std::string> mails;
  std::vector<std::pair<std::string, std::string>> expected;  // what, decoded
  for (const auto& c : cases) {
    for (HeaderCharset charset : {HeaderCharset::Iso2022Jp, HeaderCharset::Utf8}) {
      for (bool encode : {true, false}) {
        if (c.encodeOnly && !encode) continue;
        const std::string what = utf8(c.text).substr(0, 60) + " / " + charsetName(charset) + (encode ? "" : " / raw ASCII");
        const std::string value = EncodeUnstructured(c.text, charset, encode);
        expectSoundWords(value, what);
        const std::string field = FoldHeader("Subject", value);
        mails.push_back(field + "\r\n\r\n");
        const std::u16string& decoded = charset == HeaderCharset::Iso2022Jp && !c.isoDecoded.empty() ? c.isoDecoded : c.text;
        expected.emplace_back(what, utf8(decoded));
      }
    }
  }
  expectSubjectsRead(mails, expected);
}

// A run of non-ASCII words whose one encoded word fits keeps the bytes
// readers have always received for it: the run in a single word, the
// blanks between its words inside. ASCII words stand outside.
TEST(HeaderWords, ARunOfWordsThatFitsIsOneWord) {
  for (const std::u16string text : {u"会議のお知らせ", u"打合せ 15時", u"ｶﾞｲﾄﾞ表"}) {
    const std::string iso = EncodeUnstructured(text, HeaderCharset::Iso2022Jp, true);
    EXPECT_EQ(iso, TPzConv().EncodeMimeHeader(text::utf16ToCp932(text))) << utf8(text);
    EXPECT_EQ(EncodeWords(text, HeaderCharset::Iso2022Jp), std::vector<std::string>{iso});
    const std::string u = EncodeUnstructured(text, HeaderCharset::Utf8, true);
    EXPECT_EQ(u, "=?UTF-8?B?" + base64Encode(utf8(text)) + "?=") << utf8(text);
    EXPECT_EQ(EncodeUnstructured(u"Re: " + text, HeaderCharset::Utf8, true), "Re: " + u) << utf8(text);
    EXPECT_EQ(EncodeUnstructured(u"Re: " + text, HeaderCharset::Iso2022Jp, false), "Re: " + iso) << utf8(text);
  }
  // ASCII stays as it is either way, separators and blanks included.
  EXPECT_EQ(EncodeUnstructured(u"A; B,  C", HeaderCharset::Iso2022Jp, true), "A; B,  C");
  // Half-width kana alone is still not raw: ISO-2022-JP has none, so it is widened into a word.
  EXPECT_EQ(EncodeUnstructured(u"ｱ", HeaderCharset::Iso2022Jp, false), "=?ISO-2022-JP?B?" + base64Encode("\x1b$B%\"\x1b(B") + "?=");
}

// White space between words is no part of an encoded word: between a plain
// and an encoded word it stays outside as it is, TABs included; between two
// encoded words, which readers join without it, it goes inside with each TAB
// as a blank. No encoded word carries a control character, no line passes 76
// characters, and Python and GMime read each text back.
TEST(HeaderWords, WhiteSpaceBetweenWordsStaysWhiteSpace) {
  std::u16string longTabbed;
  for (int i = 0; i < 12; ++i) longTabbed += u"長い件名の試験\tword" + std::u16string(i % 3, u' ') + u"\t";
  longTabbed += u"終わり";
  struct Case {
    std::u16string text;
    std::u16string decoded;  // empty: the text itself
  } cases[] = {
      {u"Re: TEST\tテスト", {}},
      {u"テスト テスト", {}},
      {u"テスト\tテスト", u"テスト テスト"},
      {u"テスト\t \tテスト", u"テスト   テスト"},
      {u"A  テスト", {}},
      {u"A\tテスト\tB\t\tテスト  C", {}},
      {u"テスト  テスト\tA", {}},
      {u"  \tテスト A\t ", u"テスト A"},
      {u"①\t髙 A\t①", u"① 髙 A\t①"},
      {u"Re:\t\t" + std::u16string(50, u'長') + u"\t\t" + std::u16string(50, u'長'),
       u"Re:\t\t" + std::u16string(50, u'長') + u"  " + std::u16string(50, u'長')},
      {longTabbed, {}},
  };
  static const std::regex word(R"(=\?([^?]+)\?([BQ])\?([^?]*)\?=)");
  std::vector<std::string> mails;
  std::vector<std::pair<std::string, std::string>> expected;  // what, decoded
  for (const auto& c : cases) {
    for (HeaderCharset charset : {HeaderCharset::Iso2022Jp, HeaderCharset::Utf8}) {
      const std::string what = utf8(c.text).substr(0, 60) + " / " + charsetName(charset);
      const std::string field = FoldHeader("Subject", EncodeUnstructured(c.text, charset, true, FirstWordLength("Subject")));
      for (auto it = std::sregex_iterator(field.begin(), field.end(), word); it != std::sregex_iterator(); ++it) {
        if ((*it)[2] != "B") continue;
        for (unsigned char b : DecodeBase64Text((*it)[3].str()))
          EXPECT_TRUE(b >= 0x20 || b == 0x1b) << what << ": control character in " << it->str();
      }
      for (std::size_t start = 0, end; (end = field.find("\r\n", start)) != std::string::npos || start < field.size();
           start = end + 2) {
        if (end == std::string::npos) end = field.size();
        EXPECT_LE(end - start, kMaxEncodedWordLineLength) << what << "\n" << field;
      }
      mails.push_back(field + "\r\n\r\n");
      expected.emplace_back(what, utf8(c.decoded.empty() ? c.text : c.decoded));
    }
  }
  // A Subject folded before its Japanese word, as real mail brings it.
  EXPECT_EQ(mails[0], "Subject: Re: TEST\t=?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=\r\n\r\n");
  EXPECT_EQ(mails[1], "Subject: Re: TEST\t=?UTF-8?B?" + base64Encode(utf8(u"テスト")) + "?=\r\n\r\n");
  expectSubjectsRead(mails, expected);
}

// Splitting: words fill up to 75 characters, break only between characters
// and switch to UTF-8 only for characters ISO-2022-JP cannot carry.
TEST(HeaderWords, WordsSplitBetweenCharacters) {
  std::u16string text;
  for (int i = 0; i < 30; ++i) text += u"ｶﾞ😀①あA";
  for (HeaderCharset charset : {HeaderCharset::Iso2022Jp, HeaderCharset::Utf8}) {
    const std::vector<std::string> words = EncodeWords(text, charset);
    ASSERT_GT(words.size(), 5u);
    std::string joined;
    size_t longest = 0;
    for (const auto& w : words) {
      joined += (joined.empty() ? "" : " ") + w;
      longest = std::max(longest, w.size());
    }
    expectSoundWords(joined, charsetName(charset));
    if (charset == HeaderCharset::Utf8) {
      for (const auto& w : words) EXPECT_EQ(w.rfind("=?UTF-8?B?", 0), 0u);
    }
  }
  // Words are filled: 100 kana make the fewest words that can hold them.
  const std::u16string kana(100, u'あ');
  EXPECT_EQ(EncodeWords(kana, HeaderCharset::Utf8).size(), 7u);        // 15 characters of 3 bytes per word
  EXPECT_EQ(EncodeWords(kana, HeaderCharset::Iso2022Jp).size(), 6u);  // 18 pairs and 6 escape bytes per word
  EXPECT_TRUE(EncodeWords(u"", HeaderCharset::Utf8).empty());
}

// Any text at all (controls, line breaks, lone surrogates, kana marks, long
// runs without blanks) gives header fields that keep the byte rules: 7-bit,
// CR LF only as folds, lines of at most 998 octets, words of at most 75.
// PARVANE_HEADER_FUZZ_ROUNDS runs more rounds.
TEST(HeaderWords, RandomTextsKeepTheByteRules) {
  const char* env = std::getenv("PARVANE_HEADER_FUZZ_ROUNDS");
  const int rounds = env != nullptr ? std::atoi(env) : 300;
  const char16_t alphabet[] = {u'a', u'Z', u' ', u' ', u'\t', u'\r', u'\n', u'\x01', u'"', u'\\', u',', u';', u'<',
                               u'>', u'@', u'=', u'?', u'.', u'あ', u'表', u'ソ', u'ｶ', u'ﾞ', u'ﾟ', u'①', u'髙',
                               u'¥', 0xD83D, 0xDE00, 0xDC00, u'～'};
  unsigned seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  for (int round = 0; round < rounds; ++round) {
    std::u16string text;
    const unsigned length = next() % (round % 10 == 0 ? 1500 : 120);
    for (unsigned i = 0; i < length; ++i) text += alphabet[next() % std::size(alphabet)];
    const std::string what = "round " + std::to_string(round);
    for (HeaderCharset charset : {HeaderCharset::Iso2022Jp, HeaderCharset::Utf8}) {
      for (const std::string& value :
           {EncodeUnstructured(text, charset, true), EncodeUnstructured(text, charset, false), EncodePhrase(text, charset)}) {
        const std::string field = FoldHeader("Subject", value);
        expectSoundWords(field, what);
        size_t start = 0;
        for (size_t end; (end = field.find("\r\n", start)) != std::string::npos; start = end + 2) {
          EXPECT_LE(end - start, kMaxLineLength) << what;
          ASSERT_TRUE(end + 2 < field.size() && (field[end + 2] == ' ' || field[end + 2] == '\t')) << what;
        }
        EXPECT_LE(field.size() - start, kMaxLineLength) << what;
        for (unsigned char c : field) {
          if (c < 0x20 && c != '\r' && c != '\n' && c != '\t') ADD_FAILURE() << what << ": control byte";
        }
        std::string bare = field;
        for (size_t at; (at = bare.find("\r\n")) != std::string::npos;) bare.erase(at, 2);
        EXPECT_EQ(bare.find_first_of("\r\n"), std::string::npos) << what;
      }
    }
  }
}

// Some readers join adjacent B words of one charset into one Base64 stream and
// stop at the first "=" filling. So a word followed by another of its charset
// ends on a whole Base64 group, or the word after it is in Q encoding; both
// judges read the words back to the text.
TEST(HeaderWords, AdjacentWordsSurviveReadersThatJoinThem) {
  std::u16string emoji;
  for (int i = 0; i < 30; ++i) emoji += u"😀a";
  struct Case {
    const char* what;
    std::u16string text;
    HeaderCharset charset;
    bool needsQ;  // no character boundary ends on a whole group
  } cases[] = {
      {"UTF-8 kanji after one odd byte", u"資料送付 " + std::u16string(60, u'長'), HeaderCharset::Utf8, true},
      {"ISO-2022-JP kanji after one odd byte", u"資料送付 " + std::u16string(60, u'長'), HeaderCharset::Iso2022Jp, false},
      {"two-byte UTF-8", std::u16string(80, u'é'), HeaderCharset::Utf8, false},
      {"four-byte UTF-8 with ASCII", emoji, HeaderCharset::Utf8, false},
      {"ISO-2022-JP with UTF-8 runs", u"丸数字①と\U00020BB7野家" + std::u16string(30, u'表'), HeaderCharset::Iso2022Jp, false},
  };
  std::vector<std::string> mails;
  for (const auto& c : cases) {
    const std::vector<std::string> words = EncodeWords(c.text, c.charset);
    ASSERT_GT(words.size(), 1u) << c.what;
    bool anyQ = false;
    for (size_t i = 0; i < words.size(); ++i) {
      EXPECT_LE(words[i].size(), kMaxEncodedWordLength) << c.what << ": " << words[i];
      const bool q = words[i].find("?Q?") != std::string::npos;
      anyQ = anyQ || q;
      if (i + 1 == words.size() || q) continue;
      const bool nextB = words[i + 1].find("?B?") != std::string::npos;
      const bool sameCharset = words[i].substr(0, words[i].find('?', 2)) == words[i + 1].substr(0, words[i + 1].find('?', 2));
      if (nextB && sameCharset) {
        EXPECT_NE(words[i][words[i].size() - 3], '=') << c.what << ": " << words[i];
      }
    }
    EXPECT_EQ(anyQ, c.needsQ) << c.what;
    std::string value;
    for (const auto& w : words) value += (value.empty() ? "" : " ") + w;
    EXPECT_EQ(gmimecheck::decodeText(value), utf8(c.text)) << "GMime: " << c.what << "\n" << value;
    mails.push_back(FoldHeader("Subject", value) + "\r\n\r\n");
  }
  const auto parsed = headercheck::parseHeadersWithPython(mails);
  ASSERT_EQ(parsed.size(), mails.size());
  for (size_t i = 0; i < parsed.size(); ++i) {
    const auto* subject = parsed[i].find("Subject");
    ASSERT_NE(subject, nullptr) << cases[i].what;
    EXPECT_EQ(subject->value, utf8(cases[i].text)) << cases[i].what << "\n" << mails[i];
    EXPECT_EQ(subject->defects, "") << cases[i].what;
  }
}

// RFC 2047: a line that holds an encoded word has at most 76 characters. The
// first word shares its line with the field name, so it is shortened by what
// stands before it (the field stays "Name: word" for readers that look for
// "Name: "); the words of a quoted name= parameter leave room for its quotes.
// Every shape is read back to its text by Python's email package.
TEST(HeaderWords, LinesWithEncodedWordsKeepTo76Characters) {
  const std::u16string sixteenKanji = u"週次報告書の提出期限変更に関する件";
  std::u16string path = u"C:\\Program Files\\転送プログラム\\パルヴァーネ\\設定フォルダ\\";
  std::u16string longName;
  for (int i = 0; i < 12; ++i) longName += u"添付資料";
  const std::u16string texts[] = {sixteenKanji, path, longName + u".pdf", u"Re: " + longName, u"絵文字😀と①と髙" + longName};
  const char* const fields[] = {"Subject", "To", "X-Parvane-Path", "X-Parvane-DatabaseFileName", "Resent-From"};

  auto expectShortLines = [](const std::string& field, const std::string& what) {
    std::size_t start = 0;
    for (std::size_t end = 0; start <= field.size(); start = end + 2) {
      end = field.find("\r\n", start);
      if (end == std::string::npos) end = field.size();
      const std::string_view line = std::string_view(field).substr(start, end - start);
      if (line.find("=?") != std::string_view::npos) {
        EXPECT_LE(line.size(), kMaxEncodedWordLineLength) << what << "\n" << field;
      }
    }
  };

  std::vector<std::string> mails;
  std::vector<std::pair<std::string, std::u16string>> expected;  // what, text
  for (const std::u16string& text : texts) {
    for (HeaderCharset charset : {HeaderCharset::Iso2022Jp, HeaderCharset::Utf8}) {
      for (const char* name : fields) {
        const std::string what = std::string(name) + " / " + charsetName(charset) + " / " + utf8(text).substr(0, 30);
        const bool address = std::string_view(name) == "To" || std::string_view(name) == "Resent-From";
        const std::vector<Address> list{Mailbox{text, "taro@example.com"}, Group{text, {}}};
        const std::string field =
            address ? FoldHeader(name, WriteAddressList(list, charset, EmptyAddressList::Nothing, AddressLayout::Joined,
                                                        FirstWordLength(name)))
                    : FoldHeader(name, EncodeUnstructured(text, charset, true, FirstWordLength(name)));
        expectShortLines(field, what);
        const std::string head = std::string(name) + ": ";
        EXPECT_TRUE(field.starts_with(head) && field.size() > head.size() && field[head.size()] != '\r')
            << "the first word stays on the name's line: " << field;
        mails.push_back(field + "\r\n\r\n");
        expected.emplace_back(what, text);
      }
    }
  }
  const auto parsed = headercheck::parseHeadersWithPython(mails);
  ASSERT_EQ(parsed.size(), mails.size());
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    ASSERT_EQ(parsed[i].headers.size(), 1u) << expected[i].first;
    const auto& header = parsed[i].headers.front();
    EXPECT_EQ(header.defects, "") << expected[i].first << "\n" << mails[i];
    if (header.addresses.empty()) {
      EXPECT_EQ(header.value, utf8(expected[i].second)) << expected[i].first << "\n" << mails[i];
      continue;
    }
    // Python keeps the blank between adjacent encoded words of a phrase, which
    // RFC 2047 readers drop: compared without blanks here, exactly by GMime.
    auto withoutBlanks = [](std::u16string s) {
      std::erase(s, u' ');
      return s;
    };
    ASSERT_EQ(header.addresses.size(), 2u) << expected[i].first << "\n" << mails[i];
    EXPECT_EQ(withoutBlanks(std::get<Mailbox>(header.addresses[0]).displayName), withoutBlanks(expected[i].second))
        << expected[i].first;
    EXPECT_EQ(withoutBlanks(std::get<Group>(header.addresses[1]).name), withoutBlanks(expected[i].second))
        << expected[i].first;
    const std::string& mail = mails[i];
    const std::vector<Address> gmime = gmimecheck::parseAddressList(mail.substr(mail.find(':') + 1));
    ASSERT_EQ(gmime.size(), 2u) << "GMime: " << expected[i].first;
    EXPECT_EQ(std::get<Mailbox>(gmime[0]).displayName, expected[i].second) << "GMime: " << expected[i].first;
    EXPECT_EQ(std::get<Group>(gmime[1]).name, expected[i].second) << "GMime: " << expected[i].first;
  }

  // The legacy name= of a file part, in a part of its own as readers see it.
  std::vector<std::string> parts;
  for (const std::u16string& text : texts) {
    for (HeaderCharset charset : {HeaderCharset::Iso2022Jp, HeaderCharset::Utf8}) {
      std::string field = "Content-Type: application/vnd.openxmlformats-officedocument.wordprocessingml.document;";
      for (const std::string& line : QuotedWordsParameter("name", text, charset)) field += "\r\n" + line;
      expectShortLines(field, "name= " + utf8(text));
      parts.push_back("MIME-Version: 1.0\r\n" + field + "\r\nContent-Transfer-Encoding: base64\r\n\r\nQUJD\r\n");
    }
  }
  const auto read = pycheck::parseAllWithPython(parts);
  for (std::size_t i = 0; i < read.size(); ++i) {
    ASSERT_EQ(read[i].parts.size(), 1u);
    EXPECT_EQ(read[i].parts[0].fileName, utf8(texts[i / 2])) << parts[i];
    EXPECT_EQ(read[i].parts[0].payload, "ABC");
  }
}
