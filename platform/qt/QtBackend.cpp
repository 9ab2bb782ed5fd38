#include "platform/qt/QtBackend.h"

#include <unistd.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <thread>
#include <utility>

#include "platform/core/vcl/Application.h"
#include "platform/core/vcl/Forms.h"
#include "platform/core/winapi/System.h"
#include "platform/core/winapi/Windows.h"
#include "platform/linux/LockFileMutex.h"
#include "platform/linux/ProgramFiles.h"
#include "platform/linux/ShellOpen.h"
#include "platform/linux/X11ApplicationWindow.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11Windows.h"
#include "platform/qt/PosixSignalWatcher.h"
#include "platform/qt/QtDialogs.h"
#include "platform/qt/QtEventPump.h"
#include "platform/qt/QtFormView.h"
#include "platform/qt/QtModalStack.h"
#include "platform/qt/QtPopupMenu.h"
#include "platform/qt/QtTray.h"
#include "platform/qt/QtWaylandClipboard.h"
#include "platform/qt/QtX11Clipboard.h"

// After Qt's headers: the events Qt hands to native event filters.
#include <xcb/xcb.h>

namespace platform::qt {

namespace {

// The session (or anyone calling quit()) asks the application to quit: the program ends as
// when its main window is closed.
class QuitFilter : public QObject {
 public:
  explicit QuitFilter(std::function<void()> onQuit) : onQuit_(std::move(onQuit)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
      onQuit_();
      return true;
    }
    return false;
  }

 private:
  std::function<void()> onQuit_;
};

// The backend whose program ends at exit() if it still runs then.
QtBackend* endAtExit = nullptr;

QtMessageHandler previousMessageHandler = nullptr;

// What Qt's platforms say just before they end the process because the display connection broke.
bool TellsOfLostDisplay(const QString& message) {
  return message.startsWith(QLatin1String("The X11 connection broke")) ||
         message.startsWith(QLatin1String("The Wayland connection broke")) ||
         message.startsWith(QLatin1String("The Wayland connection experienced a fatal error"));
}

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (previousMessageHandler) previousMessageHandler(type, context, message);
  if (TellsOfLostDisplay(message)) QtBackend::EndForLostDisplay();
}

}  // namespace

// Tells when another instance asks us to come forward (its guard found our application window).
class ActivationFilter : public QAbstractNativeEventFilter {
 public:
  ActivationFilter(const linux_services::X11ApplicationWindow& window,
                   std::function<void()> onRequest)
      : window_(window), onRequest_(std::move(onRequest)) {}
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
    const auto* client = static_cast<const xcb_client_message_event_t*>(message);
    if (!window_.IsActivationRequest(client->window, client->type)) return false;
    onRequest_();
    return true;
  }

 private:
  const linux_services::X11ApplicationWindow& window_;
  std::function<void()> onRequest_;
};

QtBackend::QtBackend(std::unique_ptr<SystemQueries> queries)
    : QtBackend(std::move(queries), Options{}) {}

QtBackend::QtBackend(std::unique_ptr<SystemQueries> queries, Options options)
    : queries_(queries ? std::move(queries) : std::make_unique<SystemQueries>()),
      options_(std::move(options)),
      pump_(std::make_unique<EventPump>()),
      translator_(std::make_unique<QTranslator>()),
      modals_(std::make_unique<ModalStack>()),
      dialogs_(std::make_unique<QtDialogs>(*modals_)),
      tray_(std::make_unique<QtTray>(options_.trayHostWait)),
      menus_(std::make_unique<QtPopupMenu>()) {
  // Qt's own dialogs speak the program's language, and write its dates and sizes.
  QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
  if (translator_->load(QLocale(QLocale::Japanese), QStringLiteral("qt"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(translator_.get());
  }
  if (options_.executablePath.empty()) {
    try {
      options_.executablePath = linux_services::ReadExecutablePath();
    } catch (const std::exception&) {
      // Left empty: only the program's entry must fail on it, and it reads the path itself.
    }
  }
  pump_->SetAfterPass([this] { AfterPass(); });
  if (options_.handleSignals) {
    // Before the clipboard opens its own display connection.
    previousMessageHandler = qInstallMessageHandler(&OnQtMessage);
    linux_services::X11Connection::SetLostHandler(&QtBackend::EndForLostDisplay);
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
      linux_services::X11Connection::WatchForLoss(x11->display());
    }
  }
  if (options_.useWaylandClipboard) {
    waylandClipboard_ = std::make_unique<QtWaylandClipboard>(*pump_);
  } else if (options_.useX11Clipboard) {
    clipboard_ = std::make_unique<QtX11Clipboard>(*pump_);
  }
  if (options_.handleSignals) {
    signals_ = std::make_unique<PosixSignalWatcher>([this](int) { RequestEnd(); });
    static const bool registered = std::atexit(&QtBackend::EndAtExit) == 0;
    if (registered) endAtExit = this;
  }
  quitFilter_ = std::make_unique<QuitFilter>([this] { RequestEnd(); });
  QCoreApplication::instance()->installEventFilter(quitFilter_.get());
}

QtBackend::~QtBackend() {
  if (endAtExit == this) endAtExit = nullptr;
  if (options_.handleSignals) {
    qInstallMessageHandler(previousMessageHandler);
    linux_services::X11Connection::SetLostHandler(nullptr);
  }
  if (QCoreApplication::instance()) {
    QCoreApplication::instance()->removeEventFilter(quitFilter_.get());
    QCoreApplication::removeTranslator(translator_.get());
  }
  timers_.clear();
  mutexes_.clear();
  if (activationFilter_)
    QCoreApplication::instance()->removeNativeEventFilter(activationFilter_.get());
  activationFilter_.reset();
  applicationWindow_.reset();
  windows_.reset();
  menus_.reset();
  tray_.reset();
  signals_.reset();
  clipboard_.reset();
  waylandClipboard_.reset();
  dialogs_.reset();
  modals_.reset();
  pump_.reset();
}

void QtBackend::RequestEnd() {
  endRequested_ = true;
  // A read waiting for a clipboard owner would hold the end back.
  if (clipboard_) clipboard_->GiveUpReads();
  if (waylandClipboard_) waylandClipboard_->GiveUpReads();
  // From the pump's queue, so that a hold (the wait for a tray host inside an icon add) keeps
  // the end from running in the middle of its caller.
  pump_->Queue([] {
    if (TApplication* app = InstalledApplication()) app->Terminate();
  });
}

void QtBackend::EndAtExit() {
  QtBackend* backend = endAtExit;
  endAtExit = nullptr;
  if (!backend || !System::Installed()) return;
  TApplication* app = InstalledApplication();
  if (!app) return;  // past the program's own end
  // Forms belong to the main thread; from any other there is nothing safe left to do.
  if (QThread::currentThread() != QCoreApplication::instance()->thread()) return;
  // Nobody can answer a box any more: the display is gone, most likely.
  backend->endRequested_ = true;
  std::fputs("quillnest: the process is ending under the program (display connection lost?)\n",
             stderr);
  EnterCore([app] { app->EndNow(); });
  System::Current().Finalize();
}

void QtBackend::EndForLostDisplay() {
  QCoreApplication* application = QCoreApplication::instance();
  if (application && QThread::currentThread() != application->thread()) {
    // Forms belong to the main thread: it ends the process, and this thread waits for that.
    QMetaObject::invokeMethod(
        application, [] { EndForLostDisplay(); }, Qt::QueuedConnection);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    return;
  }
  static bool ending = false;
  if (!std::exchange(ending, true)) {
    QtBackend* backend = std::exchange(endAtExit, nullptr);
    TApplication* app = InstalledApplication();
    if (backend && app) {
      // Nobody can answer a box any more.
      backend->endRequested_ = true;
      std::fputs("quillnest: display connection lost; the program ends\n", stderr);
      EnterCore([app] { app->EndNow(); });
      System::Current().Finalize();
    }
  }
  // Broken again while ending, or ended: what is left of Qt and Xlib must not run any more.
  std::fflush(nullptr);
  std::_Exit(1);
}

bool QtBackend::Ending() const {
  if (!System::Installed()) return false;
  TApplication* app = InstalledApplication();
  return (app && app->Terminated()) || System::Current().QuitTaken();
}

void QtBackend::AfterPass() {
  if (!System::Installed()) return;
  // Also while a nested loop runs (a dialog), where the program's loop does not wait.
  tray_->Sync();
  // A Qt dialog open in a loop of its own would keep the program from ending. Only those
  // opened before the end go: a box shown while the program winds down is answered first.
  if (Ending()) {
    dialogs_->RejectAll();
    // A read waiting for a clipboard owner would hold the end back.
    if (clipboard_) clipboard_->GiveUpReads();
    if (waylandClipboard_) waylandClipboard_->GiveUpReads();
  }
}

void QtBackend::WaitForEvents() {
  // The program has done what it had to: what others see of it follows its state now.
  tray_->Sync();
  UpdateApplicationWindow();
  pump_->Wait();
}

void QtBackend::Wake() {
  pump_->Wake();
}

void QtBackend::StartTimer(HWND window, UINT_PTR id, UINT milliseconds) {
  auto& timer = timers_[{window, id}];
  if (!timer) {
    timer = std::make_unique<QTimer>();
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [window, id] {
      EnterCore([window, id] { PostMessageA(window, WM_TIMER, id, 0); });
    });
  }
  timer->start(static_cast<int>(std::min<UINT>(milliseconds, INT_MAX)));
}

void QtBackend::StopTimer(HWND window, UINT_PTR id) {
  timers_.erase({window, id});
}

ClipboardContents QtBackend::ReadClipboard() {
  if (waylandClipboard_) return waylandClipboard_->Read();
  return clipboard_ ? clipboard_->Read() : ClipboardContents::NoText();
}

bool QtBackend::ClipboardHasText() {
  if (waylandClipboard_) return waylandClipboard_->HasText();
  return clipboard_ && clipboard_->HasText();
}

std::unique_ptr<FormView> QtBackend::CreateFormView(TForm& form) {
  return std::make_unique<QtFormView>(form, *pump_, *modals_);
}

void QtBackend::SetApplicationWindowVisible(bool /*visible*/) {
  // X11 has no task-bar window apart from the forms' own windows.
}

linux_services::X11Windows* QtBackend::Windows() {
  if (!windowsTried_) {
    windowsTried_ = true;
    try {
      windows_ = std::make_unique<linux_services::X11Windows>();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "quillnest: other programs' windows cannot be listed: %s\n",
                   error.what());
    }
  }
  return windows_.get();
}

void QtBackend::UpdateApplicationWindow() {
  TApplication* app = InstalledApplication();
  if (!app) return;
  if (applicationWindow_) {
    if (applicationWindow_->Title() != app->Title()) applicationWindow_->SetTitle(app->Title());
    return;
  }
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->display()) return;
  applicationWindow_ =
      std::make_unique<linux_services::X11ApplicationWindow>(x11->display(), app->Title());
  activationFilter_ = std::make_unique<ActivationFilter>(
      *applicationWindow_, [this] { EnterCore([this] { ComeForward(); }); });
  QCoreApplication::instance()->installNativeEventFilter(activationFilter_.get());
}

void QtBackend::ComeForward() {
  TApplication* app = InstalledApplication();
  if (!app) return;
  // What the program itself brings to the front: its most recently active window.
  const HWND popup = GetLastActivePopup(app->Handle());
  SetForegroundWindow(popup);
  // Qt asks for the focus with the time of the last event it saw, older than the other
  // instance's start and so refused: ask again as the user's own request.
  WindowInfo* info = System::Current().FindWindow(popup);
  TForm* form = info && info->form ? info->form : app->MainForm();
  if (!form || !form->Visible()) return;
  if (auto* view = dynamic_cast<QtFormView*>(form->View())) {
    if (linux_services::X11Windows* windows = Windows()) windows->Activate(view->Window()->winId());
  }
}

void QtBackend::ActivateForeignWindow(HWND window) {
  if (linux_services::X11Windows* windows = Windows()) windows->Activate(window);
}

std::vector<ForeignWindow> QtBackend::ForeignWindows() {
  std::vector<ForeignWindow> result;
  if (linux_services::X11Windows* windows = Windows()) {
    for (const linux_services::X11TopLevelWindow& w : windows->TopLevelWindows()) {
      if (applicationWindow_ && w.id == applicationWindow_->Id()) continue;  // ours
      result.push_back({static_cast<HWND>(w.id), w.className, w.title});
    }
  }
  return result;
}

void QtBackend::ShowErrorBox(const std::string& title, const std::string& message) {
  // A signal that arrived during the failed operation (and often caused it) ends the program
  // before the loop runs again.
  if (signals_) signals_->DeliverPending();
  if (endRequested_) {
    // Ended from outside (a signal, the session): nobody may be there to answer a box.
    std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
    return;
  }
  dialogs_->ShowErrorBox(title, message, !Ending());
}

std::optional<std::string> QtBackend::ExecuteSaveDialog(const SaveDialogRequest& request) {
  return dialogs_->ExecuteSaveDialog(request);
}

void QtBackend::PopupMenu(TPopupMenu& menu, TPoint at) {
  menus_->Popup(menu, at);
}

TPoint QtBackend::CursorPos() {
  const QPoint pos = QCursor::pos();
  return TPoint{pos.x(), pos.y()};
}

bool QtBackend::KeyIsDown(int virtualKey) {
  switch (virtualKey) {
    case VK_SHIFT:
      return QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
    case VK_CONTROL:
      return QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier;
    case VK_MENU:
      return QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier;
    case VK_LBUTTON:
      return QGuiApplication::mouseButtons() & Qt::LeftButton;
    case VK_RBUTTON:
      return QGuiApplication::mouseButtons() & Qt::RightButton;
    case VK_MBUTTON:
      return QGuiApplication::mouseButtons() & Qt::MiddleButton;
    default:
      return false;
  }
}

bool QtBackend::NotifyIcon(DWORD action, const NOTIFYICONDATAA& record, PictureRef picture) {
  return tray_->Notify(action, record, picture);
}

void QtBackend::NotifyIconMenu(HWND window, UINT id, TPopupMenu* menu) {
  tray_->SetMenu(window, id, menu);
}

void QtBackend::ShellOpen(const std::string&, const std::string& file, const std::string& directory,
                          int) {
  // The desktop's opener knows one verb, open. A working directory that does not exist would
  // keep the document from opening at all: the opener then starts in ours.
  std::error_code error;
  const bool usable = directory.empty() || std::filesystem::is_directory(directory, error);
  linux_services::ShellOpen().Open(file, usable ? directory : std::string());
}

HANDLE QtBackend::OpenNamedMutex(const std::string& name) {
  if (!linux_services::LockFileMutex::Probe(name)) return 0;
  const HANDLE handle = ++nextMutex_;
  mutexes_.emplace(handle, std::make_unique<linux_services::LockFileMutex>());
  return handle;
}

HANDLE QtBackend::CreateNamedMutex(const std::string& name, bool& alreadyExisted) {
  std::string why;
  auto mutex = std::make_unique<linux_services::LockFileMutex>(
      linux_services::LockFileMutex::Create(name, alreadyExisted, &why));
  // Neither ours nor another's: the name could not be used at all. The program runs without a
  // guard rather than not at all, and says so.
  if (!mutex->Held() && !alreadyExisted) {
    std::fprintf(stderr, "quillnest: no single-instance guard for \"%s\": %s\n", name.c_str(),
                 why.c_str());
    return 0;
  }
  const HANDLE handle = ++nextMutex_;
  mutexes_.emplace(handle, std::move(mutex));
  return handle;
}

void QtBackend::CloseNamedMutex(HANDLE mutex) {
  mutexes_.erase(mutex);
}

}  // namespace platform::qt
