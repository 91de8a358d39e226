// The one exception of the command channel: a command while the printer is offline.
#pragma once

#include <stdexcept>

struct AbortException : std::runtime_error {
  AbortException() : std::runtime_error("Нет подключения к принтеру.") {}
};
