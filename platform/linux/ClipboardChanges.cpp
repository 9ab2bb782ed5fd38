#include "platform/linux/ClipboardChanges.h"

#include <algorithm>
#include <cstdint>

namespace platform::linux_services {

void ClipboardChanges::Add(unsigned long owner, unsigned long serverTime) {
  latest_ = Change{latest_.serial + 1, owner, serverTime};
  if (owner == 0 && lastText_) lastTextGone_ = serverTime;
  latestMayBeManager_ = MayBeManager(latest_);
}

ClipboardChanges::Next ClipboardChanges::Pending() const {
  if (latest_.serial == handled_) return Next::Nothing;
  return latestMayBeManager_ ? Next::Compare : Next::Report;
}

bool ClipboardChanges::Read(unsigned long serial, const ClipboardContents& contents, bool byHost) {
  const bool current = serial == latest_.serial;
  const bool kept =
      current && latestMayBeManager_ && contents.HasText() && contents.text == lastText_->text;
  if (kept || byHost) handled_ = std::max(handled_, serial);
  if (current && contents.HasText()) {
    // A manager that keeps the text becomes its owner: a second manager following it within
    // the moment is recognised as well.
    lastText_ = Kept{serial, latest_.owner, latest_.time, contents.text};
    lastTextGone_.reset();
    latestMayBeManager_ = false;
  }
  return kept;
}

bool ClipboardChanges::MayBeManager(const Change& change) const {
  if (change.owner == 0 || !lastText_ || change.owner == lastText_->owner) return false;
  return Within(change.time, lastText_->time) ||
         (lastTextGone_ && Within(change.time, *lastTextGone_));
}

bool ClipboardChanges::Within(unsigned long later, unsigned long earlier) {
  // The server's clock is 32 bits wide and wraps.
  return static_cast<std::uint32_t>(later - earlier) <= kMoment;
}

}  // namespace platform::linux_services
