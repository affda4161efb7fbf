/*
 * Drives SsEditCore, the logic of an edit field, by plain calls without a widget. The style and
 * its options decide how a text is formatted, or with which message it is refused, so the tests
 * set them before they give a text. User input is played through Enter, KeyDown, TypedText,
 * EnterPressed and Exit in the order a widget would call them. Typed text is taken as it is and
 * checked on leaving, whereas SetText formats and checks at once unless Loading is set.
 */
#include "mailtext/ssedit.h"

#include <gtest/gtest.h>

#include "platform/classlib/exception.h"
#include "platform/text/cp932.h"

using namespace parvane::mailtext;
namespace cl = parvane::classlib;
using parvane::text::cp932;

namespace {

// One row of the formatting table: the options of the edit, the input, and either the text shown
// or the start of the refusal message.
struct FormatCase {
  const char* name;
  TSsEditStyle style;
  // Zero sets no limit. For esZeroNum it is also the width to pad to, decimal point included: 4.5
  // with length 6 and one decimal becomes 0004.5.
  int maxLength;
  // The number of digits after the point. Fewer digits are filled up for esMoney, as 1234.5
  // becomes 1,234.50; more are rounded or refused depending on autoRound.
  int decLength;
  bool autoRound;
  // When false, a zero is shown as empty text; the money style then keeps only its sign.
  bool zeroDisplay;
  // An empty limit is not checked. The limits themselves are allowed: 65535 passes a maximum of
  // 65535 and 65536 does not.
  const char* min;
  const char* max;
  // When empty, dates are shown as yyyy/mm/dd. It also selects the refusal message for dates.
  const char* format;
  const char* input;
  const char* shown;  // nullptr: refused
  const char16_t* message = nullptr;  // start of the message when refused
};

// Builds a new edit for each row, so no text or option is carried over from one row to another.
SsEditCore Make(const FormatCase& c) {
  SsEditCore edit;
  edit.EditOption.EditStyle = c.style;
  edit.EditOption.Length = {c.maxLength, c.decLength};
  edit.AutoRound = c.autoRound;
  edit.ZeroDisplay = c.zeroDisplay;
  edit.MinValue = c.min;
  edit.MaxValue = c.max;
  edit.DisplayDateTimeFormat = c.format;
  return edit;
}

using S = TSsEditStyle;
const FormatCase kFormatCases[] = {
    {"none_unchanged", S::esNone, 0, 0, false, true, "", "", "", " a,b ", " a,b "},
    {"numeric", S::esNumeric, 0, 0, false, true, "", "", "", "1234567", "1234567"},
    {"numeric_separators_stripped", S::esNumeric, 0, 0, false, true, "", "", "", "1,234", "1234"},
    {"comma", S::esComma, 0, 0, false, true, "", "", "", "1234567", "1,234,567"},
    {"comma_negative", S::esComma, 0, 0, false, true, "", "", "", "-1234", "-1,234"},
    {"money_two_places", S::esMoney, 0, 2, false, true, "", "", "", "1234.5", "\\1,234.50"},
    {"money_reformatted", S::esMoney, 0, 2, false, true, "", "", "", "\\1,234.50", "\\1,234.50"},
    {"zeronum_padded", S::esZeroNum, 5, 0, false, true, "", "", "", "42", "00042"},
    {"zeronum_with_decimals", S::esZeroNum, 6, 1, false, true, "", "", "", "4.5", "0004.5"},
    {"decimals_refused", S::esNumeric, 0, 1, false, true, "", "", "", "1.25", nullptr, u"小数部分の有効桁数は，1 桁です"},
    {"round_up", S::esNumeric, 0, 1, true, true, "", "", "", "1.25", "1.3"},
    {"round_negative_away_from_zero", S::esNumeric, 0, 1, true, true, "", "", "", "-1.25", "-1.3"},
    {"round_down", S::esNumeric, 0, 1, true, true, "", "", "", "1.24", "1.2"},
    {"round_carry", S::esComma, 0, 2, true, true, "", "", "", "999.995", "1,000.00"},
    {"round_binary_fraction_exact", S::esNumeric, 0, 2, true, true, "", "", "", "2.675", "2.68"},
    {"no_decimals_point_refused", S::esNumeric, 0, 0, false, true, "", "", "", "1.5", nullptr, u"小数部分の有効桁数は，0 桁です"},
    {"no_decimals_rounded", S::esNumeric, 0, 0, true, true, "", "", "", "1.5", "2"},
    {"trailing_point", S::esNumeric, 0, 0, false, true, "", "", "", "7.", "7"},
    {"minus_zero_fraction", S::esNumeric, 0, 1, false, true, "", "", "", "-0.5", "-0.5"},
    {"max_passes", S::esNumeric, 0, 0, false, true, "1", "65535", "", "65535", "65535"},
    {"max_refused", S::esNumeric, 0, 0, false, true, "1", "65535", "", "65536", nullptr, u"65535 を上回る入力はできません"},
    {"min_refused", S::esNumeric, 0, 0, false, true, "1", "65535", "", "0", nullptr, u"1 を下回る入力はできません"},
    {"exponent_refused", S::esNumeric, 0, 0, false, true, "", "", "", "1e3", nullptr, u"数値を正しく入力して下さい\r入力値 1e3 は"},
    {"letters_refused", S::esComma, 0, 0, false, true, "", "", "", "abc", nullptr, u"数値を正しく入力して下さい"},
    {"nineteen_digits_refused", S::esNumeric, 0, 0, false, true, "", "", "", "1234567890123456789", nullptr, u"数値を"},
    {"eighteen_digits", S::esComma, 0, 0, false, true, "", "", "", "123456789012345678", "123,456,789,012,345,678"},
    {"zero_hidden", S::esNumeric, 0, 0, false, false, "", "", "", "0", ""},
    {"zero_hidden_money_sign", S::esMoney, 0, 0, false, false, "", "", "", "0", "\\"},
    {"empty_zero_shown", S::esNumeric, 0, 0, false, true, "", "", "", "", "0"},
    {"empty_money", S::esMoney, 0, 0, false, true, "", "", "", "", "\\0"},
    {"empty_zero_hidden", S::esComma, 0, 0, false, false, "", "", "", "", ""},
    {"date_eight_digits", S::esDate, 0, 0, false, true, "", "", "", "20240229", "2024/02/29"},
    {"date_slashes", S::esDate, 0, 0, false, true, "", "", "", "2024/3/5", "2024/03/05"},
    {"date_year_month", S::esDate, 0, 0, false, true, "", "", "yyyy/mm", "2024/3", "2024/03"},
    {"date_not_leap", S::esDate, 0, 0, false, true, "", "", "", "20230229", nullptr, u"日付を正しく入力して下さい(yyyymmdd または ／付 で指定)\r"},
    {"date_with_format_message", S::esDate, 0, 0, false, true, "", "", "yyyy/mm", "2024/13", nullptr, u"日付(年月)を正しく入力して下さい(yyyy/mmで指定)\r"},
    {"date_after_max", S::esDate, 0, 0, false, true, "", "2024/12/31", "", "20250101", nullptr, u"2024/12/31 を上回る"},
    {"time_six_digits", S::esTime, 0, 0, false, true, "", "", "", "093015", "09:30:15"},
    {"time_colons", S::esTime, 0, 0, false, true, "", "12:00:00", "", "11:00:00", "11:00:00"},
    {"time_after_max", S::esTime, 0, 0, false, true, "", "12:00:00", "", "13:00:00", nullptr, u"12:00:00 を上回る"},
    {"time_refused", S::esTime, 0, 0, false, true, "", "", "", "25:00", nullptr, u"時刻を正しく入力して下さい\r"},
};

class FormatTextTable : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatTextTable, FormatsOrRefuses) {
  const FormatCase& c = GetParam();
  SsEditCore edit = Make(c);
  // A row without a shown text expects an exception. It must then have a message, because the
  // handler below converts that pointer without a check.
  if (c.shown) {
    EXPECT_EQ(edit.FormatText(c.style, c.input), c.shown);
  } else {
    try {
      edit.FormatText(c.style, c.input);
      FAIL() << "accepted " << c.input;
    } catch (const cl::Exception& e) {
      // Only the start is compared, since the message may go on with the input and further text.
      // rfind with position 0 can match nowhere but at the beginning. Messages are in CP932, so
      // the expected text is converted.
      EXPECT_EQ(e.message().rfind(cp932(c.message), 0), 0u) << e.what();
    }
  }
}

// The name field becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Styles, FormatTextTable, testing::ValuesIn(kFormatCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SsEditValue, TypesAndNullValue) {
  SsEditCore edit;
  edit.EditOption.EditStyle = S::esComma;
  edit.SetText("1234567");
  EXPECT_EQ(edit.Text(), "1,234,567");
  // The type of the value follows the style: a double for esComma, and a currency for esMoney
  // below. The separators in the shown text do not disturb it.
  EXPECT_EQ(edit.Value().VarType(), cl::varDouble);
  EXPECT_EQ(edit.Value().AsDouble(), 1234567.0);

  edit.EditOption.EditStyle = S::esMoney;
  edit.EditOption.Length.DecLength = 2;
  edit.SetText("1234.5");
  EXPECT_EQ(edit.Value().VarType(), cl::varCurrency);
  EXPECT_EQ(edit.Value().AsCurrency(), cl::Currency::fromDouble(1234.5));

  SsEditCore hidden;
  hidden.EditOption.EditStyle = S::esNumeric;
  hidden.ZeroDisplay = false;
  hidden.SetText("0");
  // Hiding a zero empties the text but not the value, which is still 0 and not null.
  EXPECT_EQ(hidden.Text(), "");
  EXPECT_EQ(hidden.Value().AsDouble(), 0.0);

  SsEditCore nulled;
  // NullValue stands in for an empty text and is handed out as a string, not converted to a
  // number.
  nulled.NullValue = "0";
  nulled.SetText("");
  EXPECT_EQ(nulled.Value().VarType(), cl::varString);
  EXPECT_EQ(nulled.Value().AsString(), "0");
}

TEST(SsEditLength, CountedInCp932Bytes) {
  SsEditCore edit;
  edit.EditOption.Length.MaxLength = 4;
  std::string twoKanji = cp932(u"漢字");  // four bytes
  edit.SetText(twoKanji);
  EXPECT_EQ(edit.Text(), twoKanji);
  // The second argument is the length of the selection to be replaced. With four bytes present,
  // inserting one over nothing makes 5 and is refused; two over two stays at 4 and fits; a
  // two-byte character over one makes 5 again.
  EXPECT_FALSE(edit.AcceptsInsertion("a", 0));
  EXPECT_TRUE(edit.AcceptsInsertion("ab", 2));
  EXPECT_FALSE(edit.AcceptsInsertion(cp932(u"字"), 1));
  try {
    edit.SetText(cp932(u"漢字a"));
    FAIL();
  } catch (const cl::Exception& e) {
    EXPECT_EQ(e.message(), cp932(u"入力可能文字数 4 を超えています"));
  }
}

TEST(SsEditLoading, TakesTextsAsTheyStand) {
  SsEditCore edit;
  edit.EditOption.EditStyle = S::esNumeric;
  edit.MaxValue = "10";
  // While loading, neither the range nor the syntax is checked: 99 is above the maximum and 1e3 is
  // no accepted number, yet both are kept unformatted.
  edit.Loading = true;
  edit.SetText("99");
  EXPECT_EQ(edit.Text(), "99");
  edit.SetText("1e3");
  EXPECT_EQ(edit.Text(), "1e3");
  edit.Loading = false;
  // Clearing Loading does not check the text already held; that happens only here, on validation.
  EXPECT_THROW(edit.ValidateOnExit(), cl::Exception);
}

TEST(SsEditInvalid, RoutesMessages) {
  SsEditCore edit;
  edit.EditOption.EditStyle = S::esNumeric;
  edit.EditOption.DoEmptyCheck = true;
  int focused = 0;
  // Counts how often the edit asks to be selected and focused again, which must happen on a
  // refusal whether the message is raised or handed over.
  edit.OnSelectAllAndFocus = [&] { ++focused; };

  // Without a handler the message is raised.
  try {
    edit.ValidateOnExit();
    FAIL();
  } catch (const cl::Exception& e) {
    EXPECT_EQ(e.message(), cp932(u"値を入力して下さい"));
  }
  EXPECT_EQ(focused, 1);

  // With OnInvalid it is handed over and nothing is raised.
  std::vector<std::string> got;
  edit.OnInvalid = [&](const std::string& m) { got.push_back(m); };
  // TypedText accepts the letter without complaint, as a user in the middle of typing must not be
  // stopped; the refusal comes from ValidateOnExit.
  edit.TypedText("x");
  EXPECT_NO_THROW(edit.ValidateOnExit());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rfind(cp932(u"数値を正しく入力して下さい"), 0), 0u);
  EXPECT_EQ(focused, 2);

  // ShowMsg off and no handler: silent.
  SsEditCore quiet;
  quiet.EditOption.EditStyle = S::esNumeric;
  quiet.ShowMsg = false;
  quiet.TypedText("x");
  EXPECT_NO_THROW(quiet.ValidateOnExit());
}

TEST(SsEditTrim, AppliedOnExit) {
  struct Case {
    TSsAutoTrim trim;
    const char* shown;
  } cases[] = {{TSsAutoTrim::eaNone, " a "}, {TSsAutoTrim::eaTrim, "a"}, {TSsAutoTrim::eaTrimLeft, "a "},
               {TSsAutoTrim::eaTrimRight, " a"}};
  for (const auto& c : cases) {
    SsEditCore edit;
    edit.ExitAutoTrim = c.trim;
    // The text is trimmed in Exit, so the blanks have to arrive as typed text between Enter and
    // Exit.
    edit.Enter();
    edit.TypedText(" a ");
    edit.Exit();
    EXPECT_EQ(edit.Text(), c.shown);
  }
}

TEST(SsEditChangeAtExit, FiresOncePerChange) {
  SsEditCore edit;
  edit.EditOption.EditStyle = S::esNumeric;
  int changes = 0, enters = 0;
  edit.OnChangeAtExit = [&] { ++changes; };
  edit.OnEnterKey = [&] { ++enters; };

  // A programmatic change without typing is taken as the new entry value.
  edit.SetText("5");
  EXPECT_EQ(changes, 0);
  edit.Enter();
  edit.Exit();
  EXPECT_EQ(changes, 0);

  // Typed change reported when leaving.
  edit.Enter();
  // A key press has to come before the typed text: it marks the change as the user's. The argument
  // tells whether the key was Enter.
  edit.KeyDown(false);
  edit.TypedText("6");
  edit.Exit();
  EXPECT_EQ(changes, 1);

  // Enter with OnEnterKey: change and Enter handled at once, not again on leaving.
  edit.Enter();
  edit.KeyDown(false);
  edit.TypedText("7");
  edit.KeyDown(true);
  // False means that the focus stays here, so the change and the Enter key are reported at once.
  // The Exit that follows must not report them a second time.
  EXPECT_FALSE(edit.EnterPressed(false));
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(enters, 1);
  edit.Exit();
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(enters, 1);

  // GoNextOnEnterKey: the widget moves on and leaving reports Enter.
  edit.Enter();
  edit.KeyDown(true);
  // True tells the widget to move on. OnEnterKey is then left to Exit, which raises the count to
  // 2; the text is unchanged, so no change is reported.
  EXPECT_TRUE(edit.EnterPressed(true));
  edit.Exit();
  EXPECT_EQ(enters, 2);

  // cemNonKeydown: a programmatic change fires at once.
  edit.ChangeEventMode = TSsChangeEventMode::cemNonKeydown;
  edit.SetText("8");
  EXPECT_EQ(changes, 3);
}

TEST(SsEditHistory, FifteenMostRecentFirst) {
  SsEditCore edit;
  // An empty text is not recorded.
  edit.AddHistory("");
  EXPECT_TRUE(edit.History().empty());
  for (int i = 1; i <= 20; ++i) edit.AddHistory(std::to_string(i));
  ASSERT_EQ(edit.History().size(), 15u);
  EXPECT_EQ(edit.History().front(), "20");
  // Of the 20 entries the newest 15 remain: 20 down to 6.
  EXPECT_EQ(edit.History().back(), "6");
  // 10 is already in the list, so it moves to the front instead of being added again, and nothing
  // falls off the end.
  edit.AddHistory("10");
  EXPECT_EQ(edit.History().size(), 15u);
  EXPECT_EQ(edit.History()[0], "10");
  EXPECT_EQ(edit.History()[1], "20");
  // The list now begins 10, 20, 19, 18, so index 3 is 18. Choosing an entry sets the text and
  // moves the entry to the front.
  edit.ChooseHistory(3);  // "18"
  EXPECT_EQ(edit.Text(), "18");
  EXPECT_EQ(edit.History()[0], "18");
}

TEST(SsEditPaste, LineBreaksRemoved) {
  // CR and LF are removed one by one, so a pair, a lone LF and a lone CR all vanish, and no blank
  // takes their place.
  EXPECT_EQ(SsEditCore::WithoutLineBreaks("a\r\nb\nc\r"), "abc");
}

}  // namespace
