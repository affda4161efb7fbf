#include "config/ssedit_widget.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include "platform/text/cp932.h"

using namespace parvane::config;
using parvane::mailtext::TSsEditStyle;
using parvane::text::cp932;

namespace {

void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(w, &press);
}

void Type(QWidget* w, const QString& text) {
  for (QChar c : text) Key(w, 0, Qt::NoModifier, QString(c));
}

TEST(TSsEditWidget, PasteJoinsLinesAndKeepsTheByteLimit) {
  TSsEdit edit;
  QApplication::clipboard()->setText("ab\r\ncd\nef");
  Key(&edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edit.text(), "abcdef");
  EXPECT_EQ(edit.TextCp932(), "abcdef");

  TSsEdit limited;
  limited.Core().EditOption.Length.MaxLength = 3;
  Type(&limited, QString::fromStdU16String(u"漢字"));  // the second character would make four bytes
  EXPECT_EQ(limited.text(), QString::fromStdU16String(u"漢"));
  Type(&limited, "a");
  EXPECT_EQ(limited.TextCp932(), cp932(u"漢") + "a");
  Type(&limited, "b");
  EXPECT_EQ(limited.TextCp932(), cp932(u"漢") + "a");
}

TEST(TSsEditWidget, EscapeUndoesAndEnterFormats) {
  TSsEdit edit;
  edit.Core().EditOption.EditStyle = TSsEditStyle::esComma;
  int enters = 0;
  edit.Core().OnEnterKey = [&] { ++enters; };
  edit.SetTextCp932("123");
  edit.end(false);
  Type(&edit, "9");
  Key(&edit, Qt::Key_Escape);
  EXPECT_EQ(edit.text(), "123");
  Type(&edit, "4567");
  Key(&edit, Qt::Key_Return);
  EXPECT_EQ(edit.text(), "1,234,567");
  EXPECT_EQ(enters, 1);

  // A refused value goes to OnError, never into Qt's event loop.
  std::string error;
  edit.OnError = [&](const std::exception& e) { error = e.what(); };
  edit.selectAll();
  Type(&edit, "1e3");
  Key(&edit, Qt::Key_Return);
  EXPECT_NE(error.find("数値を正しく入力して下さい"), std::string::npos) << error;
}

TEST(TSsEditWidget, HistoryKeepsEnteredValues) {
  TSsEdit edit;
  edit.Core().OnEnterKey = [] {};
  for (const char* v : {"one", "two", "one"}) {
    edit.selectAll();
    Type(&edit, v);
    Key(&edit, Qt::Key_Return);
    edit.Core().AddHistory(edit.TextCp932());
  }
  EXPECT_EQ(edit.Core().History(), (std::vector<std::string>{"one", "two"}));
}

TEST(TSs2EditWidget, Colours) {
  TSs2Edit edit;
  edit.Core().EditOption.EditStyle = TSsEditStyle::esNumeric;
  const QColor font = edit.FontColor();
  edit.SetZeroColor(Qt::blue);
  struct Case {
    const char* text;
    QColor colour;
  } cases[] = {{"-5", Qt::red}, {"0", Qt::blue}, {"5", font}};
  for (const Case& c : cases) {
    edit.SetTextCp932(c.text);
    EXPECT_EQ(edit.ShownText(), c.colour) << c.text;
    EXPECT_EQ(edit.ShownBackground(), edit.Color());
  }

  // A refused value: white on red until the user types.
  EXPECT_THROW(edit.SetTextCp932("x"), std::exception);
  EXPECT_EQ(edit.ShownBackground(), QColor(Qt::red));
  EXPECT_EQ(edit.ShownText(), QColor(Qt::white));
  Type(&edit, "1");
  EXPECT_FALSE(edit.ShowError());
  EXPECT_EQ(edit.ShownBackground(), edit.Color());

  // ZeroColor follows the font colour while it equals it.
  TSs2Edit follow;
  follow.SetFontColor(Qt::darkGreen);
  EXPECT_EQ(follow.ZeroColor(), QColor(Qt::darkGreen));
  follow.SetZeroColor(Qt::magenta);
  follow.SetFontColor(Qt::black);
  EXPECT_EQ(follow.ZeroColor(), QColor(Qt::magenta));

  // A text edit never takes the number colours.
  TSs2Edit plain;
  plain.SetTextCp932("-5");
  EXPECT_EQ(plain.ShownText(), plain.FontColor());
}

// Font and ErrFont are whole fonts: the error shows in ErrFont, typing
// brings Font back; the parent's font reaches the edit, and the error font
// only where it had the edit font's family, size or style.
TEST(TSs2EditWidget, FontsAndTheParentsFont) {
  EXPECT_STREQ(TSs2Edit::kVersionSsEdit, "1.10.02");
  QWidget parent;
  QFont start = parent.font();
  start.setPointSize(9);
  parent.setFont(start);
  auto* edit = new TSs2Edit(&parent);
  edit->Core().EditOption.EditStyle = TSsEditStyle::esNumeric;
  ASSERT_EQ(edit->Font().pointSize(), 9);
  edit->SetErrFont(start);
  QFont error = start;
  error.setBold(true);
  edit->SetErrFont(error);
  EXPECT_THROW(edit->SetTextCp932("x"), std::exception);
  EXPECT_TRUE(edit->font().bold());
  Type(edit, "1");
  EXPECT_FALSE(edit->font().bold());
  EXPECT_EQ(edit->font().pointSize(), 9);

  // The parent's size is taken by both (the error font had the same size),
  // its style only by Font (the error font had a style of its own).
  QFont larger = start;
  larger.setPointSize(14);
  larger.setItalic(true);
  parent.setFont(larger);
  EXPECT_EQ(edit->Font().pointSize(), 14);
  EXPECT_TRUE(edit->Font().italic());
  EXPECT_EQ(edit->ErrFont().pointSize(), 14);
  EXPECT_TRUE(edit->ErrFont().bold());
  EXPECT_FALSE(edit->ErrFont().italic());
  EXPECT_EQ(edit->font().pointSize(), 14);

  // The parent's colour: ZeroColor follows while it equalled the font colour.
  QPalette colours = parent.palette();
  colours.setColor(QPalette::WindowText, Qt::darkBlue);
  parent.setPalette(colours);
  EXPECT_EQ(edit->FontColor(), QColor(Qt::darkBlue));
  EXPECT_EQ(edit->ZeroColor(), QColor(Qt::darkBlue));

  // Off, the edit keeps its own.
  edit->SetParentFont(false);
  parent.setFont(start);
  EXPECT_EQ(edit->Font().pointSize(), 14);
}

// A font or font colour set in code switches ParentFont off, so the parent's
// next font change leaves it; switching ParentFont on again takes the
// parent's font at once.
TEST(TSs2EditWidget, AFontSetInCodeOutlivesTheParentsFont) {
  struct Case {
    const char* what;
    std::function<void(TSs2Edit&)> set;
    int size;
    QColor colour;
  } cases[] = {
      {"Font", [](TSs2Edit& e) { QFont f = e.Font(); f.setPointSize(20); e.SetFont(f); }, 20, Qt::black},
      {"FontColor", [](TSs2Edit& e) { e.SetFontColor(Qt::darkGreen); }, 9, Qt::darkGreen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QWidget parent;
    QFont start = parent.font();
    start.setPointSize(9);
    parent.setFont(start);
    QPalette black = parent.palette();
    black.setColor(QPalette::WindowText, Qt::black);
    parent.setPalette(black);
    auto* edit = new TSs2Edit(&parent);
    ASSERT_TRUE(edit->ParentFont());
    c.set(*edit);
    EXPECT_FALSE(edit->ParentFont());

    QFont larger = start;
    larger.setPointSize(14);
    parent.setFont(larger);
    QPalette blue = black;
    blue.setColor(QPalette::WindowText, Qt::blue);
    parent.setPalette(blue);
    EXPECT_EQ(edit->Font().pointSize(), c.size);
    EXPECT_EQ(edit->font().pointSize(), c.size);
    EXPECT_EQ(edit->FontColor(), c.colour);
    EXPECT_EQ(edit->ShownText(), c.colour);

    edit->SetParentFont(true);
    EXPECT_EQ(edit->Font().pointSize(), 14);
    EXPECT_EQ(edit->FontColor(), QColor(Qt::blue));
  }
}

TEST(TSsEditWidget, CtrlDPopsTheHistoryUpMostRecentFirst) {
  TSsEdit edit;
  edit.show();
  for (int i = 1; i <= 17; ++i) edit.Core().AddHistory(std::to_string(i));
  QStringList shown;
  QTimer::singleShot(0, [&] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      for (QAction* a : menu->actions()) shown << a->text();
      menu->actions().at(2)->trigger();  // "15"
      menu->close();
    }
  });
  Key(&edit, Qt::Key_D, Qt::ControlModifier, "\x04");
  ASSERT_EQ(shown.size(), 15);
  EXPECT_EQ(shown.front(), "17");
  EXPECT_EQ(shown.back(), "3");
  EXPECT_EQ(edit.text(), "15");
  EXPECT_EQ(edit.Core().History().front(), "15");
  EXPECT_EQ(edit.selectedText(), "15");

  // Read-only: no menu, and the key types nothing.
  edit.setReadOnly(true);
  bool popped = false;
  QTimer::singleShot(0, [&] {
    if (QWidget* popup = QApplication::activePopupWidget()) {
      popped = true;
      popup->close();
    }
  });
  Key(&edit, Qt::Key_D, Qt::ControlModifier, "\x04");
  QApplication::processEvents();
  EXPECT_FALSE(popped);
}

TEST(TSsEditWidget, LeavingChecksButABoxTakingTheFocusDoesNot) {
  TSsEdit edit;
  edit.Core().EditOption.EditStyle = TSsEditStyle::esNumeric;
  edit.Core().MaxValue = "10";
  int errors = 0;
  edit.OnError = [&](const std::exception&) { ++errors; };
  QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
  QApplication::sendEvent(&edit, &in);
  Type(&edit, "11");
  QFocusEvent toBox(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QApplication::sendEvent(&edit, &toBox);
  EXPECT_EQ(errors, 0);
  QFocusEvent toNext(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(&edit, &toNext);
  EXPECT_EQ(errors, 1);
  edit.selectAll();
  Type(&edit, "7");
  QApplication::sendEvent(&edit, &toNext);
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(edit.Core().Value().AsDouble(), 7.0);
}

// A disabled semOriginal field paints its text in the font's colour, not
// greyed, at the offsets of its alignment; semNormal greys it.
TEST(TSsEditWidget, DisabledOriginalLookPaintsTheTextInItsOwnColour) {
  struct Case {
    Qt::Alignment align;
    TSsVAlignment valign;
    TSsShowEnabledMode mode;
    bool dark;
  } cases[] = {
      {Qt::AlignLeft, TSsVAlignment::taTopJustify, TSsShowEnabledMode::semOriginal, true},
      {Qt::AlignRight, TSsVAlignment::taBottomJustify, TSsShowEnabledMode::semOriginal, true},
      {Qt::AlignHCenter, TSsVAlignment::taVCenter, TSsShowEnabledMode::semOriginal, true},
      {Qt::AlignLeft, TSsVAlignment::taTopJustify, TSsShowEnabledMode::semNormal, false},
  };
  for (const Case& c : cases) {
    TSsEdit edit;
    edit.resize(121, 30);
    edit.setText("WWW");
    edit.setAlignment(c.align);
    edit.SetVAlignment(c.valign);
    edit.SetMargins(3, 4);
    edit.SetShowEnabledMode(c.mode);
    edit.setEnabled(false);
    QImage img = edit.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QRect ink;  // the text's dark pixels, the frame excluded
    for (int y = 1; y < img.height() - 1; ++y)
      for (int x = 1; x < img.width() - 1; ++x)
        if (img.pixelColor(x, y).lightness() < 80) ink |= QRect(x, y, 1, 1);
    EXPECT_EQ(!ink.isEmpty(), c.dark) << int(c.align);
    if (!c.dark) continue;
    QPoint origin = edit.DisabledTextOrigin();
    QFontMetrics fm(edit.font());
    EXPECT_NEAR(ink.left(), origin.x(), 2) << int(c.align);
    EXPECT_NEAR(ink.right(), origin.x() + fm.horizontalAdvance("WWW"), 3) << int(c.align);
    EXPECT_GE(ink.top(), origin.y()) << int(c.align);
    EXPECT_LE(ink.bottom(), origin.y() + fm.height()) << int(c.align);
  }
  TSsEdit left;
  left.resize(121, 20);
  left.SetMargins(3, 4);
  EXPECT_EQ(left.DisabledTextOrigin().x(), 1 + 3 + 2);  // border, margin, the border offset and own margin
}

}  // namespace
