// The Linux desktop: Qt 6 on X11 or Wayland.
#include <QApplication>
#include <QIcon>
#include <QScreen>
#include <cstdio>
#include <system_error>

#include "platform/core/DesktopEntry.h"
#include "platform/linux/LinuxSystemQueries.h"
#include "platform/linux/ProgramFiles.h"
#include "platform/qt/QtBackend.h"
#include "platform/qt/QtPictures.h"
#include "platform/qt/SessionPlatform.h"

namespace platform {

namespace {

// The screen as Qt's own display connection knows it, in device pixels: a connection of its
// own would cost the start an X connection more.
std::vector<DisplayModeRecord> ScreenModes() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return {};
  const QSize size = screen->virtualSize() * screen->devicePixelRatio();
  DisplayModeRecord mode;
  mode.dmBitsPerPel = static_cast<DWORD>(screen->depth());
  mode.dmPelsWidth = static_cast<DWORD>(size.width());
  mode.dmPelsHeight = static_cast<DWORD>(size.height());
  mode.dmDisplayFrequency = 0;  // the hardware's default rate
  return {mode};
}

}  // namespace

int RunOnDesktop(int argc, char** argv, const DesktopIdentity& identity,
                 const std::function<int(std::unique_ptr<Backend>)>& program) {
  // Read once: the settings path and the error box's caption follow from it, and a package
  // upgrade that replaces the file while the program runs must change neither.
  qt::QtBackend::Options options;
  try {
    options.executablePath = linux_services::ReadExecutablePath();
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "%s: cannot read the program's own path (%s)\n", identity.name.c_str(),
                 error.what());
    return 1;
  }

  // Natively on a Wayland session with clipboard control, over X11 otherwise. Qt ends the
  // process with a core dump when it finds no display; say why instead.
  const qt::SessionPlatform session = qt::ChooseSessionPlatform();
  if (!session.displayAvailable) {
    std::fprintf(stderr, "%s: %s\n", identity.name.c_str(), session.missing.c_str());
    return 1;
  }
  if (!session.notice.empty()) std::fprintf(stderr, "%s\n", session.notice.c_str());
  options.useWaylandClipboard = session.waylandClipboard;
  options.folders =
      linux_services::ChooseProgramFolders(options.executablePath, identity.name, identity.appId);

  const QString name = QString::fromStdString(identity.name);
  QApplication::setApplicationName(name);
  QGuiApplication::setDesktopFileName(QString::fromStdString(identity.appId));
  QApplication application(argc, argv);  // no options are left for Qt to see
  // The program lives in the notification area: its last window closing does not end it.
  QApplication::setQuitOnLastWindowClosed(false);
  // The built-in picture, not the icon theme's: looking the theme up and decoding its sizes
  // cost the start more than the rest of Qt's, and every window, the tray's included, would
  // carry all of them. Desktops find the installed copy's larger icons through the desktop
  // file name.
  QApplication::setWindowIcon(qt::IconFromPicture(identity.icon));
  return program(std::make_unique<qt::QtBackend>(
      std::make_unique<linux_services::LinuxSystemQueries>(ScreenModes), options));
}

}  // namespace platform
