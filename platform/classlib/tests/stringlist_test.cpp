/*
 * Checks quoting, locale comparison and string lists on CP932 text, in which the second byte of a
 * character can equal an ASCII backslash. Tables of input and expected output drive the pure
 * conversions, while the list tests build a list through its public calls and compare its lines
 * after the steps that matter. Japanese literals are written as UTF-16 and passed through cp932,
 * so expected values are the very bytes a list holds.
 */
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/classlib/ansistr.h"
#include "platform/classlib/exception.h"
#include "platform/classlib/stream.h"
#include "platform/classlib/stringlist.h"
#include "platform/os/tempfiles.h"
#include "platform/text/cp932.h"

using namespace parvane::classlib;
using parvane::text::cp932;

namespace {

// Copies the lines out so that a whole list can be compared, and printed on failure, in one
// expectation. Attached objects are not part of the copy.
std::vector<std::string> lines(const TStrings& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

using Lines = std::vector<std::string>;

TEST(AnsiStr, QuoteAndExtract) {
  EXPECT_EQ(AnsiQuotedStr("it's", '\''), "'it''s'");
  EXPECT_EQ(AnsiQuotedStr("", '"'), "\"\"");
  // 0x83 0x5C is one character whose trail byte is a backslash.
  EXPECT_EQ(AnsiQuotedStr("\x83\\", '\\'), "\\\x83\\\\");

  // text is the unquoted result, and rest is what the call must leave in the view it was given.
  struct Case {
    std::string in;
    std::string text;
    std::string rest;
  };
  const Case cases[] = {
      {"\"abc\",x", "abc", ",x"},
      {"\"a\"\"b\"", "a\"b", ""},
      {"\"\"", "", ""},
      {"\"\"\"\"", "\"", ""},
      {"\"abc", "abc", ""},  // no closing quote: the rest is kept whole
      {"abc", "", "abc"},    // not quoted: nothing taken
  };
  for (const Case& c : cases) {
    // The call advances this view past what it consumed, so each case gets its own and c.in stays
    // whole for the failure message.
    std::string_view src = c.in;
    EXPECT_EQ(AnsiExtractQuotedStr(src, '"'), c.text) << c.in;
    EXPECT_EQ(src, c.rest) << c.in;
  }
  // The bytes are 5C, 83 5C, 5C 5C, 5C, 78: opening quote, one character, a doubled quote, closing
  // quote, x. A scan by single bytes would pair 5C 5C twice, miss the closing quote and swallow
  // the x.
  std::string_view sjis = "\\\x83\\\\\\\\x";  // \ ソ(83 5C) \\ \ x
  EXPECT_EQ(AnsiExtractQuotedStr(sjis, '\\'), "\x83\\\\");
  EXPECT_EQ(sjis, "x");
}

TEST(AnsiStr, LocaleComparisonAndCase) {
  EXPECT_EQ(AnsiCompareText("Abc", "aBC"), 0);
  EXPECT_NE(AnsiCompareStr("Abc", "aBC"), 0);
  EXPECT_EQ(AnsiCompareText(cp932(u"ＡＢＣ"), cp932(u"ａｂｃ")), 0);  // full-width letters fold too
  EXPECT_LT(AnsiCompareText("a", "B"), 0);                                // not byte order
  EXPECT_LT(AnsiCompareText(cp932(u"あ"), cp932(u"い")), 0);
  // Half-width and full-width letters change case, while 表 and ソ, which have none, must keep both
  // their bytes.
  EXPECT_EQ(AnsiUpperCase(cp932(u"abcａ表ソ")), cp932(u"ABCＡ表ソ"));
  EXPECT_EQ(AnsiLowerCase(cp932(u"ABCΩＺ")), cp932(u"abcωｚ"));
}

TEST(StringList, TextSplitsAndJoins) {
  struct Case {
    std::string text;
    Lines expected;
  };
  // CR LF counts as one break and a lone CR or LF as one each, so LF CR makes two and leaves an
  // empty line between a and b. A break at the very end closes a line without opening another, and
  // a NUL ends the text.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\rc", {"a", "b", "c"}},
      {"a\n\rb", {"a", "", "b"}},
      {"\r\n", {""}},
      {"a\r\n\r\n", {"a", ""}},
      {std::string("a\0b", 3), {"a"}},
      {cp932(u"表示\r\nソ"), {cp932(u"表示"), cp932(u"ソ")}},
  };
  for (const Case& c : cases) {
    TStringList list;
    list.SetText(c.text);
    EXPECT_EQ(lines(list), c.expected) << c.text;
  }
  TStringList list;
  EXPECT_EQ(list.Text(), "");
  list.Add("x");
  list.Add("");
  // Every line is written with its own CR LF, the last one too. Without that, a trailing empty
  // line would be lost on reading back.
  EXPECT_EQ(list.Text(), "x\r\n\r\n");
}

TEST(StringList, CommaTextBothWays) {
  struct Case {
    Lines items;
    std::string text;
  };
  // A single empty item has to be written as two quotes, because empty text already stands for a
  // list with no items. Between other items an empty one needs no quotes, as the commas show it.
  const Case written[] = {
      {{}, ""},
      {{""}, "\"\""},
      {{"a", "b"}, "a,b"},
      {{"a", "", "b"}, "a,,b"},
      {{"b c", "d\"e", "f,g", cp932(u"日本")}, "\"b c\",\"d\"\"e\",\"f,g\"," + cp932(u"日本")},
  };
  for (const Case& c : written) {
    TStringList list;
    for (const auto& s : c.items) list.Add(s);
    EXPECT_EQ(list.CommaText(), c.text);
    TStringList back;
    back.SetCommaText(c.text);
    EXPECT_EQ(lines(back), c.items) << c.text;
  }
  // Checked in the reading direction only, since several spellings give the same items: "x"y with
  // its quotes reads as x and y, which would be written x,y.
  const Case read[] = {
      {{"a", "b", "c,d", ""}, "a, b ,\"c,d\" ,"},
      {{"a", "b"}, "  a b"},   // spaces outside quotes separate items
      {{"a", ""}, "a,"},       // a final delimiter adds an empty item
      {{"abc"}, "\"abc"},      // an unclosed quote takes the rest
      {{"x", "y"}, "\"x\"y"},  // text after a closing quote starts a new item
  };
  for (const Case& c : read) {
    TStringList list;
    list.SetCommaText(c.text);
    EXPECT_EQ(lines(list), c.items) << c.text;
  }
}

TEST(StringList, DelimitedTextIsDoubleByteAware) {
  TStringList list;
  list.SetDelimiter('\\');
  list.SetQuoteChar('\'');
  // The bytes are 83 5C 5C 78. The first 5C belongs to ソ and only the second is the delimiter.
  list.SetDelimitedText(cp932(u"ソ") + "\\x");  // ソ is 83 5C
  EXPECT_EQ(lines(list), (Lines{cp932(u"ソ"), "x"}));
  list.Add("a\\b");
  // Only a\b holds the delimiter as a character of its own, so it alone is quoted; the 5C inside ソ
  // does not count.
  EXPECT_EQ(list.DelimitedText(), cp932(u"ソ") + "\\x\\'a\\b'");
  // CommaText keeps to the comma whatever delimiter is set, so a\b needs no quotes here.
  EXPECT_EQ(list.CommaText(), cp932(u"ソ") + ",x,a\\b");
}

TEST(StringList, NamesAndValues) {
  TStringList list;
  // The name ends at the first equals sign, so k has the value a=b. A line without the sign has no
  // name: IndexOfName cannot find it and Names gives empty text for it.
  list.SetText("Host=mail.example\r\nPort=25\r\nnovalue\r\n" + cp932(u"ＡＢＣ=全角") + "\r\nk=a=b\r\n");
  EXPECT_EQ(list.Values("HOST"), "mail.example");
  EXPECT_EQ(list.Values(cp932(u"ａｂｃ")), cp932(u"全角"));
  EXPECT_EQ(list.Values("k"), "a=b");
  EXPECT_EQ(list.Values("novalue"), "");
  EXPECT_EQ(list.IndexOfName("port"), 1);
  EXPECT_EQ(list.IndexOfName("novalue"), -1);
  EXPECT_EQ(list.Names(0), "Host");
  EXPECT_EQ(list.Names(2), "");

  list.SetValue("port", "587");  // replaced in place, with the caller's spelling
  EXPECT_EQ(list[1], "port=587");
  list.SetValue("Host", "");  // an empty value deletes
  EXPECT_EQ(list.IndexOfName("host"), -1);
  list.SetValue("New", "1");
  EXPECT_EQ(list[list.Count() - 1], "New=1");

  TStringList sorted;
  sorted.SetSorted(true);
  sorted.Add("b=2");
  sorted.SetValue("a", "1");  // a new line goes in order
  EXPECT_EQ(lines(sorted), (Lines{"a=1", "b=2"}));
  // The name b exists, so this would overwrite a line in place, which a sorted list does not
  // allow. The list must be unchanged afterwards.
  EXPECT_THROW(sorted.SetValue("b", "3"), EStringListError);  // replacing is refused
  EXPECT_EQ(lines(sorted), (Lines{"a=1", "b=2"}));
}

TEST(StringList, SortedAddAndDuplicates) {
  TStringList list;
  list.Add("b");
  list.Add(cp932(u"い"));
  list.Add("C");
  list.Add(cp932(u"あ"));
  list.Add("a");
  // Turning sorting on reorders the lines already present: letters without regard to case, then
  // kana.
  list.SetSorted(true);
  EXPECT_EQ(lines(list), (Lines{"a", "b", "C", cp932(u"あ"), cp932(u"い")}));

  EXPECT_EQ(list.Add("B"), 1);  // dupIgnore: the index of the line present
  EXPECT_EQ(list.Count(), 5);
  EXPECT_EQ(list.IndexOf("c"), 2);
  EXPECT_EQ(list.IndexOf("zz"), -1);
  int index = -1;
  EXPECT_FALSE(list.Find("bb", index));
  // After a failed search the index is where the line would be inserted: bb belongs after b at 1
  // and before C at 2.
  EXPECT_EQ(index, 2);

  list.SetDuplicates(dupError);
  try {
    list.Add("A");
    FAIL() << "no exception";
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.message(), cp932(u"文字列リストは重複を許しません"));
  }
  EXPECT_EQ(list.Count(), 5);

  list.SetDuplicates(dupAccept);
  list.Add("b");
  list.Add("B");
  EXPECT_TRUE(list.Find("b", index));
  EXPECT_EQ(index, 1);  // the first of equal lines
  EXPECT_EQ(list.Count(), 7);

  // Insert and Put let the caller choose a position, which could break the order that Find depends
  // on, so both are refused while the list is sorted.
  try {
    list.Insert(0, "x");
    FAIL() << "no exception";
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.message(), cp932(u"ソートされる文字列リストに対しては許されない動作です"));
  }
  EXPECT_THROW(list.Put(0, "x"), EStringListError);
}

TEST(StringList, CaseSensitiveChangeReordersSortedList) {
  TStringList list;
  list.SetSorted(true);
  list.SetDuplicates(dupAccept);
  for (const char* s : {"b", "B", "a", "A"}) list.Add(s);
  // Lines that were equal until now become distinct, so the list has to be put in the new order or
  // Find could miss some. The loop checks that each exact spelling is found, not which order they
  // take.
  list.SetCaseSensitive(true);
  for (const char* s : {"a", "A", "b", "B"}) {
    int index = -1;
    EXPECT_TRUE(list.Find(s, index)) << s;
    EXPECT_EQ(list[index], s);
  }
  EXPECT_EQ(list.IndexOf("c"), -1);
}

TEST(StringList, IndexErrorsLeaveTheListAsItWas) {
  TStringList list;
  list.Add("a");
  const auto expectIndexError = [](auto action, int index) {
    try {
      action();
      ADD_FAILURE() << "no exception";
    } catch (const EStringListError& e) {
      EXPECT_EQ(e.message(), cp932(u"リストのインデックスが範囲を超えています (") + std::to_string(index) + ")");
    }
  };
  expectIndexError([&] { (void)list.Get(1); }, 1);
  expectIndexError([&] { list.Delete(-1); }, -1);
  expectIndexError([&] { list.Insert(2, "x"); }, 2);
  // Index 0 is valid, so the message must name the second argument.
  expectIndexError([&] { list.Exchange(0, 5); }, 5);
  expectIndexError([&] { list.PutObject(3, nullptr); }, 3);
  EXPECT_EQ(lines(list), (Lines{"a"}));
  list.Insert(1, "b");  // Count itself is a valid insert position
  EXPECT_EQ(lines(list), (Lines{"a", "b"}));
}

TEST(StringList, ObjectsTravelWithTheirLines) {
  // Declared ahead of the lists that point to them, so both objects outlive the lists.
  TObject one, two;
  TStringList list;
  list.AddObject("one", &one);
  list.Add("none");
  list.AddObject("two", &two);
  EXPECT_EQ(list.IndexOfObject(&two), 2);
  list.Move(2, 0);
  EXPECT_EQ(lines(list), (Lines{"two", "one", "none"}));
  EXPECT_EQ(list.Objects(0), &two);
  list.Exchange(0, 1);
  EXPECT_EQ(list.Objects(0), &one);
  // Sorting gives none, one, two, and each object has to move with its line.
  list.SetSorted(true);
  EXPECT_EQ(list.Objects(list.IndexOf("two")), &two);

  TStringList copy;
  copy.Add("old");
  copy.Assign(list);
  EXPECT_TRUE(copy.Equals(list));
  EXPECT_EQ(copy.Objects(copy.IndexOf("one")), &one);
  // Adding a list to itself must stop at the three lines it began with. A loop that rechecked the
  // growing count would not end.
  copy.AddStrings(copy);
  EXPECT_EQ(copy.Count(), 6);
}

TEST(StringList, ChangeEventsOncePerChangeAndPerBlock) {
  TStringList list;
  std::string log;
  list.OnChanging = [&](TObject* sender) {
    EXPECT_EQ(sender, &list);
    log += '<';
  };
  list.OnChange = [&](TObject*) { log += '>'; };
  list.Add("a");
  EXPECT_EQ(log, "<>");
  log.clear();
  // Updates nest: the first change notice comes with the outer block and the closing one only when
  // the last EndUpdate is reached.
  list.BeginUpdate();
  list.Add("b");
  list.BeginUpdate();
  list.Delete(0);
  list.EndUpdate();
  list.Add("c");
  EXPECT_EQ(log, "<");
  list.EndUpdate();
  EXPECT_EQ(log, "<>");
  log.clear();
  // All the lines are replaced, yet listeners get a single pair of events.
  list.SetText("x\r\ny");
  EXPECT_EQ(log, "<>");
}

TEST(StringList, FilesHoldCp932Bytes) {
  const std::string folder = parvane::os::createTempFolder("PV~");
  const std::string path = folder + "/list.txt";
  TStringList list;
  list.Add(cp932(u"宛先=山田"));
  list.Add("to@example.jp");
  list.SaveToFile(path);
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str(), cp932(u"宛先=山田") + "\r\nto@example.jp\r\n");

  {
    // The block closes the file before it is read back. Bare LF breaks and a last line without any
    // break must load as well.
    TFileStream f(path, fmCreate);
    f.WriteBuffer(std::string_view("skip\nfirst\nsecond"));
  }
  TStringList back;
  back.Add("old");
  back.LoadFromFile(path);
  EXPECT_EQ(lines(back), (Lines{"skip", "first", "second"}));

  TFileStream f(path, fmOpenRead);
  // Offset 5 is just past "skip" and its line feed.
  f.SetPosition(5);  // a stream is read from its position
  back.LoadFromStream(f);
  EXPECT_EQ(lines(back), (Lines{"first", "second"}));
  EXPECT_THROW(back.LoadFromFile(folder + "/missing.txt"), EFOpenError);
  std::filesystem::remove_all(folder);
}

}  // namespace
