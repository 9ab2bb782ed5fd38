#include "platform/core/winapi/ClipboardPolicy.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace platform {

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

void ClipboardPolicy::Changed(ClipboardOwner owner, ClipboardTime time, ClipboardOwnerMark mark) {
  const Change change{latest_.serial + 1, owner, time};
  candidate_ = ManagerCandidate(change, mark);
  latest_ = change;
  lastOwned_ = change;
}

void ClipboardPolicy::Emptied(ClipboardTime time) {
  latest_ = Change{latest_.serial + 1, 0, time};
  candidate_ = Candidate::None;
}

ClipboardPolicy::Candidate ClipboardPolicy::ManagerCandidate(const Change& change,
                                                             ClipboardOwnerMark mark) const {
  if (mark == ClipboardOwnerMark::KlipperRestore) return Candidate::Marked;
  // `latest_` is still the change before this one here.
  if (recent_.empty()) return Candidate::None;
  if (change.owner == lastOwned_.owner) {
    return mark == ClipboardOwnerMark::GnomeBridge ? Candidate::Bridge : Candidate::None;
  }
  if (latest_.serial != 0 && latest_.owner == 0 && Within(change.time, latest_.time, kRestore)) {
    return Candidate::Restore;
  }
  // Only a change whose own text was read can be taken over: a copy folded into the change
  // after it was never seen, and may well hold the newest text again on purpose.
  if (latest_.serial != 0 && latest_.owner != 0 && latest_.serial == newestRead_ &&
      Within(change.time, latest_.time, kTakeover)) {
    return Candidate::Takeover;
  }
  return Candidate::None;
}

ClipboardPolicy::Next ClipboardPolicy::Pending() const {
  if (latest_.serial == handled_ || latest_.owner == 0 || candidate_ == Candidate::Marked) {
    return Next::Nothing;
  }
  return candidate_ == Candidate::None ? Next::Report : Next::Compare;
}

const std::vector<std::string>& ClipboardPolicy::GnomeKeptTypes() {
  static const std::vector<std::string> types = {"TARGETS", "TIMESTAMP", "UTF8_STRING",
                                                 "text/plain;charset=utf-8"};
  return types;
}

bool ClipboardPolicy::Read(unsigned long serial, const ClipboardContents& contents, bool byHost) {
  const bool current = serial == latest_.serial;
  if (!current || !contents.HasText()) {
    if (byHost) handled_ = std::max(handled_, serial);
    return false;
  }
  const TextDigest digest = TextDigest::Of(contents.text);
  const auto known = std::find(recent_.begin(), recent_.end(), digest);
  std::vector<std::string> types = contents.types;
  std::sort(types.begin(), types.end());
  const bool sameProgram = !types.empty() && types == newestTypes_ && types != GnomeKeptTypes();
  bool kept = false;
  switch (candidate_) {
    case Candidate::None:
      break;
    case Candidate::Marked:
      kept = true;
      break;
    case Candidate::Takeover:
      kept = known == recent_.begin() && known != recent_.end();
      break;
    case Candidate::Bridge:
      kept = known == recent_.begin() && known != recent_.end() && !sameProgram;
      break;
    case Candidate::Restore:
      kept = known != recent_.end();
      break;
  }
  if (kept || byHost) handled_ = std::max(handled_, serial);
  if (known != recent_.end()) recent_.erase(known);
  recent_.push_front(digest);
  newestRead_ = serial;
  newestTypes_ = std::move(types);
  if (recent_.size() > kRecentTexts) recent_.pop_back();
  // A manager that keeps the text is its owner now: one that follows it is judged the same way.
  candidate_ = Candidate::None;
  return kept;
}

bool ClipboardPolicy::Within(ClipboardTime later, ClipboardTime earlier, ClipboardTime moment) {
  return static_cast<ClipboardTime>(later - earlier) <= moment;
}

}  // namespace platform
