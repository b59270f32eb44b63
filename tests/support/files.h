// Files of the tests: a whole file read, the streams of tests/data/, and
// byte strings put together.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>

#include "packets.h"

// The bytes of the file at `path`; none when it cannot be opened or read.
std::optional<bytes> readfile(const std::string& path);

// The stream tests/data/NAME; a failure of the test, and no bytes, when it
// cannot be read.
bytes fixture(const char* name);

// `parts` one after the other.
bytes concat(std::initializer_list<bytes> parts);
