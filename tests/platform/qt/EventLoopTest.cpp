/*
 * Checks what still works while Qt runs a nested modal loop: posted messages, the end of the
 * program, timers, exceptions and signals. The dialog tests share one order. When first registers
 * a condition and an action, then a blocking call such as ShowErrorBox or ExecuteSaveDialog spins
 * the loop, and the action looks at the open dialog, keeps what it saw in locals and closes it.
 * The expectations on those locals come after the blocking call has returned. Messages travel
 * through a recording window of the fixture.
 */
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QWindow>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "QtTestSupport.h"
#include "platform/core/runtime/Exceptions.h"
#include "platform/core/vcl/Timer.h"
#include "platform/core/winapi/Windows.h"
#include "platform/qt/QtDialogs.h"
#include "platform/qt/QtEventPump.h"

namespace platform::qt::test {
namespace {

// The backend creates the dialog itself, so the tests have to look for it among the top-level
// widgets. A hidden dialog is passed over; the result stays null until one is on screen, which
// lets it serve as a When condition.
QFileDialog* OpenFileDialog() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return d;
  }
  return nullptr;
}

class EventLoopTest : public QtSystemTest {
 protected:
  // A window of ours that records what reaches it.
  HWND Recorder() {
    // The callback captures the fixture, so the window must be deallocated before the fixture
    // goes. The message is recorded before onMessage runs: a handler that throws still leaves its
    // entry in received.
    return AllocateHWnd([this](TMessage& m) {
      received.push_back(m.Msg);
      if (onMessage) onMessage(m);
    });
  }
  std::vector<UINT> received;
  std::function<void(TMessage&)> onMessage;
};

TEST_F(EventLoopTest, PostedMessagesAreDispatchedInsideQtsOwnModalLoops) {
  const HWND window = Recorder();
  bool boxWasOpen = false;
  onMessage = [&](TMessage&) {
    // Both lines run inside the box's own loop. Accepting the box ends that loop and lets
    // ShowErrorBox return, so a message that is not dispatched there would leave the test waiting.
    boxWasOpen = OpenMessageBox() != nullptr;
    if (QMessageBox* box = OpenMessageBox()) box->accept();
  };
  // The message is posted before the box opens and can only be dispatched by its loop.
  When([] { return OpenMessageBox() != nullptr; }, [&] { PostMessageA(window, WM_USER, 0, 0); });
  backend->ShowErrorBox("Probe", "while open");
  EXPECT_EQ(received, (std::vector<UINT>{WM_USER}));
  EXPECT_TRUE(boxWasOpen);
  DeallocateHWnd(window);
}

TEST_F(EventLoopTest, EndingTheProgramClosesAnOpenErrorBox) {
  // Nothing here answers the box: that ShowErrorBox returns at all shows that Terminate closed it.
  When([] { return OpenMessageBox() != nullptr; }, [&] { application->Terminate(); });
  backend->ShowErrorBox("Probe", "closed by the end");
  EXPECT_TRUE(application->Terminated());
}

TEST_F(EventLoopTest, EndingTheProgramCancelsAnOpenSaveDialog) {
  When([] { return OpenFileDialog() != nullptr; }, [&] { application->Terminate(); });
  SaveDialogRequest request;
  request.fileName = "capture.txt";
  // A dialog closed by the end of the program gives the same empty result as one the user cancels.
  EXPECT_EQ(backend->ExecuteSaveDialog(request), std::nullopt);
  EXPECT_TRUE(application->Terminated());
}

// The error of the last steps (the settings cannot be written) must be seen before the end.
TEST_F(EventLoopTest, AnErrorBoxShownWhileTheProgramWindsDownStaysUntilAnswered) {
  // Settle lets the work that follows Terminate run first, so the box below opens in a program
  // that has already ended, unlike the tests above, where the end comes while the dialog is open.
  application->Terminate();
  Settle();
  ASSERT_TRUE(application->Terminated());
  const HWND window = Recorder();
  bool openAfterAPass = false;
  When([] { return OpenMessageBox() != nullptr; },
       [&] {
         // A pass of the loop that dispatches something: the end's closing runs after it.
         PostMessageA(window, WM_USER, 0, 0);
         // The second When waits for the recorded message, so its action runs a pass later than
         // the one that posted it. Looking at the box in the outer action would be too early to
         // notice that it gets closed.
         When([&] { return !received.empty(); },
              [&] {
                openAfterAPass = OpenMessageBox() != nullptr;
                if (QMessageBox* box = OpenMessageBox()) box->accept();
              });
       });
  backend->ShowErrorBox("Probe", "seen at the end");
  EXPECT_TRUE(openAfterAPass);
  DeallocateHWnd(window);
}

TEST_F(EventLoopTest, QtsOwnDialogsSpeakJapanese) {
  QStringList buttons;
  QStringList headers;
  QStringList cut;
  bool widgetDialog = false;
  When([] { return OpenFileDialog() != nullptr; },
       [&] {
         QFileDialog* d = OpenFileDialog();
         // The buttons and headers below can be read only because the dialog is built from Qt
         // widgets; a native one would have no such children.
         widgetDialog = d->testOption(QFileDialog::DontUseNativeDialog);
         for (QPushButton* b : d->findChildren<QPushButton*>()) {
           // Only captions the user can see count.
           if (b->isVisible()) buttons << b->text();
         }
         // The detail view's headers, each as wide as its text needs.
         if (auto* view = d->findChild<QTreeView*>()) {
           QHeaderView* header = view->header();
           for (int i = 0; i < header->count(); ++i) {
             headers << view->model()->headerData(i, Qt::Horizontal).toString();
             // A section narrower than its hint would cut its title short; the title is kept so
             // that a failure names the column.
             if (header->sectionSize(i) < header->sectionSizeHint(i)) cut << headers.back();
           }
         }
         d->reject();
       });
  backend->ExecuteSaveDialog(SaveDialogRequest{});
  EXPECT_TRUE(widgetDialog);
  // Buttons are searched as one joined text, so a caption with something added to it, such as a
  // shortcut letter, still matches. The headers are compared as whole entries.
  const QString all = buttons.join(QLatin1Char('|'));
  EXPECT_TRUE(all.contains(QString::fromUtf8("保存"))) << all.toStdString();
  EXPECT_TRUE(all.contains(QString::fromUtf8("キャンセル"))) << all.toStdString();
  EXPECT_TRUE(headers.contains(QString::fromUtf8("名前"))) << headers.join(u'|').toStdString();
  EXPECT_TRUE(headers.contains(QString::fromUtf8("サイズ"))) << headers.join(u'|').toStdString();
  EXPECT_TRUE(cut.isEmpty()) << cut.join(u'|').toStdString();
}

// A message box is made modal by Qt before we set its modality: its native window must still
// be window-modal, or it blocks the tray icon (a window of its own) while it waits.
TEST_F(EventLoopTest, TheErrorBoxBlocksNoWindowItDoesNotBelongTo) {
  QWidget other;
  other.show();
  // Both locals start with the failing answer, so the test cannot pass if the action never runs.
  Qt::WindowModality modality = Qt::ApplicationModal;
  bool otherBlocked = true;
  When([] { return OpenMessageBox() != nullptr; },
       [&] {
         // Asks the native window and not the widget, because the two can hold different
         // modalities.
         modality = OpenMessageBox()->windowHandle()->modality();
         otherBlocked = QGuiApplication::modalWindow() &&
                        QGuiApplication::modalWindow()->modality() == Qt::ApplicationModal;
         OpenMessageBox()->accept();
       });
  backend->ShowErrorBox("Probe", "while open");
  EXPECT_EQ(modality, Qt::WindowModal);
  EXPECT_FALSE(otherBlocked);
}

TEST_F(EventLoopTest, SaveDialogAnswersWithTheChosenPath) {
  SaveDialogRequest request;
  // The name has no suffix: the default extension ".txt" reaches Qt as "txt", and accepting the
  // dialog turns "/tmp/capture" into "/tmp/capture.txt".
  request.fileName = "/tmp/capture";
  request.defaultExt = ".txt";
  request.filter = "テキスト文書(*.txt)|*.txt";
  QStringList seenFilters;
  QString seenSuffix;
  bool confirmsOverwrite = true;
  When([] { return OpenFileDialog() != nullptr; },
       [&] {
         QFileDialog* d = OpenFileDialog();
         seenFilters = d->nameFilters();
         seenSuffix = d->defaultSuffix();
         confirmsOverwrite = !d->testOption(QFileDialog::DontConfirmOverwrite);
         // QFileDialog makes accept protected, while QDialog has it public. The call is virtual,
         // so the file dialog's own version still runs.
         static_cast<QDialog*>(d)->accept();
       });
  const std::optional<std::string> chosen = backend->ExecuteSaveDialog(request);
  EXPECT_EQ(seenFilters, QStringList{QString::fromUtf8("テキスト文書(*.txt)")});
  EXPECT_EQ(seenSuffix, QStringLiteral("txt"));
  EXPECT_FALSE(confirmsOverwrite);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, "/tmp/capture.txt");

  When([] { return OpenFileDialog() != nullptr; }, [] { OpenFileDialog()->reject(); });
  EXPECT_EQ(backend->ExecuteSaveDialog(request), std::nullopt);
}

TEST(NameFiltersTest, StoredFiltersBecomeQtNameFilters) {
  struct Case {
    std::string stored;
    QStringList expected;
  };
  // Stored filters are pairs of description and pattern, parted by bars. A pattern already written
  // in the description is not added again, semicolons become spaces, and a description without a
  // pattern gives no filter.
  const std::vector<Case> cases = {
      {"テキスト文書(*.txt)|*.txt", {QString::fromUtf8("テキスト文書(*.txt)")}},
      {"Text|*.txt|All|*.*", {"Text (*.txt)", "All (*.*)"}},
      {"Logs|*.log;*.txt", {"Logs (*.log *.txt)"}},
      {"", {}},
      {"No pattern", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(NameFilters(c.stored), c.expected) << c.stored;
}

TEST_F(EventLoopTest, AnExceptionFromAUserActionGoesToTheErrorBox) {
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool modalToAll = true;
  When([] { return OpenMessageBox() != nullptr; },
       [&] {
         QMessageBox* box = OpenMessageBox();
         title = box->windowTitle();
         text = box->text();
         icon = box->icon();
         modalToAll = box->windowModality() == Qt::ApplicationModal;
         box->accept();
       });
  const HWND window = Recorder();
  onMessage = [](TMessage&) { throw Exception("壊れました"); };
  // As a timer or a click would enter: from Qt, through the guarded entry.
  QTimer::singleShot(0, [&] { PostMessageA(window, WM_USER, 0, 0); });
  // The box opens in a loop nested in this one, and its action sets the title before accepting.
  ASSERT_TRUE(RunUntil([&] { return !title.isEmpty(); }));
  EXPECT_EQ(title, QString::fromStdString(application->Title()));
  // The box adds a full stop to the exception's message.
  EXPECT_EQ(text, QString::fromUtf8("壊れました."));
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_FALSE(modalToAll);
  DeallocateHWnd(window);
}

TEST_F(EventLoopTest, TimersPostTimerMessagesFromTheLoop) {
  TTimer& timer = Make<TTimer>(*application);
  int ticks = 0;
  timer.SetInterval(5);
  timer.SetOnTimer([&](TObject*) {
    // The timer is switched off from inside its own third tick; Settle below then gives a stray
    // fourth one the chance to show up.
    if (++ticks == 3) timer.SetEnabled(false);
  });
  ASSERT_TRUE(RunUntil([&] { return ticks >= 3; }));
  Settle();
  EXPECT_EQ(ticks, 3);
}

TEST_F(EventLoopTest, WaitForEventsReturnsAfterAWake) {
  const HWND window = Recorder();
  // The post comes 10 ms later, so received is still empty when the wait starts.
  QTimer::singleShot(10, [&] { PostMessageA(window, WM_USER + 1, 0, 0); });
  System::Current().RunUntil([&] { return !received.empty(); });
  EXPECT_EQ(received, (std::vector<UINT>{WM_USER + 1}));
  DeallocateHWnd(window);
}

TEST_F(EventLoopTest, HeldPumpKeepsMessagesUntilReleased) {
  const HWND window = Recorder();
  {
    // The hold lasts to the closing brace. Processing events inside it must deliver nothing, and
    // the message must survive until the release.
    EventPump::Hold hold(backend->Pump());
    PostMessageA(window, WM_USER, 0, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(received.empty());
  }
  ASSERT_TRUE(RunUntil([&] { return !received.empty(); }));
  DeallocateHWnd(window);
}

TEST_F(EventLoopTest, QueuedOnceRunsOnceForRequestsBeforeItAndAgainForOnesDuringIt) {
  int runs = 0;
  QueuedOnce report(backend->Pump(), [&] {
    // A change told while the report runs needs a report of its own.
    if (++runs == 1) report.Request();
  });
  report.Request();
  report.Request();
  report.Request();
  ASSERT_TRUE(RunUntil([&] { return runs == 2; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(runs, 2);

  // A run still queued when its owner goes is dropped.
  bool ran = false;
  // The temporary owner is destroyed at the end of this statement, with its request still queued.
  std::make_unique<QueuedOnce>(backend->Pump(), [&] { ran = true; })->Request();
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
}

TEST_F(EventLoopTest, SessionQuitEndsTheProgram) {
  QEvent quit(QEvent::Quit);
  QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
  ASSERT_TRUE(RunUntil([&] { return application->Terminated(); }));
  EXPECT_TRUE(backend->EndRequested());
}

class SignalTest : public QtSystemTest {
 protected:
  SignalTest() : QtSystemTest(WithSignals()) {}
  // Static, because it is called for the base constructor's argument, before this object's own
  // part exists.
  static QtBackend::Options WithSignals() {
    QtBackend::Options options = TestOptions();
    options.handleSignals = true;
    return options;
  }
};

TEST_F(SignalTest, TerminationSignalsEndTheProgramFromTheLoop) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    // Each signal needs an application that has not ended yet. The old one is destroyed first;
    // assigning alone would build the new one while the old still lives.
    application.reset();
    application = std::make_unique<TApplication>();
    std::raise(signal);
    EXPECT_FALSE(application->Terminated());  // nothing runs inside the handler
    ASSERT_TRUE(RunUntil([&] { return application->Terminated(); })) << signal;
  }
  // Ended from outside: an error at the end is written out, not shown in a box.
  backend->ShowErrorBox("quillnest", "no box");
  // No When is registered to answer a box, so a box shown here would have kept the call above from
  // returning.
  EXPECT_EQ(OpenMessageBox(), nullptr);
}

}  // namespace
}  // namespace platform::qt::test
