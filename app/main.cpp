// The desktop program: Qt 6 on X11 or Wayland.
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>

#include "app/Program.h"
#include "app/entry/CommandLine.h"
#include "platform/linux/LinuxSystemQueries.h"
#include "platform/linux/ProgramFiles.h"
#include "platform/qt/QtBackend.h"
#include "platform/qt/SessionPlatform.h"
#include "resources/quillnest.xpm"

int main(int argc, char** argv) {
  if (std::optional<int> exitCode = HandleCommandLine(argc, argv, QN_VERSION)) return *exitCode;

  // Read once: the settings path and the error box's caption follow from it, and a package
  // upgrade that replaces the file while the program runs must change neither.
  platform::qt::QtBackend::Options options;
  try {
    options.executablePath = platform::linux_services::ReadExecutablePath();
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "quillnest: cannot read the program's own path (%s)\n", error.what());
    return 1;
  }

  // Natively on a Wayland session with clipboard control, over X11 otherwise. Qt ends the
  // process with a core dump when it finds no display; say why instead.
  const platform::qt::SessionPlatform session = platform::qt::ChooseSessionPlatform();
  if (!session.displayAvailable) {
    std::fputs("quillnest: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)\n", stderr);
    return 1;
  }
  if (!session.notice.empty()) std::fprintf(stderr, "%s\n", session.notice.c_str());
  options.useWaylandClipboard = session.waylandClipboard;
  options.folders = platform::linux_services::ChooseProgramFolders(options.executablePath,
                                                                   "quillnest", QN_APP_ID);

  QApplication::setApplicationName(QStringLiteral("quillnest"));
  QGuiApplication::setDesktopFileName(QStringLiteral(QN_APP_ID));
  QApplication application(argc, argv);  // no options are left for Qt to see
  // The program lives in the notification area: its last window closing does not end it.
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(
      QIcon::fromTheme(QStringLiteral("quillnest"), QIcon(QPixmap(quillnest_xpm))));
  return QuillnestMain(std::make_unique<platform::qt::QtBackend>(
      std::make_unique<platform::linux_services::LinuxSystemQueries>(), options));
}
