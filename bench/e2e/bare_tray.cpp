// The yardstick for the program's start: a Qt 6 tray program that does nothing but show one
// icon of the size the bench's tray asks for, and ends on SIGTERM.
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <csignal>

#include "resources/tray/monitoring-24.xpm"

int main(int argc, char** argv) {
  std::signal(SIGTERM, [](int) { std::_Exit(0); });
  QApplication application(argc, argv);
  QSystemTrayIcon icon{QIcon(QPixmap(monitoring_24_xpm))};
  icon.show();
  return QApplication::exec();
}
