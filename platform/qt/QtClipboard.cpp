#include "platform/qt/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/core/Backend.h"
#include "platform/qt/QtEventPump.h"

namespace platform::qt {

QtClipboard::QtClipboard(EventPump& pump) : pump_(pump) {
  QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged,
                   QGuiApplication::clipboard(),
                   [this] { pump_.Queue([] { ClipboardChanged(); }); });
}

QtClipboard::~QtClipboard() {
  QObject::disconnect(QGuiApplication::clipboard(), nullptr, nullptr, nullptr);
}

ClipboardContents QtClipboard::Read() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data || !data->hasText()) return ClipboardContents::NoText();
  std::string text = data->text().toStdString();
  if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return ClipboardContents::Text(std::move(text));
}

bool QtClipboard::HasText() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  return data && data->hasText();
}

}  // namespace platform::qt
