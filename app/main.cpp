// The desktop program: Qt 6 on X11.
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

  // The clipboard, the tray and the window search speak X11, so Qt does too.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
  if (!DisplayAvailable()) {
    std::fputs("quillnest: no X display (DISPLAY is not set)\n", stderr);
    return 1;
  }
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
