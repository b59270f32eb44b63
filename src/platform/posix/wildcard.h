// Wildcard matching of one file name, as the directory search does it.
#pragma once

namespace platform {

// True when `name` matches `pattern`: '*' matches any run of characters (also
// none), '?' exactly one; every other character, '[' and '\' included,
// stands for itself, case counting. A leading '.' of `name` is matched only
// by a leading '.' of `pattern`.
bool wildcardmatch(const char* pattern, const char* name);

}  // namespace platform
