#include "platform/qt/QtWaylandClipboard.h"

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "platform/core/Backend.h"
#include "platform/wayland/WaylandClipboard.h"

namespace platform::qt {

namespace {
// How long the owner may keep a read waiting between two pieces; an owner that sends nothing
// in time leaves the clipboard unreadable for that read.
constexpr std::chrono::milliseconds kOwnerTimeout{1000};
}  // namespace

QtWaylandClipboard::QtWaylandClipboard(EventPump& pump)
    : report_(pump, [] { ClipboardChanged(); }) {
  try {
    wayland_ = std::make_unique<wayland::WaylandClipboard>();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quillnest: the clipboard cannot be watched: %s\n", error.what());
    return;
  }
  wayland_->onOwnerChange = [](std::uint64_t owner, std::uint32_t time, bool restored) {
    if (owner == 0) {
      ClipboardEmptied(time);
    } else {
      ClipboardOwnerChanged(
          owner, time, restored ? ClipboardOwnerMark::KlipperRestore : ClipboardOwnerMark::None);
    }
  };
  wayland_->onChange = [this] { report_.Request(); };
  connection_ = std::make_unique<ClipboardConnection>(
      wayland_->ConnectionFd(), [this] { ProcessEvents(); },
      [this] { return wayland_->HasPendingEvents(); });
  wayland_->waitReadable = [this](int fd, std::chrono::milliseconds timeout) {
    return connection_->WaitReadable(fd, timeout);
  };
}

QtWaylandClipboard::~QtWaylandClipboard() {
  connection_.reset();
  wayland_.reset();
}

void QtWaylandClipboard::ProcessEvents() {
  try {
    wayland_->ProcessPendingEvents();
  } catch (const std::exception& error) {
    // The compositor is gone or ended the watch: nothing more will come.
    std::fprintf(stderr, "quillnest: clipboard events: %s\n", error.what());
    connection_->StopWatching();
  }
}

void QtWaylandClipboard::GiveUpReads() {
  if (connection_) connection_->GiveUpReads();
}

ClipboardContents QtWaylandClipboard::Read() {
  if (!wayland_) return ClipboardContents::NoText();
  if (auto own = OwnContents()) return *own;
  if (!connection_->MayRead()) return ClipboardContents::Unreadable();
  ClipboardConnection::Reading reading(*connection_);
  return wayland_->Read(kOwnerTimeout);
}

bool QtWaylandClipboard::HasText() {
  if (!wayland_) return false;
  if (auto own = OwnContents()) return own->HasText();
  if (!connection_->MayRead()) return false;
  ClipboardConnection::Reading reading(*connection_);
  return wayland_->HasText(kOwnerTimeout);
}

}  // namespace platform::qt
