#include "config/ssedit_widget.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>

#include "platform/text/cp932.h"

namespace parvane::config {

namespace {
QString Shown(const std::string& cp932) { return QString::fromStdU16String(text::cp932ToUtf16(cp932)); }
std::string Typed(const QString& text) { return text::utf16ToCp932(text.toStdU16String()); }
}  // namespace

TSsEdit::TSsEdit(QWidget* parent) : QLineEdit(parent) {
  resize(121, 20);
  core_.OnSelectAllAndFocus = [this] {
    selectAll();
    setFocus();
  };
  connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
    core_.TypedText(Typed(text));
    TextShown();
  });
}

void TSsEdit::Guard(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    if (OnError) OnError(error);
  }
}

void TSsEdit::ShowCoreText() {
  QString shown = Shown(core_.Text());
  if (text() != shown) {
    int at = cursorPosition();
    setText(shown);
    setCursorPosition(std::min<int>(at, shown.size()));
  }
  TextShown();
}

void TSsEdit::SetTextCp932(const std::string& text) {
  try {
    core_.SetText(text);
  } catch (...) {
    Invalid();
    ShowCoreText();
    throw;
  }
  ShowCoreText();
}

void TSsEdit::SetMargins(int left, int right) { setTextMargins(left, 0, right, 0); }

void TSsEdit::SetVAlignment(TSsVAlignment alignment) {
  vAlignment_ = alignment;
  Qt::Alignment vertical = alignment == TSsVAlignment::taTopJustify      ? Qt::AlignTop
                           : alignment == TSsVAlignment::taBottomJustify ? Qt::AlignBottom
                                                                         : Qt::AlignVCenter;
  setAlignment((this->alignment() & Qt::AlignHorizontal_Mask) | vertical);
}

void TSsEdit::SetShowEnabledMode(TSsShowEnabledMode mode) {
  showEnabledMode_ = mode;
  update();
}

// The text offset: the border's (a framed field has a one-pixel frame) plus
// the edit's own one-pixel margin; horizontally by the alignment and the
// margins, vertically by the vertical alignment.
QPoint TSsEdit::DisabledTextOrigin() const {
  const int border = hasFrame() ? 1 : 0;
  const int offset = border + 1;
  QFontMetrics fm(font());
  int textWidth = fm.horizontalAdvance(text());
  QMargins margins = textMargins();
  int clientWidth = width() - 2 * border, clientHeight = height() - 2 * border;
  int x;
  Qt::Alignment h = alignment() & Qt::AlignHorizontal_Mask;
  if (h & Qt::AlignRight) x = clientWidth - textWidth - offset - margins.right() - 1;
  else if (h & Qt::AlignHCenter) x = (clientWidth - textWidth) / 2;
  else x = margins.left() + offset;
  int diff = clientHeight - fm.height() - 1;
  int y = vAlignment_ == TSsVAlignment::taTopJustify      ? 0
          : vAlignment_ == TSsVAlignment::taBottomJustify ? diff
                                                          : diff / 2 - (diff % 2 != 0 ? 1 : 0);
  return {border + x, border + y};
}

// A disabled semOriginal field paints itself: its background, the frame in
// the window-frame colour and the text in the font's own colour, not greyed.
void TSsEdit::paintEvent(QPaintEvent* event) {
  if (isEnabled() || showEnabledMode_ != TSsShowEnabledMode::semOriginal) {
    QLineEdit::paintEvent(event);
    return;
  }
  QPainter p(this);
  QPalette pal = palette();
  p.fillRect(rect(), pal.color(QPalette::Active, QPalette::Base));
  if (hasFrame()) {
    p.setPen(pal.color(QPalette::Active, QPalette::WindowText));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
  int border = hasFrame() ? 1 : 0;
  p.setClipRect(rect().adjusted(border, border, -border, -border));
  p.setFont(font());
  p.setPen(pal.color(QPalette::Active, QPalette::Text));
  QPoint origin = DisabledTextOrigin();
  QString shown = echoMode() == QLineEdit::Password ? QString(text().size(), QChar(0x25CF)) : text();
  p.drawText(origin.x(), origin.y() + QFontMetrics(font()).ascent(), shown);
}

void TSsEdit::PasteJoined() {
  if (isReadOnly()) return;
  // Qt would keep the line breaks of a pasted text in a one-line field.
  std::string pasted = mailtext::SsEditCore::WithoutLineBreaks(Typed(QApplication::clipboard()->text()));
  QString joined = Shown(pasted);
  int selected = hasSelectedText() ? Typed(selectedText()).size() : 0;
  if (!core_.AcceptsInsertion(pasted, selected)) return;
  insert(joined);
  core_.TypedText(Typed(text()));
  TextShown();
}

void TSsEdit::ShowHistoryMenu() {
  QMenu menu(this);
  const auto& history = core_.History();
  for (std::size_t i = 0; i < history.size(); ++i) {
    QAction* action = menu.addAction(Shown(history[i]));
    connect(action, &QAction::triggered, this, [this, i] {
      Guard([&] {
        core_.ChooseHistory(i);
        ShowCoreText();
        selectAll();
      });
    });
  }
  menu.exec(mapToGlobal(QPoint(width(), 0)));
}

void TSsEdit::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const bool isEnter = key == Qt::Key_Return || key == Qt::Key_Enter;
  core_.KeyDown(isEnter);
  if (key == Qt::Key_D && event->modifiers() == Qt::ControlModifier) {
    if (!isReadOnly()) ShowHistoryMenu();
    return;
  }
  if (isEnter) {
    Guard([&] {
      if (core_.EnterPressed(GoNextOnEnterKey))
        focusNextChild();
      else
        ShowCoreText();
    });
    return;
  }
  if (key == Qt::Key_Escape) {
    undo();
    core_.TypedText(Typed(text()));
    TextShown();
    return;
  }
  if (event->matches(QKeySequence::Paste)) {
    PasteJoined();
    return;
  }
  std::string typed = Typed(event->text());
  bool printable = !event->text().isEmpty() && event->text().at(0).isPrint();
  if (printable && key != Qt::Key_Backspace) {
    int selected = hasSelectedText() ? Typed(selectedText()).size() : 0;
    // The limit counts CP932 bytes, so a two-byte character may not fit.
    if (!core_.AcceptsInsertion(typed, selected)) return;
  }
  core_.OtherKeyPressed();
  QLineEdit::keyPressEvent(event);
}

void TSsEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  // Coming back from a box or a menu is no new entry.
  if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) return;
  core_.Enter();
}

void TSsEdit::focusOutEvent(QFocusEvent* event) {
  // Leaving the field means the focus moved to another control of the
  // window. A box or menu taking the focus is no exit: otherwise the error
  // box of a refused value would itself trigger the check again, and again.
  if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) {
    QLineEdit::focusOutEvent(event);
    return;
  }
  Guard([&] {
    try {
      core_.Exit();
    } catch (...) {
      Invalid();
      ShowCoreText();
      throw;
    }
    ShowCoreText();
  });
  QLineEdit::focusOutEvent(event);
}

void TSsEdit::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createStandardContextMenu();
  // The standard paste would keep line breaks; ours joins them.
  for (QAction* action : menu->actions()) {
    if (action->objectName() == QLatin1String("edit-paste")) {
      disconnect(action, nullptr, nullptr, nullptr);
      connect(action, &QAction::triggered, this, [this] { PasteJoined(); });
    }
  }
  menu->exec(event->globalPos());
  delete menu;
}

TSs2Edit::TSs2Edit(QWidget* parent) : TSsEdit(parent) {
  color_ = palette().color(QPalette::Base);
  fontColor_ = palette().color(QPalette::Text);
  minusColor_ = Qt::red;
  zeroColor_ = fontColor_;
  errColor_ = Qt::red;
  errFontColor_ = Qt::white;
  font_ = QWidget::font();
  errFont_ = font_;
  WatchParent();
  connect(this, &QLineEdit::textEdited, this, [this] {
    if (showError_) SetShowError(false);
  });
  Recolour();
}

// A font (or font colour) set in code is the edit's own from then on: a later
// change of the parent's font no longer replaces it.
void TSs2Edit::SetFontColor(QColor c) {
  parentFont_ = false;
  if (fontColor_ == zeroColor_) zeroColor_ = c;
  fontColor_ = c;
  Recolour();
}

void TSs2Edit::SetFont(const QFont& font) {
  parentFont_ = false;
  font_ = font;
  Recolour();
}

void TSs2Edit::SetErrFont(const QFont& font) {
  errFont_ = font;
  Recolour();
}

void TSs2Edit::SetParentFont(bool on) {
  const bool switchedOn = on && !parentFont_;
  parentFont_ = on;
  if (switchedOn && watchedParent_) TakeParentFont();
}

void TSs2Edit::WatchParent() {
  if (watchedParent_) watchedParent_->removeEventFilter(this);
  watchedParent_ = parentWidget();
  if (watchedParent_) watchedParent_->installEventFilter(this);
}

void TSs2Edit::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ParentChange) WatchParent();
  TSsEdit::changeEvent(event);
}

bool TSs2Edit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watchedParent_ && parentFont_ &&
      (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)) {
    TakeParentFont();
  }
  return TSsEdit::eventFilter(watched, event);
}

// The error font keeps what it has of its own: it takes the parent's family,
// size and style only where it had the edit font's.
void TSs2Edit::TakeParentFont() {
  const QFont parent = watchedParent_->font();
  const QColor parentColour = watchedParent_->palette().color(QPalette::WindowText);
  if (errFont_.family() == font_.family()) errFont_.setFamily(parent.family());
  if (errFont_.pointSizeF() == font_.pointSizeF()) errFont_.setPointSizeF(parent.pointSizeF());
  if (errFont_.bold() == font_.bold() && errFont_.italic() == font_.italic() &&
      errFont_.underline() == font_.underline() && errFont_.strikeOut() == font_.strikeOut()) {
    errFont_.setBold(parent.bold());
    errFont_.setItalic(parent.italic());
    errFont_.setUnderline(parent.underline());
    errFont_.setStrikeOut(parent.strikeOut());
  }
  if (fontColor_ == zeroColor_) zeroColor_ = parentColour;
  font_ = parent;
  fontColor_ = parentColour;
  Recolour();
}

QColor TSs2Edit::ShownBackground() const { return palette().color(QPalette::Active, QPalette::Base); }
QColor TSs2Edit::ShownText() const { return palette().color(QPalette::Active, QPalette::Text); }

void TSs2Edit::Recolour() {
  QPalette p = palette();
  QColor background = color_;
  QColor foreground = fontColor_;
  if (showError_) {
    background = errColor_;
    foreground = errFontColor_;
  } else {
    using S = mailtext::TSsEditStyle;
    S style = Core().EditOption.EditStyle;
    if (style == S::esNumeric || style == S::esZeroNum || style == S::esComma || style == S::esMoney) {
      try {
        double value = Core().Value().AsDouble();
        if (value < 0)
          foreground = minusColor_;
        else if (value == 0)
          foreground = zeroColor_;
      } catch (const std::exception&) {
        // A value that is no number (a typed text not yet checked) keeps the font colour.
      }
    }
  }
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    p.setColor(group, QPalette::Base, background);
    p.setColor(group, QPalette::Text, foreground);
  }
  setPalette(p);
  // Every attribute marked as set: otherwise Qt would pass the parent's font
  // on to the attributes the edit's own font leaves unset.
  QFont shown = showError_ ? errFont_ : font_;
  shown.setResolveMask(QFont::AllPropertiesResolved);
  setFont(shown);
  update();
}

}  // namespace parvane::config
