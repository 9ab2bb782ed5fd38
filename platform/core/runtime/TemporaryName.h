#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// The process that wrote the temporary `name` (a file name, no folder): a name of the form
// "<prefix><pid>-<n>.tmp", where `prefix` is what each system puts before the numbers and pid
// and n are decimal numbers that fit 32 bits (as every pid and counter we write does). Any other
// name, and a pid of 0, give nullopt: such a file is not ours to remove.
std::optional<std::uint32_t> TemporaryNameOwner(std::string_view name, std::string_view prefix);

}  // namespace platform
