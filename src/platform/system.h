// What each system's half of the platform layer gives the half that is the
// same everywhere (src/platform/search.cpp, src/platform/files.cpp): the
// listing of one folder, and the single calls that reads and writes repeat.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

/*-*************************************
*  One folder
***************************************/

// How many leading characters of `pattern` are its directory part, kept as
// given in the name of every match.
size_t directorylength(const std::string& pattern);

// Lists in `names`, in the system's order, the bare names of the regular
// files that `pattern` (whose directory part is `prefix`) matches, and
// closes the folder again. Returns how that ended, as `findfiles` says;
// `why` is set for all but `listed`, and with `failed` no name counts.
searched listfolder(const std::string& pattern, const std::string& prefix,
                    std::vector<std::string>& names, error& why);

// Lists in `names`, in the system's order, the bare names of the regular
// files in `folder` (as for `listfolders`) that the wildcards of
// `component` match, an entry named as the component is included: always
// a listing, never a look-up. Returns as `listfolder` does.
searched listfiles(const std::string& folder, const std::string& component,
                   std::vector<std::string>& names, error& why);

// Lists in `names`, in the system's order, the bare names of the folders
// in `folder` (its path as the matches are named, ending in a separator,
// or empty for the current folder) that the wildcards of `component` match
// as they match a file's name: real folders only, never a link to one (a
// walk that followed links could go round one for ever, or reach a file
// twice), and never "." or "..". Returns as `listfolder` does.
searched listfolders(const std::string& folder, const std::string& component,
                     std::vector<std::string>& names, error& why);

// True when `c` parts one component of a path from the next.
bool isseparator(char c);

// How many leading characters of `pattern` name a root that is taken as it
// is, wildcards or not: on Windows the "\\?\" and "\\.\" of a path the
// system reads whole; none elsewhere.
size_t rootlength(const std::string& pattern);

/*-*************************************
*  One call
***************************************/

// One read of at most `n` bytes into `buf`; `got` is 0 at the end of the file.
error readonce(file& f, uint8_t* buf, int32_t n, int32_t& got);

// For `writeonce`: at the file's position, which moves on past the bytes.
inline constexpr int64_t atposition = -1;

// One write of at most `n` bytes of `buf` at `offset` (or `atposition`);
// `done` is how many it wrote, at least one: a write of none is the disk full.
error writeonce(file& f, const uint8_t* buf, int32_t n, int64_t offset, int32_t& done);

// One read of at most `n` bytes into `buf` at `offset`, the file's
// position left where it is; `got` is 0 at the end of the file.
error readonceat(const file& f, uint8_t* buf, int32_t n, int64_t offset, int32_t& got);

// Moves the file's position to `offset`.
error seekto(file& f, int64_t offset);

// Copies `length` bytes of `in` at `offset` to `out` at the same offset by
// reads and writes, `in`'s position left where it is, `out`'s after them
// (see copyrange).
error copybyreads(const file& in, file& out, int64_t offset, int64_t length);

// Asks the system to put the file's bytes on the device, and waits for it.
error syncfile(file& f);

}  // namespace platform
