/*
 * Turns the text of an edit into a typed value and a display text, and decides when a change is
 * reported. SetText strips separators, checks the length and has FormatText format by style; the
 * formatting functions also check the bounds and set value_. Input errors travel as exceptions,
 * which ValidateOnExit catches and hands to DoInvalid. Enter records value_ in entry_, and Exit
 * compares the two to decide on OnChangeAtExit. EnterPressed can do the same work without leaving
 * the edit, and handled_ then keeps Exit from reporting it twice.
 */
#include "mailtext/ssedit.h"

#include <algorithm>
#include <cctype>

#include "mailtext/jstring.h"
#include "platform/classlib/exception.h"
#include "platform/classlib/numbers.h"
#include "platform/text/cp932.h"

namespace parvane::mailtext {

namespace cl = parvane::classlib;
using text::cp932;

namespace {

// Puts value in place of the first token found. The search runs on CP932 bytes, which is sound
// because '%' lies below the range of second bytes in double-byte characters.
std::string Replace(std::u16string_view pattern, std::string_view token, std::string_view value) {
  std::string out = cp932(pattern);
  auto at = out.find(token);
  if (at != std::string::npos) out.replace(at, token.size(), value);
  return out;
}

std::string EmptyMessage() { return cp932(u"値を入力して下さい"); }
std::string LengthMessage(int maxLength) {
  return Replace(u"入力可能文字数 %d を超えています", "%d", std::to_string(maxLength));
}
std::string DecimalsMessage(int decLength) {
  return Replace(u"小数部分の有効桁数は，%d 桁です", "%d", std::to_string(decLength));
}
std::string MinMessage(std::string_view min) { return Replace(u"%s を下回る入力はできません", "%s", min); }
std::string MaxMessage(std::string_view max) { return Replace(u"%s を上回る入力はできません", "%s", max); }
std::string NumberMessage(std::string_view text) {
  return cp932(u"数値を正しく入力して下さい") + "\r" +
         Replace(u"入力値 %s は，数値として認識できません", "%s", text);
}
std::string DateMessage(std::string_view format, std::string_view text) {
  if (!format.empty())
    return cp932(u"日付(年月)を正しく入力して下さい(") + std::string(format) + cp932(u"で指定)") + "\r" +
           Replace(u"入力値 %s は，日付(年月)として認識できません", "%s", text);
  return cp932(u"日付を正しく入力して下さい(yyyymmdd または ／付 で指定)") + "\r" +
         Replace(u"入力値 %s は，日付として認識できません", "%s", text);
}
std::string TimeMessage(std::string_view text) {
  return cp932(u"時刻を正しく入力して下さい") + "\r" + Replace(u"入力値 %s は，時刻として認識できません", "%s", text);
}

// The styles that lose their separators in StripSeparators and hold a number when empty;
// FormatText sends the same four to FormatNumber.
bool IsNumericStyle(TSsEditStyle style) {
  return style == TSsEditStyle::esNumeric || style == TSsEditStyle::esZeroNum || style == TSsEditStyle::esComma ||
         style == TSsEditStyle::esMoney;
}

// Control characters count as blanks too. The cast matters: where char is signed, CP932 lead bytes
// would be negative and be trimmed as well. The result is a view into the caller's text.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// False for an empty text, so callers that also check the length can pass fixed slices to
// std::stoi without it throwing.
bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Adds one unit in the last place of a digit string; "99" becomes "100".
std::string IncrementDigits(std::string digits) {
  // The carry runs leftwards: nines become zero until another digit takes it, so "199" becomes
  // "200".
  for (auto i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return digits;
    }
    digits[i] = '0';
  }
  return "1" + digits;
}

// Rounds a plain decimal text half away from zero to `places` decimals. The
// digits are carried as text so that no binary fraction creeps in.
std::string RoundText(std::string_view number, int places) {
  number = TrimBlanks(number);
  std::string sign;
  if (!number.empty() && (number.front() == '-' || number.front() == '+')) {
    if (number.front() == '-') sign = "-";
    number.remove_prefix(1);
  }
  auto point = number.find('.');
  std::string integer(number.substr(0, point));
  std::string fraction = point == std::string_view::npos ? "" : std::string(number.substr(point + 1));
  // Pads with zeros so that the digit at index `places`, the first one dropped, exists: "1.5" at 2
  // places has the fraction "500".
  fraction.resize(std::max<std::size_t>(fraction.size(), places + 1), '0');
  // The first dropped digit alone decides. "2.345" at 2 places drops '5', so "234" becomes "235"
  // and the result is "2.35".
  bool up = fraction[places] > '4';
  std::string kept = integer + fraction.substr(0, places);
  if (up) kept = IncrementDigits(kept.empty() ? "0" : kept);
  // Counted from the end, because a carry can lengthen the number: "9.99" at 1 place gives "99",
  // then "100", and so "10.0".
  std::size_t intLength = kept.size() - places;
  std::string out = sign + kept.substr(0, intLength);
  if (places > 0) out += "." + kept.substr(intLength);
  return out;
}

}  // namespace

SsEditCore::SsEditCore() {
  // The value of the formatted empty text of the default style.
  value_ = std::string();
  entry_ = value_;
}

void SsEditCore::Raise(const std::string& message) const { throw cl::Exception(message); }

// Undoes the decoration that FormatNumber adds, so that a formatted text can be read again: in
// money style "\1,234" becomes "1234". Texts of the other styles come back unchanged, blanks
// included.
std::string SsEditCore::StripSeparators(TSsEditStyle style, std::string_view text) {
  if (!IsNumericStyle(style)) return std::string(text);
  std::string out;
  for (char c : text)
    if (c != ',' && !(style == TSsEditStyle::esMoney && c == '\\')) out += c;
  return std::string(TrimBlanks(out));
}

bool SsEditCore::IsNumberText(std::string_view text) {
  text = TrimBlanks(text);
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  auto point = text.find('.');
  std::string_view integer = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // One side of the point may be missing, as in "5." or ".5", but "-" and "." alone are refused.
  if (integer.empty() && fraction.empty()) return false;
  if (!integer.empty() && !AllDigits(integer)) return false;
  if (!fraction.empty() && !AllDigits(fraction)) return false;
  // Leading zeros count as digits here, so nineteen zeros are refused although their value is
  // small.
  return integer.size() <= kMaxIntegerDigits;
}

bool SsEditCore::ReadDate(std::string_view text, cl::TDateTime& date) const {
  std::string format = Upper(DisplayDateTimeFormat);
  // For a year-month format a text with one slash is completed to the first of the month:
  // "2024/05" is read as "2024/05/01".
  if ((format == "YYYY/MM" || format == "YY/MM") && std::count(text.begin(), text.end(), '/') == 1) {
    if (cl::TryStrToDate(std::string(text) + "/01", date)) return true;
  } else if (cl::TryStrToDate(text, date)) {
    return true;
  }
  // Eight digits are taken as yyyymmdd, so "20240531" splits into 2024, 5 and 31. An impossible
  // date such as month 13 falls through to the last attempt.
  if (text.size() == 8 && AllDigits(text)) {
    int y = std::stoi(std::string(text.substr(0, 4)));
    int m = std::stoi(std::string(text.substr(4, 2)));
    int d = std::stoi(std::string(text.substr(6, 2)));
    if (cl::TryEncodeDate(y, m, d, date)) return true;
  }
  return cl::TryStrToDateTime(text, date);
}

bool SsEditCore::IsDateText(std::string_view text) const {
  cl::TDateTime date;
  return ReadDate(text, date);
}

bool SsEditCore::ReadTime(std::string_view text, cl::TDateTime& time) {
  if (cl::TryStrToTime(text, time)) return true;
  // Six digits are taken as hhmmss: "093015" is 9:30:15.
  if (text.size() == 6 && AllDigits(text)) {
    int h = std::stoi(std::string(text.substr(0, 2)));
    int n = std::stoi(std::string(text.substr(2, 2)));
    int s = std::stoi(std::string(text.substr(4, 2)));
    if (cl::TryEncodeTime(h, n, s, 0, time)) return true;
  }
  return cl::TryStrToDateTime(text, time);
}

bool SsEditCore::IsTimeText(std::string_view text) const {
  cl::TDateTime time;
  return ReadTime(text, time);
}

// A text of exactly MaxLength bytes passes. Outside loading a longer one leaves by exception, so
// callers see true only while Loading.
bool SsEditCore::CheckMaxLength(std::string_view text) const {
  int max = EditOption.Length.MaxLength;
  if (max <= 0 || text.size() <= static_cast<std::size_t>(max)) return false;
  if (!Loading) Raise(LengthMessage(max));
  return true;
}

// An empty edit still gets a value of its style's type: a zero Currency for money, 0.0 for the
// other numeric styles, an empty string otherwise. SameValue compares types first, so the type
// matters for change detection.
std::string SsEditCore::EmptyText(TSsEditStyle style) {
  if (!IsNumericStyle(style)) {
    value_ = std::string();
    return {};
  }
  if (style == TSsEditStyle::esMoney) {
    value_ = cl::Currency();
    return ZeroDisplay ? "\\0" : "";
  }
  value_ = 0.0;
  return ZeroDisplay ? "0" : "";
}

std::string SsEditCore::FormatText(TSsEditStyle style, std::string_view text) {
  if (text.empty()) return EmptyText(style);
  switch (style) {
    case TSsEditStyle::esNone:
      value_ = std::string(text);
      return std::string(text);
    case TSsEditStyle::esDate:
      return FormatDate(text);
    case TSsEditStyle::esTime:
      return FormatTime(text);
    default:
      return FormatNumber(style, text);
  }
}

std::string SsEditCore::FormatNumber(TSsEditStyle style, std::string_view text) {
  const int decLength = std::clamp(EditOption.Length.DecLength, 0, 5);
  // ValidateOnExit passes the text as displayed, so grouping commas and the money mark may still
  // be present here.
  std::string n = IsNumberText(text) ? std::string(TrimBlanks(text)) : StripSeparators(style, text);
  if (!IsNumberText(n)) Raise(NumberMessage(text));
  if (!n.empty() && n.front() == '+') n.erase(0, 1);

  if (AutoRound && n.find('.') != std::string::npos) n = RoundText(n, decLength);

  auto point = n.find('.');
  std::string integer = n.substr(0, point);
  // The fraction keeps its point, hence the minus one below: ".25" has 2 places. ".0" stands in
  // when there is no point.
  std::string fraction = point == std::string::npos ? ".0" : n.substr(point);
  std::size_t places = fraction.size() - 1;
  // Without AutoRound, digits beyond DecLength are refused rather than cut:
  // with no decimals allowed a typed "1.5" would otherwise silently become 1.
  bool significant = point != std::string::npos && places > 0;
  // Trailing zeros count as well: with DecLength 1, "1.50" is refused.
  if (!AutoRound && significant && places > static_cast<std::size_t>(decLength)) Raise(DecimalsMessage(decLength));
  if (decLength == 0) fraction.clear();

  // Supplies the zero that may be missing before the point: "-.5" becomes "-0.5".
  std::string exact = (integer.empty() || integer == "-" ? integer + "0" : integer) + fraction;
  double number = cl::StrToFloat(exact);
  double bound;
  // Bounds apply to the rounded number: with AutoRound and no decimals, "100.4" passes a MaxValue
  // of "100". A bound that is not a plain number is ignored.
  if (!MinValue.empty() && IsNumberText(MinValue) && cl::TryStrToFloat(MinValue, bound) && number < bound)
    Raise(MinMessage(MinValue));
  if (!MaxValue.empty() && IsNumberText(MaxValue) && cl::TryStrToFloat(MaxValue, bound) && number > bound)
    Raise(MaxMessage(MaxValue));

  // Money is converted from the decimal text, not from the double, so no binary fraction enters
  // the value.
  if (style == TSsEditStyle::esMoney)
    value_ = cl::StrToCurr(exact);
  else
    value_ = number;

  std::string out;
  if (!ZeroDisplay && number == 0) {
    out.clear();
  } else {
    // Without an integer part no zero is added: ".5" with DecLength 2 is shown as ".50".
    if (integer.empty()) {
    } else if (integer == "-0") {
      out = "-0";
    } else {
      std::int64_t whole = cl::StrToInt64(integer == "-" ? "0" : integer);
      std::string pattern;
      if (style == TSsEditStyle::esNumeric) {
        pattern = "#0";
      } else if (style == TSsEditStyle::esZeroNum) {
        // Leaves room for the point and the decimals: MaxLength 8 and DecLength 2 give five
        // integer digits, so 42.5 becomes "00042.50". Without a MaxLength one digit remains.
        int digits = EditOption.Length.MaxLength - (decLength > 0 ? decLength + 1 : 0);
        pattern = std::string(std::max(digits, 1), '0');
      } else {
        pattern = "#,##0";
      }
      out = cl::FormatInt64(pattern, whole);
      // "-0.5" keeps its sign although its integer part is zero.
      if (whole == 0 && integer.front() == '-' && out.front() != '-') out = "-" + out;
    }
    if (decLength > 0) {
      std::string f = fraction.substr(0, decLength + 1);
      f.resize(decLength + 1, '0');
      out += f;
    }
  }
  // The mark goes before the sign: -1234 becomes "\-1,234".
  if (style == TSsEditStyle::esMoney) out = "\\" + out;
  return out;
}

std::string SsEditCore::FormatDate(std::string_view text) {
  cl::TDateTime date;
  if (!ReadDate(text, date)) Raise(DateMessage(DisplayDateTimeFormat, text));
  cl::TDateTime bound;
  // Bounds are read like the input, so they may be written as yyyymmdd too; an unreadable bound is
  // ignored. value_ is set after these checks, so a refused date leaves it as it was.
  if (!MinValue.empty() && ReadDate(MinValue, bound) && date < bound) Raise(MinMessage(MinValue));
  if (!MaxValue.empty() && ReadDate(MaxValue, bound) && date > bound) Raise(MaxMessage(MaxValue));
  value_ = cl::Variant::FromDateTime(date);
  return cl::FormatDateTime(DisplayDateTimeFormat.empty() ? "yyyy/mm/dd" : DisplayDateTimeFormat, date);
}

std::string SsEditCore::FormatTime(std::string_view text) {
  cl::TDateTime time;
  if (!ReadTime(text, time)) Raise(TimeMessage(text));
  cl::TDateTime bound;
  if (!MinValue.empty() && cl::TryStrToDateTime(MinValue, bound) && time < bound) Raise(MinMessage(MinValue));
  if (!MaxValue.empty() && cl::TryStrToDateTime(MaxValue, bound) && time > bound) Raise(MaxMessage(MaxValue));
  value_ = cl::Variant::FromDateTime(time);
  return cl::FormatDateTime(DisplayDateTimeFormat.empty() ? "hh:nn:ss" : DisplayDateTimeFormat, time);
}

namespace {
// Values of different types count as different, and so do values whose comparison raises.
bool SameValue(const cl::Variant& a, const cl::Variant& b) {
  if (a.VarType() != b.VarType()) return false;
  try {
    return a == b;
  } catch (const cl::Exception&) {
    return false;
  }
}
}  // namespace

void SsEditCore::SetText(std::string_view text) {
  cl::Variant before = value_;
  std::string t = text.empty() ? std::string() : StripSeparators(EditOption.EditStyle, text);
  if (Loading) {
    // Values read at creation are taken as they stand; a text the edit would
    // refuse stays visible for the user to mend.
    try {
      text_ = CheckMaxLength(t) ? std::string(text) : FormatText(EditOption.EditStyle, t);
    } catch (const cl::Exception&) {
      text_ = std::string(text);
      // FormatNumber sets value_ before it builds the text, so a failure in between must be undone
      // here.
      value_ = before;
    }
  } else if (!CheckMaxLength(t)) {
    // A refusal throws before the assignment, so text_ keeps its former content.
    text_ = FormatText(EditOption.EditStyle, t);
  } else {
    text_ = std::string(text);
  }
  if (!SameValue(before, value_)) {
    if (ChangeEventMode == TSsChangeEventMode::cemNonKeydown || keyTyped_) {
      keyTyped_ = false;
      if (OnChangeAtExit) OnChangeAtExit();
    } else {
      // A change made by the program becomes the new entry value, so that Exit does not report it
      // as the user's.
      entry_ = value_;
    }
  }
}

// With ZeroDisplay on, a cleared numeric edit holds "0" or "\0" after formatting, so NullValue
// does not apply to it.
cl::Variant SsEditCore::Value() const {
  if (text_.empty() && !NullValue.empty()) return cl::Variant(NullValue);
  return value_;
}

void SsEditCore::SetValue(const cl::Variant& value) {
  if (Loading) return;
  SetText(value.IsClear() ? std::string() : value.AsString());
}

void SsEditCore::ValidateOnExit() {
  // SetText below may move entry_, for instance when trimming changes the value. The saved copy is
  // put back on both paths, so that Exit still compares with the value at entry.
  cl::Variant entry = entry_;
  try {
    if (EditOption.DoEmptyCheck && text_.empty()) Raise(EmptyMessage());
    if (!CheckMaxLength(text_)) {
      std::string formatted = FormatText(EditOption.EditStyle, text_);
      switch (ExitAutoTrim) {
        case TSsAutoTrim::eaTrim: formatted = jTrim(formatted); break;
        case TSsAutoTrim::eaTrimLeft: formatted = jTrimLeft(formatted); break;
        case TSsAutoTrim::eaTrimRight: formatted = jTrimRight(formatted); break;
        case TSsAutoTrim::eaNone: break;
      }
      SetText(formatted);
      // Formatting can lengthen the text: with MaxLength 4 a typed "1234" passes the first check,
      // but its comma form "1,234" has 5 bytes and is refused here.
      CheckMaxLength(text_);
      entry_ = entry;
    }
  } catch (const cl::Exception& e) {
    entry_ = entry;
    DoInvalid(e.message());
  }
}

// The focus request comes before the throw, which would skip it. With an OnInvalid handler, or
// with ShowMsg off, this returns normally and the caller carries on.
void SsEditCore::DoInvalid(const std::string& message) {
  if (OnInvalid) OnInvalid(message);
  if (OnSelectAllAndFocus && !Loading) OnSelectAllAndFocus();
  if (!OnInvalid && ShowMsg) throw cl::Exception(message);
}

void SsEditCore::Enter() {
  handled_ = false;
  entry_ = value_;
  enterPressed_ = false;
  keyTyped_ = false;
}

void SsEditCore::Exit() {
  ValidateOnExit();
  AddHistory(text_);
  // EnterPressed has already run the handlers when handled_ is set; OtherKeyPressed and Enter
  // clear it.
  if (!handled_) {
    if (!SameValue(value_, entry_)) {
      try {
        if (OnChangeAtExit) OnChangeAtExit();
      } catch (...) {
        // A handler's exception must not leave a pending Enter or typed key behind for the next
        // exit.
        enterPressed_ = false;
        keyTyped_ = false;
        throw;
      }
    }
    if (enterPressed_) {
      // Cleared before the call, so that the handler cannot find the same Enter still pending if
      // it causes another Exit.
      enterPressed_ = false;
      if (OnEnterKey) OnEnterKey();
    }
  }
  keyTyped_ = false;
}

// A new key cancels a pending Enter, and one other than Enter lets SetText report a change at
// once.
void SsEditCore::KeyDown(bool isEnter) {
  enterPressed_ = false;
  if (!isEnter) keyTyped_ = true;
}

bool SsEditCore::EnterPressed(bool goNextOnEnterKey) {
  enterPressed_ = true;
  // enterPressed_ stays set, so the Exit caused by the focus move validates and then calls
  // OnEnterKey.
  if (goNextOnEnterKey) return true;
  if (!OnEnterKey) return false;
  cl::Variant entry = entry_;
  try {
    ValidateOnExit();
    if (!SameValue(value_, entry_)) {
      // Set before the handler runs: if it moves the focus, the resulting Exit must not report the
      // change again.
      handled_ = true;
      if (OnChangeAtExit) OnChangeAtExit();
    }
    entry_ = value_;
    enterPressed_ = false;
    handled_ = true;
    OnEnterKey();
  } catch (...) {
    // Everything goes back to the state before the key, with handled_ cleared, so that a later
    // Exit checks and reports afresh.
    entry_ = entry;
    enterPressed_ = false;
    keyTyped_ = false;
    handled_ = false;
    throw;
  }
  return false;
}

bool SsEditCore::AcceptsInsertion(std::string_view inserted, std::size_t selectedBytes) const {
  int max = EditOption.Length.MaxLength;
  if (max <= 0) return true;
  // With 8 bytes held, 3 selected and 5 inserted the result is 10 bytes, which fits a MaxLength of
  // 10. The min keeps the unsigned subtraction from wrapping when the selection count exceeds the
  // text.
  return text_.size() - std::min(selectedBytes, text_.size()) + inserted.size() <= static_cast<std::size_t>(max);
}

void SsEditCore::AddHistory(std::string_view text) {
  if (text.empty()) return;
  // Removing an equal entry first means that a repeated text moves to the front and is held once.
  std::erase(history_, std::string(text));
  // Makes room before the insertion, so the list does not grow beyond kHistoryLimit.
  if (history_.size() > kHistoryLimit - 1) history_.resize(kHistoryLimit - 1);
  history_.insert(history_.begin(), std::string(text));
}

void SsEditCore::ChooseHistory(std::size_t index) {
  if (index >= history_.size()) return;
  // The copy is needed: AddHistory erases the matching entry, and a view into it would then
  // dangle.
  std::string chosen = history_[index];
  SetText(chosen);
  AddHistory(chosen);
}

// Lines are joined without a blank: "a", CR, LF, "b" becomes "ab". Neither byte occurs inside a
// CP932 double-byte character, so going byte by byte splits none.
std::string SsEditCore::WithoutLineBreaks(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

}  // namespace parvane::mailtext
