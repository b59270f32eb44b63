// Shared by the Windows implementation of the platform layer.
#pragma once

#include "platform/platform.h"

namespace platform {

// The error of the Windows call that just failed: its GetLastError code.
error lastwindows();

}  // namespace platform
