/*
 * Starts the test program's single QApplication and gives each test its own System on a Qt
 * backend. The fixture builds the backend, the system and then the application object, and takes
 * them down in reverse with the loop run in between. The waiting helpers turn Qt's loop in the
 * test's own thread, so timers, posted messages and menus go on while a test waits.
 */
#include "QtTestSupport.h"

#include <QTimer>

namespace platform::qt::test {

QApplication& App() {
  static int argc = 1;
  static char name[] = "platform_qt_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    auto* created = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return created;
  }();
  return *app;
}

void When(std::function<bool()> ready, std::function<void()> step) {
  auto* timer = new QTimer;
  // The timer stops before the step runs: a step that opens a nested loop, such as a modal box,
  // would otherwise be started again by the next tick.
  QObject::connect(timer, &QTimer::timeout, timer, [timer, ready, step] {
    if (!ready()) return;
    timer->stop();
    timer->deleteLater();
    step();
  });
  timer->start(5);
}

QMessageBox* OpenMessageBox() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
  }
  return nullptr;
}

namespace {
// The application lives as long as the test program.
struct AppEnvironment : ::testing::Environment {
  void SetUp() override { App(); }
};
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);
}  // namespace

QtSystemTest::QtSystemTest(QtBackend::Options options) {
  App();
  auto owned = std::make_unique<QtBackend>(nullptr, options);
  backend = owned.get();
  system = std::make_unique<System>(std::move(owned));
  application = std::make_unique<TApplication>();
}

QtSystemTest::~QtSystemTest() {
  // The application goes first, while the system that handles its last posted messages is still
  // there.
  application.reset();
  Settle();
  system.reset();
  // Widgets handed to deleteLater go now.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

bool QtSystemTest::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  QElapsedTimer clock;
  clock.start();
  // The deadline wakes the loop even when nothing else happens.
  QTimer deadline;
  deadline.setSingleShot(true);
  deadline.start(static_cast<int>(limit.count()));
  while (!done()) {
    if (clock.elapsed() >= limit.count()) return done();
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

void QtSystemTest::Settle() {
  // Handling an event may post a message and the other way round, so one pass is not enough; the
  // bound ends it if they keep causing each other.
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (System::Installed()) System::Current().ProcessPosted();
  }
}

}  // namespace platform::qt::test
