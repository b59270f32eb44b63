// What the operating system provides to the driver: a directory search by
// wildcard pattern, files read and written whole chunks at a time, and the
// replacement of a file by its patched copy. One implementation per system.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Why a call failed, as the system says it: errno, or where `native` is set
// the system's own code (a call that does not set errno).
struct error {
    int code = 0;
    bool native = false;
    explicit operator bool() const { return code != 0; }
};

// The system's text for `e`, without a line feed.
std::string errortext(const error& e);

// The error of the C library call that just failed.
error lasterrno();

/*-*************************************
*  Directory search
***************************************/

// One match: `filename` is the directory part of the pattern as given
// followed by the bare name, ready to open.
struct FileData {
    std::string filename;
};

struct search;

enum class step { found, nomore, failed };

// Starts a search for `pattern` (wildcards * and ? in its last component).
// The matches are the regular files of that directory, listed once, in byte
// order of their names. `nomore`: nothing matches, or the directory cannot
// be read at all. `failed`: listing went wrong part way (`why` says how).
step findfirst(const std::string& pattern, search*& handle, FileData& fd, error& why);

// The next match, or `nomore` when they are exhausted.
step findnext(search* handle, FileData& fd, error& why);

// Ends the search; `why` is set when closing it failed.
bool findclose(search* handle, error& why);

// True when `name` exists (of whatever kind).
bool exists(const std::string& name);

// True when `name` is a regular file (or a link to one).
bool isregular(const std::string& name);

/*-*************************************
*  Files
***************************************/

struct file {
    intptr_t handle = -1;
    bool isopen() const { return handle != -1; }
};

// Permission bits of an input, which its replacement takes over.
using filemode = unsigned;

// Opens a regular file for reading; `mode` receives its permission bits.
error openread(const std::string& name, file& f, filemode& mode);

// Creates `name` for writing, or truncates it, private at first and then
// with permission bits `mode`.
error createwrite(const std::string& name, filemode mode, file& f);

// Reads until `n` bytes are in `buf` or the file ends; `got` is the count.
error readfull(file& f, uint8_t* buf, int32_t n, int32_t& got);

// Moves a file opened for reading back to its first byte: the next read
// starts there.
error rewind(file& f);

// Writes all `n` bytes of `buf`.
error writeall(file& f, const uint8_t* buf, int32_t n);

// A chunk on its way out: `len` bytes in `buf`, read from `in` at `offset`,
// of which only those at the `npatched` positions in `patched` differ from
// the input's.
struct chunk {
    const file* in = nullptr;
    int64_t offset = 0;
    const uint8_t* buf = nullptr;
    int32_t len = 0;
    const int32_t* patched = nullptr;
    int32_t npatched = 0;
};

// Appends a chunk to `out`, which holds the chunks before it. While `copy` is
// set the system may copy the unchanged bytes from the input itself (sharing
// their storage where the file system can) and only the patched bytes are
// written; where it cannot, it clears `copy` and the bytes come from `buf`.
// Either way `out` then holds what writing `buf` would have given; after a
// failure it is cut back to the chunks before.
error writechunk(file& out, const chunk& c, bool& copy);

// The size of an open file, in bytes.
error filesize(const file& f, int64_t& size);

// Closes a file.
error close(file& f);

// Closes an output so that its bytes are on the device when it returns:
// flushed to the system, synced, closed, each step checked.
error closedurable(file& f);

// Deletes a file; renames `from` to `to` (which does not exist then).
error removefile(const std::string& name);
error renamefile(const std::string& from, const std::string& to);

/*-*************************************
*  Console
***************************************/

// True when standard error is a console a person reads, not a file, a pipe
// or a null device.
bool stderrisconsole();

}  // namespace platform
