#pragma once

#include <cstdint>

namespace platform {

// The system's handle and integer types, which every layer from the run-time library up uses.
using HWND = std::uintptr_t;    // 0: no window
using HANDLE = std::uintptr_t;  // 0: none
using HICON = std::uintptr_t;   // 0: no icon
using UINT = unsigned int;
using DWORD = std::uint32_t;
using UINT_PTR = std::uintptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using BOOL = int;

}  // namespace platform
