#include "platform/qt/QtX11Clipboard.h"

#include <cstdio>

#include "platform/core/Backend.h"

namespace platform::qt {

namespace {
// How long one request may wait for the owner; an owner that does not answer in time leaves
// the clipboard unreadable for that read.
constexpr std::chrono::milliseconds kOwnerTimeout{1000};
}  // namespace

QtX11Clipboard::QtX11Clipboard(EventPump& pump) : report_(pump, [] { ClipboardChanged(); }) {
  try {
    x11_ = std::make_unique<linux_services::X11Clipboard>();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quillnest: the clipboard cannot be watched: %s\n", error.what());
    return;
  }
  x11_->onOwnerChange = [](unsigned long owner, unsigned long serverTime, bool bridge) {
    const auto time = static_cast<ClipboardTime>(serverTime);
    if (owner == 0) {
      ClipboardEmptied(time);
    } else {
      ClipboardOwnerChanged(owner, time,
                            bridge ? ClipboardOwnerMark::GnomeBridge : ClipboardOwnerMark::None);
    }
  };
  x11_->onChange = [this] { report_.Request(); };
  connection_ = std::make_unique<ClipboardConnection>(
      x11_->ConnectionFd(), [this] { ProcessEvents(); },
      [this] { return x11_->HasPendingEvents(); });
  x11_->waitReadable = [this](int fd, std::chrono::milliseconds timeout) {
    return connection_->WaitReadable(fd, timeout);
  };
}

QtX11Clipboard::~QtX11Clipboard() {
  connection_.reset();
  x11_.reset();
}

void QtX11Clipboard::ProcessEvents() {
  try {
    x11_->ProcessPendingEvents();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quillnest: clipboard events: %s\n", error.what());
  }
}

void QtX11Clipboard::GiveUpReads() {
  if (connection_) connection_->GiveUpReads();
}

ClipboardContents QtX11Clipboard::Read() {
  if (!x11_) return ClipboardContents::NoText();
  if (auto own = OwnContents()) return *own;
  if (!connection_->MayRead()) return ClipboardContents::Unreadable();
  ClipboardConnection::Reading reading(*connection_);
  return x11_->Read(kOwnerTimeout);
}

bool QtX11Clipboard::HasText() {
  if (!x11_) return false;
  if (auto own = OwnContents()) return own->HasText();
  if (!connection_->MayRead()) return false;
  ClipboardConnection::Reading reading(*connection_);
  return x11_->HasText(kOwnerTimeout);
}

}  // namespace platform::qt
