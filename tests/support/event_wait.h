// Waiting on the real event loop in the widget and window tests: poll until a condition holds,
// running queued deletions as the main loop would, so that closed windows really go away.
#pragma once

#include <functional>

// How long an "eventually" check may take on a small shared machine under the sanitizers.
inline constexpr int kEventuallyMs = 15000;

// Pumps events until `done` holds or the time is up; returns done() at the end.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = kEventuallyMs);

// Pumps events for at least `ms` milliseconds.
void WaitFor(int ms);
