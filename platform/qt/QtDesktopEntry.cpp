// The Linux desktop: Qt 6 on X11.
#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>

#include "platform/core/DesktopEntry.h"
#include "platform/linux/LinuxSystemQueries.h"
#include "platform/qt/QtBackend.h"
#include "platform/qt/QtPictures.h"

namespace platform {

namespace {

// Qt ends the process with a core dump when it finds no display; say why instead.
bool DisplayAvailable() {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (!platform.isEmpty() && !platform.startsWith("xcb")) return true;
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

}  // namespace

int RunOnDesktop(int argc, char** argv, const DesktopIdentity& identity,
                 const std::function<int(std::unique_ptr<Backend>)>& program) {
  // The clipboard, the tray and the window search speak X11, so Qt does too.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
  if (!DisplayAvailable()) {
    std::fprintf(stderr, "%s: no X display (DISPLAY is not set)\n", identity.name.c_str());
    return 1;
  }
  const QString name = QString::fromStdString(identity.name);
  QApplication::setApplicationName(name);
  QGuiApplication::setDesktopFileName(name);
  QApplication application(argc, argv);
  // The program lives in the notification area: its last window closing does not end it.
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(qt::IconFromPicture(identity.icon));
  return program(
      std::make_unique<qt::QtBackend>(std::make_unique<linux_services::LinuxSystemQueries>()));
}

}  // namespace platform
