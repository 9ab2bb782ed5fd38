#include "platform/core/runtime/TemporaryName.h"

#include <algorithm>

namespace platform {

namespace {
constexpr std::string_view kSuffix = ".tmp";
// Nine digits always fit the 32-bit numbers the names are made from.
constexpr std::size_t kMostDigits = 9;

bool IsNumber(std::string_view text) {
  return !text.empty() && text.size() <= kMostDigits &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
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
  if (dash == std::string_view::npos || !IsNumber(middle.substr(0, dash)) ||
      !IsNumber(middle.substr(dash + 1))) {
    return std::nullopt;
  }
  std::uint32_t pid = 0;
  for (char c : middle.substr(0, dash)) pid = pid * 10 + static_cast<std::uint32_t>(c - '0');
  if (pid == 0) return std::nullopt;
  return pid;
}

}  // namespace platform
