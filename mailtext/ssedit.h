#pragma once
// The formatted edit's behaviour without a widget: reading and formatting the
// seven styles, the input checks with their Japanese messages, the entry-value
// and change-at-exit bookkeeping, and the history of entered values. A widget
// (config/ssedit_widget.h) feeds it texts and keys and shows what it answers.
// Texts are CP932 bytes; lengths are counted in bytes.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classlib/datetime.h"
#include "platform/classlib/variant.h"

namespace parvane::mailtext {

enum class TSsEditStyle { esNone, esNumeric, esZeroNum, esComma, esMoney, esDate, esTime };
enum class TSsAutoTrim { eaNone, eaTrim, eaTrimLeft, eaTrimRight };
enum class TSsChangeEventMode { cemNormal, cemNonKeydown };

struct TSsEditLength {
  int MaxLength = 0;  // 0: no limit
  int DecLength = 0;  // 0..5 decimal places
};

struct TSsEditOption {
  TSsEditStyle EditStyle = TSsEditStyle::esNone;
  TSsEditLength Length;
  bool DoEmptyCheck = false;
};

class SsEditCore {
 public:
  static constexpr const char* kVersion = "1.10.02";
  static constexpr std::size_t kHistoryLimit = 15;
  // The integer part of a number text is held in 64 bits; longer texts are refused.
  static constexpr std::size_t kMaxIntegerDigits = 18;

  SsEditCore();

  // Properties.
  TSsEditOption EditOption;
  std::string MinValue, MaxValue, NullValue;
  bool AutoRound = false;
  bool ZeroDisplay = true;
  std::string DisplayDateTimeFormat;
  bool ShowMsg = true;
  TSsAutoTrim ExitAutoTrim = TSsAutoTrim::eaTrimRight;
  TSsChangeEventMode ChangeEventMode = TSsChangeEventMode::cemNormal;
  bool ReadOnly = false;
  // While the form loads, texts are taken as they come and nothing is refused.
  bool Loading = false;

  // Handlers. OnInvalid receives each input error instead of the exception.
  std::function<void(const std::string& message)> OnInvalid;
  std::function<void()> OnChangeAtExit;
  std::function<void()> OnEnterKey;
  std::function<void()> OnErrCheck;
  // The widget selects all text and takes the focus when an input is refused.
  std::function<void()> OnSelectAllAndFocus;

  // The checks and the formatting.
  static std::string StripSeparators(TSsEditStyle style, std::string_view text);
  // Plain decimal text only: optional sign, digits, at most one point, at
  // least one digit, at most 18 integer digits, blanks around allowed.
  static bool IsNumberText(std::string_view text);
  bool IsDateText(std::string_view text) const;
  bool IsTimeText(std::string_view text) const;
  // True when the text is too long; raises the length message unless loading.
  bool CheckMaxLength(std::string_view text) const;
  // The formatted text; sets the value. Raises classlib::Exception with the
  // Japanese message on an input error.
  std::string FormatText(TSsEditStyle style, std::string_view text);

  // The text as the edit holds it.
  const std::string& Text() const { return text_; }
  // A text set by the program or a paste: stripped, formatted and stored.
  // Raises on an input error (unless loading, when the text is taken as it is).
  void SetText(std::string_view text);
  // A text changed by typing: stored as it is.
  void TypedText(std::string_view text) { text_ = std::string(text); }

  // The value: NullValue's text for an empty edit when NullValue is set.
  classlib::Variant Value() const;
  void SetValue(const classlib::Variant& value);
  const classlib::Variant& EntryValue() const { return entry_; }

  // Focus and keys, as the widget sees them.
  void Enter();
  // Raises what DoInvalid or OnChangeAtExit raise.
  void Exit();
  void ValidateOnExit();
  void DoInvalid(const std::string& message);
  // A key other than Enter went down.
  void KeyDown(bool isEnter);
  // Enter was pressed: true when the widget must move the focus on.
  bool EnterPressed(bool goNextOnEnterKey);
  // Another key reached the key-press handling.
  void OtherKeyPressed() { handled_ = false; }
  // Whether inserting `inserted` in place of `selectedBytes` selected bytes fits MaxLength.
  bool AcceptsInsertion(std::string_view inserted, std::size_t selectedBytes) const;

  // History of entered values, most recent first.
  void AddHistory(std::string_view text);
  const std::vector<std::string>& History() const { return history_; }
  void ChooseHistory(std::size_t index);

  // Line breaks removed, for pasted text.
  static std::string WithoutLineBreaks(std::string_view text);

 private:
  bool ReadDate(std::string_view text, classlib::TDateTime& date) const;
  static bool ReadTime(std::string_view text, classlib::TDateTime& time);
  std::string FormatNumber(TSsEditStyle style, std::string_view text);
  std::string FormatDate(std::string_view text);
  std::string FormatTime(std::string_view text);
  std::string EmptyText(TSsEditStyle style);
  void Raise(const std::string& message) const;

  std::string text_;
  classlib::Variant value_;
  classlib::Variant entry_;
  bool handled_ = false;
  bool enterPressed_ = false;
  bool keyTyped_ = false;
  std::vector<std::string> history_;
};

}  // namespace parvane::mailtext
