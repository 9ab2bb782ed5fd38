#include "platform/linux/ClipboardChanges.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>

namespace platform::linux_services {

namespace {

__extension__ using Wide = unsigned __int128;

// Folds the full product of two words into one.
std::uint64_t Mix(std::uint64_t x, std::uint64_t y) {
  const Wide product = static_cast<Wide>(x) * y;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

std::uint64_t Word(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

using Keys = std::array<std::uint64_t, 6>;

const Keys& ProcessKeys() {
  static const Keys keys = [] {
    std::random_device device;
    Keys fresh{};
    // Odd, so that no key multiplies a word to nothing.
    for (auto& key : fresh) key = ((std::uint64_t{device()} << 32) ^ device()) | 1;
    return fresh;
  }();
  return keys;
}

}  // namespace

// Two independent 64-bit lanes in one pass: 16 bytes a step, each step depending on the
// last, so that moving bytes between steps changes the result.
TextDigest TextDigest::Of(std::string_view text) {
  const Keys& k = ProcessKeys();
  std::uint64_t a = k[0] ^ Mix(text.size(), k[1]);
  std::uint64_t b = k[3] ^ Mix(text.size(), k[4]);
  const char* p = text.data();
  std::size_t left = text.size();
  for (; left >= 16; p += 16, left -= 16) {
    const std::uint64_t low = Word(p);
    const std::uint64_t high = Word(p + 8);
    a = Mix(low ^ k[1] ^ a, high ^ k[2]);
    b = Mix(low ^ k[4] ^ b, high ^ k[5]);
  }
  char tail[16] = {};
  if (left > 0) std::memcpy(tail, p, left);
  a = Mix(Word(tail) ^ k[1] ^ a, Word(tail + 8) ^ k[2] ^ left);
  b = Mix(Word(tail) ^ k[4] ^ b, Word(tail + 8) ^ k[5] ^ left);
  return {text.size(), Mix(a ^ k[2], k[1]), Mix(b ^ k[5], k[4])};
}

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
  const std::optional<TextDigest> digest =
      current && contents.HasText() ? std::optional(TextDigest::Of(contents.text)) : std::nullopt;
  const bool kept = digest && latestMayBeManager_ && *digest == lastText_->text;
  if (kept || byHost) handled_ = std::max(handled_, serial);
  if (digest) {
    // A manager that keeps the text becomes its owner: a second manager following it within
    // the moment is recognised as well.
    lastText_ = Kept{serial, latest_.owner, latest_.time, *digest};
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
