#pragma once

#include <string>

#include "platform/core/SystemQueries.h"

// Rewrites a path into the names the file system reports for each of its components, from
// the root down, one lookup per component. One trailing "/" is dropped; the root "/" stays
// "/". The rewriting stops at the first component that is not found, which keeps the rest of
// the path as given.
std::string LongPathFromShort(const std::string& Path);
std::string LongPathFromShort(const std::string& Path, platform::SystemQueries& queries);
