#pragma once

#include <memory>

#include "platform/core/Backend.h"

// The program from start to end on the given backend: the main window is created, the message
// loop runs until the program is told to end, and everything is torn down. Returns the exit
// code: 0, or 1 when start-up failed (the error is shown in the error box).
int QuillnestMain(std::unique_ptr<platform::Backend> backend);
