// The settings reader and writer on arbitrary file bytes. The first three bytes choose the
// section, the key and the value to write; the rest is the file. A write must succeed, keep
// every other line byte for byte, read back, leave every other value as it was, and change
// nothing when repeated.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/core/runtime/ProfileStrings.h"

namespace {

constexpr std::array<const char*, 4> kSections = {"Ope", "Form", "oPE", "New one"};
constexpr std::array<const char*, 4> kKeys = {"FormOpen", "Top", "a", "New key"};
constexpr std::array<const char*, 6> kValues = {"1",           "", "a b", "=x", "-2147483648",
                                                "\xE3\x81\x82"};
constexpr std::size_t kBuffer = 1024;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "rule broken: %s\n", what);
  std::abort();
}

// A folder of our own, in memory where the system has one: every run writes a file.
class Folder {
 public:
  Folder() {
    std::string base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/qn-fuzz-profile-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

void Put(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Require(fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()),
          "the fixture is written");
  ::close(fd);
}

std::string Get(const std::string& path) {
  std::string bytes;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  Require(fd >= 0, "the file is there");
  char chunk[65536];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
    bytes.append(chunk, static_cast<std::size_t>(n));
  ::close(fd);
  return bytes;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string ReadValue(const char* section, const char* key, const std::string& path) {
  return platform::ReadProfileValue(section, key, "\x01<none>", kBuffer, path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const char* section = kSections[data[0] % kSections.size()];
  const char* key = kKeys[data[1] % kKeys.size()];
  const char* value = kValues[data[2] % kValues.size()];
  const std::string_view old(reinterpret_cast<const char*>(data) + 3, size - 3);
  static const Folder folder;
  const std::string path = folder.Path() + "/settings.ini";
  Put(path, old);

  std::array<std::array<std::string, kKeys.size()>, kSections.size()> before;
  for (std::size_t s = 0; s < kSections.size(); ++s)
    for (std::size_t k = 0; k < kKeys.size(); ++k)
      before[s][k] = ReadValue(kSections[s], kKeys[k], path);

  Require(platform::WriteProfileValue(section, key, value, path), "the write succeeds");
  const std::string written = Get(path);

  // Only one place changed, and it lies inside one line of the old file (a value), or is an
  // insertion between its bytes (a new line).
  std::size_t prefix = 0;
  while (prefix < old.size() && prefix < written.size() && old[prefix] == written[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < old.size() - prefix && suffix < written.size() - prefix &&
         old[old.size() - 1 - suffix] == written[written.size() - 1 - suffix]) {
    ++suffix;
  }
  const std::string_view removed = old.substr(prefix, old.size() - prefix - suffix);
  Require(removed.find_first_of("\r\n") == std::string_view::npos,
          "no other line changes, and no line end");

  for (std::size_t s = 0; s < kSections.size(); ++s) {
    for (std::size_t k = 0; k < kKeys.size(); ++k) {
      const std::string now = ReadValue(kSections[s], kKeys[k], path);
      if (SameName(kSections[s], section) && SameName(kKeys[k], key)) {
        Require(now == value, "the value reads back");
      } else {
        Require(now == before[s][k], "every other value stays");
      }
    }
  }

  Require(platform::WriteProfileValue(section, key, value, path), "the repeated write succeeds");
  Require(Get(path) == written, "a repeated write changes nothing");
  return 0;
}
