/*
 * Fixes the behaviour of the wide string list in memory: splitting and joining text, lines with
 * their objects, sorting and searching, change notices, growth, and exchange with ANSI lists. A
 * typical test builds a small list, applies operations and compares the lines taken out by lines()
 * or the message caught by listError(). Messages are compared in full, so their wording and the
 * order in which a call makes its checks are part of what callers may rely on. The last tests work
 * on the list through its ANSI view and look at the wide lines behind it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/classlib/exception.h"
#include "platform/classlib/stream.h"
#include "platform/classlib/stringlist.h"
#include "platform/text/cp932.h"
#include "widestr/unistrings.h"

using namespace parvane;
using namespace parvane::widestr;

namespace {

std::vector<std::u16string> lines(const TWideStrings& list) {
  std::vector<std::u16string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.Get(i));
  return out;
}

void fill(TUniStringList& list, std::initializer_list<const char16_t*> texts) {
  for (const char16_t* t : texts) list.Add(t);
}

// The message of the string-list error the call raises.
template <typename F>
std::u16string listError(F call) {
  // Other exception types pass through and fail the test, so a result is either the list's own
  // message or the marker below.
  try {
    call();
  } catch (const classlib::EStringListError& e) {
    return e.wideMessage();
  }
  return u"(no error)";
}

// Digits and the minus sign are ASCII, so widening them character by character gives the right
// UTF-16; -1 becomes "(-1)".
std::u16string indexError(int index) {
  const std::string digits = std::to_string(index);
  return u"リストのインデックスが範囲を超えています (" + std::u16string(digits.begin(), digits.end()) + u")";
}

// Compared by address alone. The instances live on the stack, so a list must not delete the
// objects it holds.
class Thing : public classlib::TObject {};

}  // namespace

TEST(TextSetting, SplitsAtEveryKindOfBreak) {
  using L = std::vector<std::u16string>;
  // A break is CR LF, a lone CR or a lone LF, each taking a directly following U+2028 with it, or
  // U+2028 by itself. LF CR is therefore two breaks with an empty line between them. A break ends
  // the line before it, so nothing is added after the last one.
  struct Case {
    const char* what;
    std::u16string text;
    L expected;
  } cases[] = {
      {"empty", u"", L{}},
      {"CR CR", u"a\r\rb", L{u"a", u"", u"b"}},
      {"LF CR ends two lines", u"a\n\rb", L{u"a", u"", u"b"}},
      {"CR LF", u"a\r\nb", L{u"a", u"b"}},
      {"LF", u"a\nb", L{u"a", u"b"}},
      {"line separator", u"a\u2028b", L{u"a", u"b"}},
      {"CR LF then line separator ends one", u"a\r\n\u2028b", L{u"a", u"b"}},
      {"CR then line separator ends one", u"a\r\u2028b", L{u"a", u"b"}},
      {"LF then line separator ends one", u"a\n\u2028b", L{u"a", u"b"}},
      {"two line separators", u"a\u2028\u2028b", L{u"a", u"", u"b"}},
      {"NUL ends the text", std::u16string(u"a\0b\r\nc", 6), L{u"a"}},
      {"NUL first", std::u16string(u"\0a", 2), L{}},
      {"break at the end adds no line", u"a\r\n", L{u"a"}},
      {"two breaks at the end", u"a\r\n\r\n", L{u"a", u""}},
      {"a break alone", u"\r\n", L{u""}},
      {"paragraph separator is text", u"a\u2029b", L{u"a\u2029b"}},
      {"Japanese", u"日本\r\n語", L{u"日本", u"語"}},
  };
  for (const auto& c : cases) {
    TUniStringList list;
    // Shows that setting text replaces the lines, also when the new text has none.
    list.Add(u"old");
    list.SetTextStr(c.text);
    EXPECT_EQ(lines(list), c.expected) << c.what;
  }
  TUniStringList list;
  list.SetText(u"x\ry");
  EXPECT_EQ(lines(list), (L{u"x", u"y"}));
  // A null pointer counts as empty text and empties the list.
  list.SetText(nullptr);
  EXPECT_EQ(list.Count(), 0);
}

TEST(TextSetting, JoiningEndsEveryLineWithCrLf) {
  TUniStringList list;
  EXPECT_EQ(list.Text(), u"");
  fill(list, {u"a", u"", u"b"});
  // The empty line contributes just its CR LF, and the last line gets one too, so splitting this
  // text again gives the same three lines.
  EXPECT_EQ(list.Text(), u"a\r\n\r\nb\r\n");
  EXPECT_EQ(list.GetText(), list.Text());
}

TEST(UniStringList, LinesAndObjects) {
  TUniStringList list;
  Thing one, two;
  EXPECT_EQ(list.Add(u"b"), 0);
  EXPECT_EQ(list.AddObject(u"c", &two), 1);
  // Inserting at 0 shifts the others up, which takes "c" and its object from index 1 to 2.
  list.InsertObject(0, u"a", &one);
  list.Insert(list.Count(), u"d");  // Insert(Count) appends
  EXPECT_EQ(lines(list), (std::vector<std::u16string>{u"a", u"b", u"c", u"d"}));
  EXPECT_EQ(list.GetObject(0), &one);
  EXPECT_EQ(list.IndexOfObject(&two), 2);
  list.Put(0, u"A");
  EXPECT_EQ(list.GetObject(0), &one);  // Put keeps the object
  // Text and object travel together: "c" arrives at 0 with its object.
  list.Exchange(0, 2);
  EXPECT_EQ(list.Get(0), u"c");
  EXPECT_EQ(list.GetObject(0), &two);
  // The new index counts in the list after the line is taken out, so 3 puts "c" last of four.
  list.Move(0, 3);
  EXPECT_EQ(lines(list), (std::vector<std::u16string>{u"b", u"A", u"d", u"c"}));
  EXPECT_EQ(list.GetObject(3), &two);
  list.Delete(1);
  EXPECT_EQ(lines(list), (std::vector<std::u16string>{u"b", u"d", u"c"}));
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  // Clear gives back the storage too, not just the lines.
  EXPECT_EQ(list.GetCapacity(), 0);
}

TEST(UniStringList, LookUpsIgnoreCaseAndEqualsDoesNot) {
  TUniStringList list;
  fill(list, {u"abc", u"Ｘｙｚ", u"key=1", u"KEY=2", u"noequals"});
  EXPECT_EQ(list.IndexOf(u"ABC"), 0);
  // Case is ignored for full-width letters as well as for ASCII.
  EXPECT_EQ(list.IndexOf(u"ｘＹＺ"), 1);
  // A whole line has to match; "ab" is just the beginning of "abc".
  EXPECT_EQ(list.IndexOf(u"ab"), -1);
  // Both "key=1" and "KEY=2" match, and the first one wins.
  EXPECT_EQ(list.IndexOfName(u"Key"), 2);
  // A line without the separator has no name, even if its text equals the one searched.
  EXPECT_EQ(list.IndexOfName(u"noequals"), -1);

  TUniStringList a, b;
  a.Add(u"abc");
  b.Add(u"ABC");
  EXPECT_FALSE(a.Equals(b));
  b.Put(0, u"abc");
  EXPECT_TRUE(a.Equals(b));
  // One more line makes the lists differ, even when it is empty.
  b.Add(u"");
  EXPECT_FALSE(a.Equals(b));
}

TEST(UniStringList, Values) {
  TUniStringList list;
  fill(list, {u"key=1", u"KEY=2"});
  EXPECT_EQ(list.GetValue(u"KEY"), u"1");
  // The first matching line is rewritten whole, so the name takes the caller's spelling: "key=1"
  // becomes "Key=3", while the second match stays.
  list.SetValue(u"Key", u"3");
  EXPECT_EQ(lines(list), (std::vector<std::u16string>{u"Key=3", u"KEY=2"}));
  // An empty value deletes the line instead of leaving "Key=".
  list.SetValue(u"Key", u"");
  EXPECT_EQ(lines(list), (std::vector<std::u16string>{u"KEY=2"}));
  // An unknown name is appended. The first separator ends the name, so the value may contain
  // further ones and reads back as "a=b".
  list.SetValue(u"New", u"a=b");
  EXPECT_EQ(list.Get(1), u"New=a=b");
  EXPECT_EQ(list.GetValue(u"new"), u"a=b");
  EXPECT_EQ(list.GetValue(u"missing"), u"");
  list.SetValue(u"missing", u"");  // deleting what is not there changes nothing
  EXPECT_EQ(list.Count(), 2);
}

TEST(UniStringList, IndexErrorsNameTheIndexAndChangeNothing) {
  TUniStringList list;
  EXPECT_EQ(listError([&] { list.Delete(0); }), u"リストのインデックスが範囲を超えています (0)");
  fill(list, {u"a", u"b"});
  // Compared after every failing call to show that the checks come before any change.
  const std::u16string text = list.Text();
  // With two lines the valid indexes are 0 and 1. Inserting also accepts 2, the end, so its first
  // bad index is 3, while moving to 2 already fails.
  struct Case {
    const char* what;
    std::function<void()> call;
    int index;
  } cases[] = {
      {"Get(Count)", [&] { list.Get(2); }, 2},
      {"Get(-1)", [&] { list.Get(-1); }, -1},
      {"GetObject", [&] { list.GetObject(5); }, 5},
      {"Put", [&] { list.Put(2, u"x"); }, 2},
      {"PutObject", [&] { list.PutObject(3, nullptr); }, 3},
      {"Delete", [&] { list.Delete(2); }, 2},
      {"Insert past Count", [&] { list.Insert(3, u"x"); }, 3},
      {"InsertObject below 0", [&] { list.InsertObject(-1, u"x", nullptr); }, -1},
      {"Exchange names the first bad index", [&] { list.Exchange(7, 9); }, 7},
      {"Exchange second", [&] { list.Exchange(0, 9); }, 9},
      {"Move from", [&] { list.Move(4, 0); }, 4},
      {"Move to", [&] { list.Move(0, 2); }, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(listError(c.call), indexError(c.index)) << c.what;
    EXPECT_EQ(list.Text(), text) << c.what;
  }
  // The message is CP932 bytes, as every exception message of the system.
  try {
    list.Get(12);
  } catch (const classlib::EStringListError& e) {
    EXPECT_EQ(e.message(), text::cp932(u"リストのインデックスが範囲を超えています (12)"));
  }
}

TEST(UniStringList, SortedLists) {
  TUniStringList list;
  fill(list, {u"pear", u"Apple", u"fig"});
  list.SetSorted(true);  // switching it on sorts
  EXPECT_EQ(lines(list), (std::vector<std::u16string>{u"Apple", u"fig", u"pear"}));
  // The index passed to no call here is found by the list: "banana" goes between "Apple" and
  // "fig".
  EXPECT_EQ(list.Add(u"banana"), 1);
  // The index returned is that of the line already present, not of a new one.
  EXPECT_EQ(list.Add(u"APPLE"), 0);  // ignored: already present, case ignored
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.IndexOf(u"FIG"), 2);
  EXPECT_EQ(list.IndexOf(u"grape"), -1);
  int index = -1;
  EXPECT_FALSE(list.Find(u"grape", index));
  // Behind "fig" at 2, at the place "pear" holds now.
  EXPECT_EQ(index, 3);  // where it would go

  const std::u16string sortedError = u"ソートされる文字列リストに対しては許されない動作です";
  const std::u16string text = list.Text();
  // These calls name a position or replace a text, which could break the order, so the sorted list
  // refuses them.
  EXPECT_EQ(listError([&] { list.Put(0, u"x"); }), sortedError);
  EXPECT_EQ(listError([&] { list.Insert(0, u"x"); }), sortedError);
  EXPECT_EQ(listError([&] { list.InsertObject(0, u"x", nullptr); }), sortedError);
  EXPECT_EQ(listError([&] { list.Move(0, 1); }), sortedError);
  EXPECT_EQ(list.Text(), text);
  Thing thing;
  // The object plays no part in the order.
  list.PutObject(0, &thing);  // allowed in a sorted list
  EXPECT_EQ(list.GetObject(0), &thing);

  list.SetDuplicates(dupError);
  EXPECT_EQ(listError([&] { list.Add(u"fig"); }), u"文字列リストは重複を許しません");
  // The duplicate was refused before anything was inserted.
  EXPECT_EQ(list.Text(), text);
  list.SetDuplicates(dupAccept);
  list.Add(u"fig");
  list.Add(u"FIG");
  EXPECT_EQ(list.Count(), 6);
  EXPECT_TRUE(list.Find(u"Fig", index));
  // The order is now Apple, banana, three spellings of fig, pear, so the equal lines occupy 2 to
  // 4.
  EXPECT_EQ(index, 2);  // with duplicates accepted: the first of the equal lines
}

TEST(UniStringList, SortedIndexOfName) {
  TUniStringList list;
  fill(list, {u"b=2", u"a=1", u"c=3", u"ab=4"});
  list.SetSorted(true);
  // The search key is the name with its separator, "A=", which keeps "ab=4" from being taken for
  // the name "a".
  EXPECT_EQ(list.Get(list.IndexOfName(u"A")), u"a=1");
  EXPECT_EQ(list.Get(list.IndexOfName(u"ab")), u"ab=4");
  // "d=" sorts behind every line, so the place found equals Count and there is no line to examine.
  EXPECT_EQ(list.IndexOfName(u"d"), -1);
  // There is a line at the place where "aa=" would go, but it does not begin with that key.
  EXPECT_EQ(list.IndexOfName(u"aa"), -1);
  EXPECT_EQ(list.GetValue(u"C"), u"3");
}

TEST(UniStringList, SortingManyLines) {
  TUniStringList list;
  // 7919 leaves 15 when divided by 26, so the lines start a0, p1, e2. Letter and digit repeat
  // together after 130 lines, which gives the 500 lines many duplicates and so exercises equal
  // items in the sort.
  for (int i = 0; i < 500; ++i) list.Add(std::u16string(1, u'a' + (i * 7919) % 26) + std::u16string(1, u'0' + i % 10));
  list.Sort();
  for (int i = 1; i < list.Count(); ++i) EXPECT_LE(list.CompareStrings(list.Get(i - 1), list.Get(i)), 0);
  // A custom order: by length, then reversed.
  TUniStringList words;
  fill(words, {u"ccc", u"a", u"bb", u"dddd"});
  // The callback receives indexes, not texts, and must read the lines through the list.
  // Subtracting the first length from the second puts the longest line first.
  words.CustomSort([](TUniStringList& l, int i, int j) {
    return static_cast<int>(l.Get(j).size()) - static_cast<int>(l.Get(i).size());
  });
  EXPECT_EQ(lines(words), (std::vector<std::u16string>{u"dddd", u"ccc", u"bb", u"a"}));
}

TEST(UniStringList, CaseSensitiveComparison) {
  TUniStringList list;
  fill(list, {u"abc"});
  list.SetCaseSensitive(true);
  // The list is unsorted, so the setting has to reach the plain line-by-line search too.
  EXPECT_EQ(list.IndexOf(u"ABC"), -1);
  EXPECT_EQ(list.IndexOf(u"abc"), 0);
}

TEST(UniStringList, Notifications) {
  TUniStringList list;
  std::string log;
  list.OnChanging = [&](classlib::TObject* sender) {
    EXPECT_EQ(sender, &list);
    log += "<";
  };
  list.OnChange = [&](classlib::TObject*) { log += ">"; };
  // Clearing an empty list changes nothing, so it sends no notice.
  list.Clear();  // empty: nothing
  EXPECT_EQ(log, "");
  list.Add(u"a");
  EXPECT_EQ(log, "<>");
  log.clear();
  // Clearing and adding happen inside one update block. Entering a block sends no OnChanging, so
  // the log holds no "<".
  list.SetTextStr(u"x\r\ny\r\nz");  // one block: a single OnChange
  EXPECT_EQ(log, ">");
  log.clear();
  list.BeginUpdate();
  list.Add(u"1");
  // Blocks nest: the inner end stays silent and the outer one sends the single notice.
  list.BeginUpdate();
  list.Delete(0);
  list.EndUpdate();
  EXPECT_EQ(log, "");
  list.EndUpdate();
  EXPECT_EQ(log, ">");
  log.clear();
  try {
    list.Get(10);
  } catch (const classlib::EStringListError&) {
  }
  EXPECT_EQ(log, "");  // a failing operation notifies nobody
  {
    TUniStringList other;
    other.Add(u"q");
    // Set after the line is added, so whatever reached the log could come from the destructor
    // alone.
    other.OnChange = [&](classlib::TObject*) { log += "!"; };
  }
  EXPECT_EQ(log, "");  // destruction is silent
}

TEST(UniStringList, AssignAndAddStrings) {
  TUniStringList source, dest;
  Thing thing;
  source.AddObject(u"a", &thing);
  source.Add(u"b");
  source.SetDelimiter(u';');
  dest.Add(u"old");
  dest.Assign(source);
  EXPECT_EQ(lines(dest), lines(source));
  EXPECT_EQ(dest.GetObject(0), &thing);
  EXPECT_EQ(dest.Delimiter(), u';');
  EXPECT_EQ(dest.QuoteChar(), u'"');
  // The lines must not be cleared before they are copied, as source and target are the same.
  dest.Assign(dest);  // assigning a list to itself keeps its lines
  EXPECT_EQ(lines(dest), lines(source));
  // The source grows while it is read; going by its current count would never end.
  dest.AddStrings(dest);  // appends its own lines once
  EXPECT_EQ(lines(dest), (std::vector<std::u16string>{u"a", u"b", u"a", u"b"}));
}

TEST(UniStringList, CapacityGrowsByFourSixteenThenAQuarter) {
  TUniStringList list;
  std::vector<int> capacities;
  for (int i = 0; i < 100; ++i) {
    list.Add(u"x");
    // Notes a capacity when it differs from the last one, giving the sequence of growth steps.
    if (capacities.empty() || capacities.back() != list.GetCapacity()) capacities.push_back(list.GetCapacity());
  }
  // Steps of 4 lead to 12 and steps of 16 to 76, since 60 is not yet above 64. Then 76 / 4 = 19
  // gives 95 and 95 / 4 = 23 gives 118, enough for 100 lines.
  EXPECT_EQ(capacities, (std::vector<int>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
  // A capacity below the 100 lines held is refused, and the message names the capacity as if it
  // were an index.
  EXPECT_EQ(listError([&] { list.SetCapacity(10); }), u"リストのインデックスが範囲を超えています (10)");
}

TEST(UniStringList, ExchangeWithAnsiLists) {
  classlib::TStringList ansi;
  Thing thing;
  ansi.AddObject(text::cp932(u"日本"), &thing);
  ansi.Add("b");
  ansi.SetDelimiter(';');
  TUniStringList wide;
  wide.Add(u"old");
  wide.Assign(ansi);
  EXPECT_EQ(lines(wide), (std::vector<std::u16string>{u"日本", u"b"}));
  EXPECT_EQ(wide.GetObject(0), &thing);
  EXPECT_EQ(wide.Delimiter(), u';');
  wide.AddStrings(ansi);
  EXPECT_EQ(wide.Count(), 4);

  // The second line is the euro sign, which CP932 lacks; it shows where text is narrowed and where
  // it is not.
  wide.SetTextStr(u"あ\r\n\u20ac");
  wide.PutObject(1, &thing);
  wide.SetQuoteChar(u'\'');
  classlib::TStringList back;
  back.Add("old");
  wide.AssignTo(back);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.Get(0), text::cp932(u"あ"));
  EXPECT_EQ(back.Get(1), "?");  // what CP932 cannot hold
  EXPECT_EQ(back.GetObject(1), &thing);
  EXPECT_EQ(back.QuoteChar(), '\'');

  TUniStringList copy;
  wide.AssignTo(copy);
  // Between two wide lists nothing is narrowed, so the euro sign survives here.
  EXPECT_TRUE(copy.Equals(wide));
}

// ---- The ANSI view: every change through the view lands in the wide list,
// narrowed and widened in the view's code page. ----

// The list's own view is in the default code page (CP932): Japanese lines come
// out as Shift_JIS bytes and go back in as UTF-16.
TEST(AnsiView, ReadsAndWritesTheWideList) {
  TUniStringList list;
  list.Add(u"日本");
  classlib::TObject marker;
  list.AddObject(u"b", &marker);
  TAnsiStringsAdapter& view = list.AnsiView();
  // Code page 0 stands for the default one.
  EXPECT_EQ(view.ViewCodePage(), 0u);
  ASSERT_EQ(view.Count(), 2);
  // Two bytes for each of the two characters.
  EXPECT_EQ(view.Get(0), "\x93\xfa\x96\x7b");
  EXPECT_EQ(view.Objects(1), &marker);

  view.Put(0, "\x83\x65\x83\x58\x83\x67");  // テスト
  view.Insert(1, "mid");
  view.Add("end");
  view.PutObject(0, &marker);
  EXPECT_EQ(lines(list), (std::vector<std::u16string>{u"テスト", u"mid", u"b", u"end"}));
  EXPECT_EQ(list.GetObject(0), &marker);
  view.Delete(1);
  EXPECT_EQ(view.IndexOf("END"), 2) << "the class library's case-insensitive search";
  // Swapping through the view moves the wide lines themselves, not narrowed copies.
  view.Exchange(0, 2);
  EXPECT_EQ(lines(list), (std::vector<std::u16string>{u"end", u"b", u"テスト"}));

  // Update blocks of the view are blocks of the list: one change notice.
  int changes = 0;
  list.OnChange = [&changes](classlib::TObject*) { ++changes; };
  view.SetText("one\r\ntwo\r\n");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(lines(list), (std::vector<std::u16string>{u"one", u"two"}));
  view.Clear();
  EXPECT_EQ(list.Count(), 0);

  // Assigning an ANSI list through AnsiView replaces the wide lines.
  classlib::TStringList ansi;
  ansi.Add("\x82\xa0");  // あ
  ansi.Add("x");
  list.SetAnsiView(ansi);
  EXPECT_EQ(lines(list), (std::vector<std::u16string>{u"あ", u"x"}));
}

// A view in another code page, and loading and saving in a code page named per call.
TEST(AnsiView, CodePagesOfTheViewAndOfItsStreams) {
  TUniStringList list;
  list.Add(u"é€");
  const TAnsiStringsAdapter utf8(list, 65001);
  EXPECT_EQ(utf8.ViewCodePage(), 65001u);
  EXPECT_EQ(utf8.Get(0), "\xc3\xa9\xe2\x82\xac");

  // The same two lines in two code pages: "é" takes two bytes in UTF-8 and one in 1252, the euro
  // sign three and one. CP932 holds neither, so the page named in the call must override that of
  // the view.
  struct Case {
    uint32_t codePage;
    std::string bytes;
  } cases[] = {{65001, "\xc3\xa9\xe2\x82\xac\r\nz\r\n"}, {1252, "\xe9\x80\r\nz\r\n"}};
  for (const Case& c : cases) {
    TAnsiStringsAdapter view(list, 0);
    classlib::TMemoryStream in;
    in.WriteBuffer("skip" + c.bytes);
    // Loading starts at the current position, behind the four bytes of "skip".
    in.SetPosition(4);
    view.LoadFromStreamInCodePage(in, c.codePage);
    EXPECT_EQ(lines(list), (std::vector<std::u16string>{u"é€", u"z"})) << c.codePage;
    classlib::TMemoryStream out;
    view.SaveToStreamInCodePage(out, c.codePage);
    EXPECT_EQ(std::string(out.View()), c.bytes) << c.codePage;
  }
}
