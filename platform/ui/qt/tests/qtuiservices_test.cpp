/*
 * Drives the Qt services through real modal dialogs and worker threads. As a dialog call blocks
 * the test, each test first arms whenShown with what the user would do, then makes the call, and
 * checks the answer and the captured widget state afterwards. The queue tests instead let a worker
 * wait in Synchronize while the main thread runs an event loop or ProcessMessages.
 */
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include "platform/classlib/thread.h"
#include "platform/os/tempfiles.h"
#include "platform/text/cp932.h"
#include "platform/ui/qt/qtuiservices.h"

using namespace parvane::ui;
using parvane::text::cp932;

namespace {

// The QApplication lives in main (tests/main.cpp).
class QtUi : public ::testing::Test {
 protected:
  // Acts on the modal dialog once it is up (polling, as exec() shows it first).
  template <typename Dialog>
  static void whenShown(std::function<void(Dialog*)> act) {
    // On the heap because it must outlive this function, which returns before the dialog is
    // opened. It deletes itself once it has acted.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
      if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
        // Stopped before act runs, so that one arming answers one dialog.
        timer->stop();
        timer->deleteLater();
        act(dialog);
      }
    });
    // The ticks are delivered by the dialog's own event loop, so this has to be called before the
    // blocking call.
    timer->start(5);
  }

  // Built anew for each test, so the wake hook is installed and cleared around every one.
  QtUiServices ui;
};

TEST_F(QtUi, MessageBoxAnsweredWithNoReturnsIdNo) {
  QString shownText, shownCaption;
  QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
  int buttons = 0;
  whenShown<QMessageBox>([&](QMessageBox* box) {
    shownText = box->text();
    shownCaption = box->windowTitle();
    shownIcon = box->icon();
    buttons = static_cast<int>(box->buttons().size());
    // The click ends exec() and lets MessageBox return.
    box->button(QMessageBox::No)->click();
  });
  const int answer = ui.MessageBox(cp932(u"削除しますか？"), cp932(u"確認"), MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(answer, IDNO);
  EXPECT_EQ(shownText, QString::fromUtf8("削除しますか？"));
  EXPECT_EQ(shownCaption, QString::fromUtf8("確認"));
  EXPECT_EQ(shownIcon, QMessageBox::Question);
  EXPECT_EQ(buttons, 2);
}

TEST_F(QtUi, EveryKindOfLineEndInABoxIsALineBreak) {
  QString shownText;
  whenShown<QMessageBox>([&](QMessageBox* box) {
    shownText = box->text();
    box->button(QMessageBox::Ok)->click();
  });
  // One CR, one CR LF and one LF: three line ends of different kinds must give exactly three
  // breaks, with no blank line from the CR LF.
  ui.MessageBox(cp932(u"一行目\r二行目\r\n三行目\n四行目"), cp932(u"エラー"), MB_OK | MB_ICONERROR);
  EXPECT_EQ(shownText, QString::fromUtf8("一行目\n二行目\n三行目\n四行目"));
}

TEST_F(QtUi, EnterTakesTheDefaultButtonAndEscapeTheCancelButton) {
  whenShown<QMessageBox>([](QMessageBox* box) {
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Return goes to the focused button, as a real key press would; the box itself is the fallback
    // when nothing has focus.
    QApplication::sendEvent(box->focusWidget() != nullptr ? box->focusWidget() : box, &enter);
  });
  // The second of Abort, Retry and Ignore is the default, so Enter must give Retry.
  EXPECT_EQ(ui.MessageBox("Retry?", "Caption", MB_ABORTRETRYIGNORE | MB_DEFBUTTON2), IDRETRY);

  whenShown<QMessageBox>([](QMessageBox* box) {
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent to the box, since the dialog and not a button handles Escape.
    QApplication::sendEvent(box, &escape);
  });
  EXPECT_EQ(ui.MessageBox("Go on?", "Caption", MB_YESNOCANCEL), IDCANCEL);

  whenShown<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); });
  EXPECT_EQ(ui.MessageBox("Done", "Caption", MB_OK | MB_ICONINFORMATION), IDOK);

  // A Yes/No box dismissed by closing its window answers No.
  whenShown<QMessageBox>([](QMessageBox* box) { box->close(); });
  // There is no Cancel button here, so the answer must come from the escape rule.
  EXPECT_EQ(ui.MessageBox("Delete?", "Caption", MB_YESNO), IDNO);
}

TEST_F(QtUi, InputBoxGivesTheEditedTextOrTheDefault) {
  QString shownPrompt;
  whenShown<QInputDialog>([&](QInputDialog* dialog) {
    shownPrompt = dialog->labelText();
    // The default has to be in the field before anything is typed.
    EXPECT_EQ(dialog->textValue(), QString::fromUtf8("既定値"));
    dialog->setTextValue(QString::fromUtf8("入力された文字"));
    dialog->accept();
  });
  EXPECT_EQ(ui.InputBox("Title", cp932(u"名前を入力"), cp932(u"既定値")), cp932(u"入力された文字"));
  EXPECT_EQ(shownPrompt, QString::fromUtf8("名前を入力"));

  whenShown<QInputDialog>([](QInputDialog* dialog) {
    dialog->setTextValue("typed, then cancelled");
    dialog->reject();
  });
  // The typed text is dropped on cancel and the caller gets its default back.
  EXPECT_EQ(ui.InputBox("Title", "Prompt", "default"), "default");
}

TEST_F(QtUi, QueuedCallsRunFromTheEventLoop) {
  std::atomic<bool> done{false};
  // A plain bool is enough: it is written by the synchronized call and read only after the join.
  bool ranOnMain = false;
  std::thread worker([&] {
    // Blocks the worker until the main thread has run the call.
    parvane::classlib::Synchronize([&] { ranOnMain = parvane::classlib::IsMainThread(); });
    done = true;
  });
  // A plain Qt event loop (as inside a modal dialog) serves the queue.
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done) loop.quit();
  });
  poll.start(2);
  // Ends the loop after five seconds if the worker has not finished by then.
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  loop.exec();
  worker.join();
  EXPECT_TRUE(done);
  EXPECT_TRUE(ranOnMain);
}

TEST_F(QtUi, ProcessMessagesServesAWaitingWorker) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    parvane::classlib::Synchronize([] {});
    done = true;
  });
  // Up to 5000 rounds with a pause of 1 ms each, so a call that is never served ends the loop
  // after some five seconds.
  for (int i = 0; i < 5000 && !done; ++i) {
    ui.ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  worker.join();
  EXPECT_TRUE(done);
}

TEST_F(QtUi, StartsProgramsDetached) {
  const std::string folder = parvane::os::createTempFolder("PV~");
  // A detached process cannot be waited for, so the file it creates is the sign that it ran.
  const std::string marker = folder + "/started";
  ASSERT_TRUE(ui.StartDetached("/bin/sh", {"-c", "echo ok > '" + marker + "'"}));
  // Waits up to about 2.5 seconds (500 times 5 ms) for the shell to write the file.
  for (int i = 0; i < 500 && !std::filesystem::exists(marker); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(std::filesystem::exists(marker));
  // A program that cannot be started must be reported at once by the return value.
  EXPECT_FALSE(ui.StartDetached(folder + "/no-such-program", {}));
  std::filesystem::remove_all(folder);
}

// The checks hold with or without a tray, as the tip is read back from the base class and the
// double click is made by a direct call.
TEST_F(QtUi, TrayIconKeepsItsStateWithoutATray) {
  auto tray = ui.CreateTrayIcon();
  tray->SetTip(cp932(u"パルヴァーネ"));
  tray->SetVisible(true);
  EXPECT_EQ(tray->Tip(), cp932(u"パルヴァーネ"));
  // A failing handler is shown as the application's error box.
  ui.SetTitle("PARVANEMAIN");
  QString caption, text;
  whenShown<QMessageBox>([&](QMessageBox* box) {
    caption = box->windowTitle();
    text = box->text();
    box->button(QMessageBox::Ok)->click();
  });
  // The exception must not reach this test: it goes to OnError and from there to ShowException,
  // whose box the armed timer closes.
  tray->OnDoubleClick = [] { throw parvane::classlib::Exception(std::u16string_view(u"失敗しました")); };
  tray->DoubleClicked();
  EXPECT_EQ(caption, "PARVANEMAIN");
  EXPECT_EQ(text, QString::fromUtf8("失敗しました"));
}

}  // namespace
