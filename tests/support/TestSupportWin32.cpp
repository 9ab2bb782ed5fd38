// Windows: the environment through the run-time, which keeps the process's copy.
#include <stdlib.h>
#include <windows.h>

#include <cstdlib>

#include "tests/support/TestSupport.h"

namespace qntest {

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  // An empty value removes the variable.
  _putenv_s(name_.c_str(), value ? value->c_str() : "");
}

ScopedEnv::~ScopedEnv() {
  _putenv_s(name_.c_str(), old_ ? old_->c_str() : "");
}

bool UnderWine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

std::size_t OpenHandleCount() {
  DWORD count = 0;
  ::GetProcessHandleCount(::GetCurrentProcess(), &count);
  return count;
}

bool MakeFifo(const std::string& /*path*/) {
  return false;
}

}  // namespace qntest
