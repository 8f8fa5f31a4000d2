#pragma once
// Compares two secrets (passwords, logon codes) in a time that depends on
// neither their contents nor where they first differ, so that the time of an
// answer tells a guesser nothing about how close a guess came.
#include <string_view>

namespace platform {

// True when `a` and `b` hold the same bytes.
bool SameSecret(std::string_view a, std::string_view b);

}  // namespace platform
