// The desktop program: Qt 6 on X11.
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/Program.h"
#include "platform/linux/LinuxSystemQueries.h"
#include "platform/qt/QtBackend.h"
#include "resources/quillnest.xpm"

namespace {

// Qt ends the process with a core dump when it finds no display; say why instead.
bool DisplayAvailable() {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (!platform.isEmpty() && !platform.startsWith("xcb")) return true;
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

}  // namespace

int main(int argc, char** argv) {
  // The clipboard, the tray and the window search speak X11, so Qt does too.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
  if (!DisplayAvailable()) {
    std::fputs("quillnest: no X display (DISPLAY is not set)\n", stderr);
    return 1;
  }
  QApplication::setApplicationName(QStringLiteral("quillnest"));
  QGuiApplication::setDesktopFileName(QStringLiteral("quillnest"));
  QApplication application(argc, argv);
  // The program lives in the notification area: its last window closing does not end it.
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(QIcon(QPixmap(quillnest_xpm)));
  return QuillnestMain(std::make_unique<platform::qt::QtBackend>(
      std::make_unique<platform::linux_services::LinuxSystemQueries>()));
}
