#include "platform/qt/QtDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QMessageBox>
#include <QTreeView>
#include <QWindow>
#include <algorithm>

#include "platform/qt/QtModalStack.h"
#include "platform/qt/QtWindowHints.h"

namespace platform::qt {

namespace {

QString Text(const std::string& bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::vector<std::string> SplitBars(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The <= keeps an empty part after a trailing bar: "a|" gives "a" and an empty string, and
  // "a||b" gives three parts.
  while (start <= text.size()) {
    const std::size_t bar = text.find('|', start);
    if (bar == std::string::npos) {
      parts.push_back(text.substr(start));
      break;
    }
    parts.push_back(text.substr(start, bar - start));
    start = bar + 1;
  }
  return parts;
}

}  // namespace

QStringList NameFilters(const std::string& filter) {
  QStringList filters;
  if (filter.empty()) return filters;
  const std::vector<std::string> parts = SplitBars(filter);
  // Parts go in pairs and one left over at the end is dropped; "Logs|*.log;*.txt" becomes "Logs
  // (*.log *.txt)".
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    QString description = Text(parts[i]).trimmed();
    QString patterns = Text(parts[i + 1]).trimmed();
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    patterns = patterns.simplified();
    if (patterns.isEmpty()) patterns = QStringLiteral("*");
    const QString bracketed = QLatin1Char('(') + patterns + QLatin1Char(')');
    if (description.endsWith(bracketed)) {
      filters << description;
    } else {
      filters << (description.isEmpty() ? bracketed : description + QLatin1Char(' ') + bracketed);
    }
  }
  return filters;
}

int QtDialogs::Run(QDialog& dialog, bool closedAtEnd) {
  ModalStack::BelongTo(dialog, modals_.Opener());
  // Window-modal: it blocks the window it belongs to, never the tray. Told to the native
  // window as well: a dialog made modal before (a message box is) keeps it there otherwise,
  // application-modal, which blocks the tray icon and its menu.
  dialog.setWindowModality(Qt::WindowModal);
  dialog.windowHandle()->setModality(Qt::WindowModal);
  open_.push_back({&dialog, closedAtEnd});
  modals_.Push(dialog);
  // Shown first, so that a fixed size (a message box's) is known and told as such.
  dialog.show();
  if (dialog.minimumSize() == dialog.maximumSize()) TellFixedFrame(*dialog.windowHandle());
  const int result = dialog.exec();
  modals_.Pop(dialog);
  std::erase_if(open_,
                [&dialog](const Open& o) { return o.dialog.isNull() || o.dialog == &dialog; });
  return result;
}

void QtDialogs::RejectAll() {
  // Goes over a copy, since reject runs signal handlers at once and those may change open_. The
  // QPointer in the copy still turns null for a dialog destroyed meanwhile.
  for (const Open& open : std::vector<Open>(open_)) {
    if (open.dialog && open.closedAtEnd) open.dialog->reject();
  }
}

void QtDialogs::ShowErrorBox(const std::string& title, const std::string& message,
                             bool closedAtEnd) {
  QMessageBox box(QMessageBox::Critical, Text(title), Text(message), QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  Run(box, closedAtEnd);
}

std::optional<std::string> QtDialogs::ExecuteSaveDialog(const SaveDialogRequest& request) {
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  if (!request.title.empty()) dialog.setWindowTitle(Text(request.title));

  const QStringList filters = NameFilters(request.filter);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    const int index = std::clamp(request.filterIndex, 1, static_cast<int>(filters.size()));
    dialog.selectNameFilter(filters.at(index - 1));
  }
  QString suffix = Text(request.defaultExt);
  while (suffix.startsWith(QLatin1Char('.'))) suffix.remove(0, 1);
  if (!suffix.isEmpty()) dialog.setDefaultSuffix(suffix);

  // The folder: the one asked for, else the starting name's, else the user's home.
  const QFileInfo start(Text(request.fileName));
  QString folder = Text(request.initialDir);
  if (folder.isEmpty() && !request.fileName.empty() && start.isAbsolute()) {
    folder = start.absolutePath();
  }
  if (folder.isEmpty()) folder = QDir::homePath();
  dialog.setDirectory(folder);
  if (!request.fileName.empty()) dialog.selectFile(start.fileName());

  // The detail view's columns after the name as wide as their headers and entries (Qt's
  // widths cut the Japanese ones), again for each folder shown.
  if (auto* view = dialog.findChild<QTreeView*>()) {
    auto fit = [view] {
      QHeaderView* header = view->header();
      int others = 0;
      for (int i = 1; i < header->count(); ++i) {
        view->resizeColumnToContents(i);
        others += header->sectionSize(i);
      }
      // The name takes what is left, down to a width that still shows a short name.
      const int nameMin = header->fontMetrics().horizontalAdvance(QStringLiteral("M")) * 12;
      header->resizeSection(0, std::max(nameMin, view->viewport()->width() - others));
    };
    fit();
    if (auto* model = dialog.findChild<QFileSystemModel*>()) {
      QObject::connect(model, &QFileSystemModel::directoryLoaded, view, fit);
    }
  }
  if (Run(dialog) != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
  return chosen.front().toStdString();
}

}  // namespace platform::qt
