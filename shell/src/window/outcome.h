// The window code's names for the shell's result types.
#pragma once

#include "platform/result.h"

namespace tovemark::window {

using Status = tovemark::Status;
using Failure = tovemark::Error;
template <typename T>
using Outcome = tovemark::Result<T>;

}  // namespace tovemark::window
