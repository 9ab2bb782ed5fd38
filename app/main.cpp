// The desktop program: Qt 6 on X11 or Wayland.
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/Program.h"
#include "platform/linux/LinuxSystemQueries.h"
#include "platform/qt/QtBackend.h"
#include "platform/qt/SessionPlatform.h"
#include "resources/quillnest.xpm"

int main(int argc, char** argv) {
  // Natively on a Wayland session with clipboard control, over X11 otherwise. Qt ends the
  // process with a core dump when it finds no display; say why instead.
  const platform::qt::SessionPlatform session = platform::qt::ChooseSessionPlatform();
  if (!session.displayAvailable) {
    std::fputs("quillnest: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)\n", stderr);
    return 1;
  }
  if (!session.notice.empty()) std::fprintf(stderr, "%s\n", session.notice.c_str());
  platform::qt::QtBackend::Options options;
  options.useWaylandClipboard = session.waylandClipboard;
  QApplication::setApplicationName(QStringLiteral("quillnest"));
  QGuiApplication::setDesktopFileName(QStringLiteral("quillnest"));
  QApplication application(argc, argv);
  // The program lives in the notification area: its last window closing does not end it.
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(QIcon(QPixmap(quillnest_xpm)));
  return QuillnestMain(std::make_unique<platform::qt::QtBackend>(
      std::make_unique<platform::linux_services::LinuxSystemQueries>(), options));
}
