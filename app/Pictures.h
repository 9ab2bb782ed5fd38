#pragma once

// Names under which the program's pictures are registered for stored descriptions.
inline constexpr const char* kMonitoringPicture = "monitoring";
inline constexpr const char* kPausedPicture = "paused";
// The executable's own icon.
inline constexpr const char* kApplicationIconPicture = "MAINICON";

// Registers the program's pictures; safe to call more than once.
void RegisterQuillnestPictures();
