#include "platform/core/runtime/TemporaryName.h"

#include <algorithm>
#include <limits>

namespace platform {

namespace {
constexpr std::string_view kSuffix = ".tmp";
// The names are made from 32-bit numbers (process ids, a per-process counter): up to 10 digits.
constexpr std::size_t kMostDigits = 10;

// The value of a decimal number that fits 32 bits, else nullopt.
std::optional<std::uint32_t> Number(std::string_view text) {
  if (text.empty() || text.size() > kMostDigits ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (char c : text) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}
}  // namespace

std::optional<std::uint32_t> TemporaryNameOwner(std::string_view name, std::string_view prefix) {
  if (name.size() <= prefix.size() + kSuffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(kSuffix)) {
    return std::nullopt;
  }
  const std::string_view middle =
      name.substr(prefix.size(), name.size() - prefix.size() - kSuffix.size());
  const std::size_t dash = middle.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::optional<std::uint32_t> pid = Number(middle.substr(0, dash));
  if (!pid || *pid == 0 || !Number(middle.substr(dash + 1))) return std::nullopt;
  return pid;
}

}  // namespace platform
