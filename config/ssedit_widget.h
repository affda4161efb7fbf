#pragma once
// The formatted edit as a Qt line edit: TSsEdit feeds mailtext::SsEditCore with
// what the user types and shows what it formats; TSs2Edit adds the colours for
// negative, zero and refused values.
#include <QColor>
#include <QFont>
#include <QLineEdit>

#include <exception>
#include <functional>
#include <string>

#include "mailtext/ssedit.h"

namespace parvane::config {

enum class TSsShowEnabledMode { semNormal, semOriginal };
enum class TSsVAlignment { taTopJustify, taBottomJustify, taVCenter };

class TSsEdit : public QLineEdit {
 public:
  explicit TSsEdit(QWidget* parent = nullptr);

  mailtext::SsEditCore& Core() { return core_; }
  const mailtext::SsEditCore& Core() const { return core_; }

  // The text as CP932 bytes. Setting it formats it (outside loading, an input
  // error raises as the core raises it).
  std::string TextCp932() const { return core_.Text(); }
  void SetTextCp932(const std::string& text);

  bool GoNextOnEnterKey = false;
  void SetMargins(int left, int right);
  void SetVAlignment(TSsVAlignment alignment);
  void SetShowEnabledMode(TSsShowEnabledMode mode);
  TSsShowEnabledMode ShowEnabledMode() const { return showEnabledMode_; }
  TSsVAlignment VAlignment() const { return vAlignment_; }
  // Where a disabled semOriginal field draws its text (client coordinates of
  // the text's top-left corner).
  QPoint DisabledTextOrigin() const;

  // Receives what a handler raised while Qt dispatched an event; exceptions
  // never go back into Qt's event loop.
  std::function<void(const std::exception&)> OnError;

  // Pastes the clipboard's text joined into one line.
  void PasteJoined();
  // The history menu (Ctrl+D); shown by ShowHistoryMenu, built by HistoryMenu.
  void ShowHistoryMenu();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

  // After every text change the core holds (formatting, typing, refusal).
  virtual void TextShown() {}
  virtual void Invalid() {}

  void Guard(const std::function<void()>& action);
  void ShowCoreText();

 private:
  mailtext::SsEditCore core_;
  TSsShowEnabledMode showEnabledMode_ = TSsShowEnabledMode::semNormal;
  TSsVAlignment vAlignment_ = TSsVAlignment::taTopJustify;
};

class TSs2Edit : public TSsEdit {
 public:
  static constexpr const char* kVersion = "1.04.00";
  // The version of the formatted edit it is made from.
  static constexpr const char* kVersionSsEdit = mailtext::SsEditCore::kVersion;
  explicit TSs2Edit(QWidget* parent = nullptr);

  // The font (family, size, style) shown when no error is shown, and the one
  // shown with an error; their colours are FontColor and ErrFontColor.
  const QFont& Font() const { return font_; }
  void SetFont(const QFont& font);
  const QFont& ErrFont() const { return errFont_; }
  void SetErrFont(const QFont& font);
  // On: a change of the parent's font becomes the edit's font (Font,
  // FontColor, and ErrFont where it matched Font). Setting Font or FontColor
  // switches it off; switching it on takes the parent's font at once.
  bool ParentFont() const { return parentFont_; }
  void SetParentFont(bool on);

  QColor Color() const { return color_; }
  void SetColor(QColor c) { color_ = c; Recolour(); }
  QColor MinusColor() const { return minusColor_; }
  void SetMinusColor(QColor c) { minusColor_ = c; Recolour(); }
  QColor ZeroColor() const { return zeroColor_; }
  void SetZeroColor(QColor c) { zeroColor_ = c; Recolour(); }
  QColor ErrColor() const { return errColor_; }
  void SetErrColor(QColor c) { errColor_ = c; Recolour(); }
  QColor ErrFontColor() const { return errFontColor_; }
  void SetErrFontColor(QColor c) { errFontColor_ = c; Recolour(); }
  // The font colour when no error is shown; ZeroColor follows it while equal.
  QColor FontColor() const { return fontColor_; }
  void SetFontColor(QColor c);
  bool ShowError() const { return showError_; }
  void SetShowError(bool on) { showError_ = on; Recolour(); }

  // The colours now shown.
  QColor ShownBackground() const;
  QColor ShownText() const;

 protected:
  void TextShown() override { Recolour(); }
  void Invalid() override { SetShowError(true); }
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Recolour();
  void WatchParent();
  void TakeParentFont();

  QColor color_, minusColor_, zeroColor_, errColor_, errFontColor_, fontColor_;
  QFont font_, errFont_;
  QWidget* watchedParent_ = nullptr;
  bool parentFont_ = true;
  bool showError_ = false;
};

}  // namespace parvane::config
