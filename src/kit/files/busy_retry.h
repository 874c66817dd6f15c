// Waiting out a file that another program holds open for a moment.
#pragma once

#include <functional>

/// The pause between two tries of an operation on a busy file, and the most
/// tries after the first: about a second in all.
inline constexpr int kBusyRetryPauseMs = 50;
inline constexpr int kBusyRetries = 20;

/// Calls `attempt` until it returns false ("not refused as busy"), pausing
/// kBusyRetryPauseMs through the services' clock before each new try, at most
/// kBusyRetries times after the first. True when the last try was still
/// refused as busy.
bool RetryWhileBusy(const std::function<bool()>& attempt);
