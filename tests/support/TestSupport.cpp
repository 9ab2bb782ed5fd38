/*
 * Gives tests scratch directories, whole-file reads and writes, sorted listings and the errno an
 * action raised, all through the standard library and the program's own exception type. Files
 * written inside a TempDir need no clean-up of their own, since its destructor removes the whole
 * tree. Failed set-up throws, while errors during removal are ignored.
 */
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "platform/core/runtime/Exceptions.h"

namespace qntest {

TempDir::TempDir() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate = std::filesystem::temp_directory_path() /
                                      ("qn-test-" + std::to_string(random() % 1000000000));
    std::error_code error;
    // Gives false for a name already taken, so a clash just leads to another random number.
    if (std::filesystem::create_directory(candidate, error)) {
      std::filesystem::permissions(candidate, std::filesystem::perms::owner_all, error);
      path_ = candidate.generic_string();
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Adds the owner's bits back first: without them the directory could not be listed or emptied.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::size_t TempDir::EntryCount() const {
  auto entries = std::filesystem::directory_iterator(path_);
  return static_cast<std::size_t>(std::distance(entries, std::filesystem::directory_iterator()));
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  // An empty file sets the stream's failbit here, but the result is still "".
  content << in.rdbuf();
  return content.str();
}

int ErrnoOf(const std::function<void()>& action) {
  try {
    action();
    return 0;
  } catch (const platform::EInOutError& e) {
    return e.ErrorCode();
  } catch (...) {
    return -1;
  }
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no set order, so sorting makes the result comparable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace qntest
