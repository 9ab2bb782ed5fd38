#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Reading and writing single values of an INI text file ("[Section]" lines followed by
// "key=value" lines).
//
// Reading: section and key names match without regard to ASCII letter case; the value comes
// back without the spaces and tabs around it and without one pair of matching double or single
// quotes around it. The first section of a name and the first key of a name in it win. Lines
// whose first non-blank character is ";" are comments. CR LF, LF and CR all end a line. A UTF-8
// byte-order mark at the start of the file is no part of the first line.

// The value of key in section of the file at path, cut to bufferSize - 1 bytes (the caller's
// buffer holds a terminating NUL). A missing or unreadable file, section or key gives
// defaultValue, cut the same way; so does a file that FileDescriptor::Open would refuse
// (another user's, in a folder others may write). A key present with an empty value gives "".
std::string ReadProfileValue(std::string_view section, std::string_view key,
                             std::string_view defaultValue, std::size_t bufferSize,
                             const std::string& path);

// Sets key in section of the file at path to value. An existing key gets the new value in its
// line; a missing key is added after the last key line of the section, ending as that line
// ends; a missing section is added at the end of the file; a missing file is created. Every
// other byte of the file stays as it was, a byte-order mark included. New lines at the end use
// the file's first line end (CR LF in a new file). A symbolic link stays a link: the file it
// names is written, and created when it does not exist. Links and files that
// FileDescriptor::Open would refuse fail with its refusal (kForeignLink, kForeignFile).
//
// A file that would not change is left alone, and its folder is not looked at. Otherwise the
// file is replaced as a whole (ReplacementFile: written beside it, synced, renamed over it), so
// a failure leaves the old file whole; where the folder cannot take a new file but the file is
// writable, the file is rewritten in place (truncated, written, synced), its old content put
// back should that fail. A file without any write bit refuses the write, also of an unchanged
// value, and a folder without any write bit takes no new file, whoever runs the program.
// Temporaries that killed writers left beside the file are removed (RemoveStaleTemporaries).
//
// Returns false on failure with errno set to the cause; never throws. Names or a value that
// hold CR or LF fail with EINVAL, as they would break the file's lines.
bool WriteProfileValue(std::string_view section, std::string_view key, std::string_view value,
                       const std::string& path);

// Test seam: the call that puts bytes of the new content into the file, with the
// contract of write(2) (returns the count written, or -1 with errno set). nullptr restores the
// real call.
using ProfileWriteCall = std::ptrdiff_t (*)(int fd, const char* data, std::size_t size);
void SetProfileWriteCallForTesting(ProfileWriteCall call);

}  // namespace platform
