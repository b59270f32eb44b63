// What the operating system provides to the driver: a directory search by
// wildcard pattern, files read and written a piece at a time, and the
// replacement of a file by its patched copy. One implementation per system.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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

// How a search ended.
enum class searched {
    listed,      // the folder's matches are all there, or it does not exist
    unlistable,  // the folder is there and cannot be listed; no matches
    failed,      // listing went wrong part way; no matches
    notclosed,   // the matches are all there, but closing the folder failed
};

// A folder below a pattern's own directory part that its walk could not
// list, and skipped: its path as the matches are named (no separator at
// its end), and the system's reason.
struct unlistedfolder {
    std::string path;
    error why;
    size_t namesbefore = 0;  // how many of the matches come before it in byte order
};

// Lists in `names` the regular files that `pattern` matches, once each, in
// byte order of their whole paths, each named with the pattern's own text
// up to its first wildcard and then the names found, ready to open. The
// wildcards * and ? work in every component; a component that is ** alone
// matches any number of folders, none too ("rec/**/*.ts": rec/a.ts and
// rec/x/y/b.ts), and as the last component any file at any depth. A
// wildcard component and ** take folders as * takes names (on POSIX one
// beginning with "." only where the component begins with one) and never
// follow a link to a folder; a component without wildcards is followed
// whatever it is, as the user named it. A pattern without wildcards, or
// one that names a file as a whole (on POSIX names may hold * and ?),
// names that one file, looked up directly, so that it is found in a folder
// that can be entered but not listed; in every other, each component with
// wildcards is matched as a pattern in each folder the walk reaches, an
// entry whose name holds the same text included. Returns how the search
// ended; `why` is set for all but `listed`. A folder whose closing failed
// with no match is `failed`. `unlistable` is the pattern's own directory
// part that cannot be listed; a folder below it that cannot be listed is
// skipped and added to `skipped`, once, in byte order of its path, and
// the walk goes on (`listed` then, with or without matches).
searched findfiles(const std::string& pattern, std::vector<std::string>& names, error& why,
                   std::vector<unlistedfolder>& skipped);
searched findfiles(const std::string& pattern, std::vector<std::string>& names, error& why);

// The pattern that takes the files that `names` matches (a last
// component, "*.ts") in `folder` and every folder below it: the folder as
// given, a separator unless it ends in one, then ** and the names, parted
// by the system's separator (on Windows \, or / where the folder uses it).
std::string patternbelow(const std::string& folder, const std::string& names);

// True when `name` exists (of whatever kind).
bool exists(const std::string& name);

// True when `name` is a regular file (or a link to one).
bool isregular(const std::string& name);

// Why `name` is no regular file (or link to one): the system's reason it
// cannot be looked up, EISDIR for a directory, EINVAL for anything else;
// none when it is one.
error whynotregular(const std::string& name);

// True when `name` holds a wildcard, * or ?.
bool haswildcards(const std::string& name);

// True when `name` is a pattern, not one name: it holds a wildcard and
// names nothing. A name that names something is that alone, wildcards or
// not (on POSIX a name may hold them; on Windows none can).
bool ispattern(const std::string& name);

/*-*************************************
*  Files
***************************************/

struct file {
    intptr_t handle = -1;
    bool isopen() const { return handle != -1; }
};

// Permission bits of an input, which its replacement takes over.
using filemode = unsigned;

// The owner and group of an input, which its replacement takes over too.
// Windows has none here: a new file gets the rights its folder gives.
struct fileowner {
    uint64_t user = 0;
    uint64_t group = 0;
    bool operator==(const fileowner&) const = default;
};

// Opens a regular file for reading; `mode` receives its permission bits.
error openread(const std::string& name, file& f, filemode& mode);

// The owner and group of an open file.
error ownerof(const file& f, fileowner& o);

// Creates `name` for writing, private to the one who runs (mode 0600), only
// where no file of that name is there: `taken` is set (and no error
// returned) where one is, which is left as it is. Nothing else is removed
// or followed (POSIX O_EXCL, Windows CREATE_NEW).
error createnew(const std::string& name, file& f, bool& taken);

// True when the last component of `name` fits the name limit of its folder
// (POSIX pathconf _PC_NAME_MAX, in bytes; Windows 255 UTF-16 units). A
// folder that gives no limit, or cannot be asked, takes it: the creation
// then says what is wrong.
bool namefits(const std::string& name);

// Creates `name` for writing, private to the one who runs (mode 0600): its
// owner, group and mode are given afterwards. On POSIX an old file or
// symbolic link of that name is removed first (the link, never its target)
// and the new one is made exclusively, so that nothing is written through a
// link or into another name of a file; anything else there is refused. On
// Windows an old file is truncated.
error createwrite(const std::string& name, file& f);

// Gives the open file `f` the owner and group `o`, before its mode is
// widened: a change of owner may clear set-id bits, and a file made for
// another owner is never readable by the wrong group, not for a moment.
// Where `f` has them already (a user's own file, a file system that gives
// every file the same) the system is not asked. The system refuses one
// that its user may not give (EPERM: another user's file, a group the user
// is not in, root on a share that maps root to nobody). On Windows nothing
// is done.
error giveowner(file& f, const fileowner& o);

// Gives the open file `f` the permission bits `mode`, which the umask does
// not narrow. A file system without Unix modes (FAT) keeps the modes it
// gives all. On Windows nothing is done.
error setmode(file& f, filemode mode);

// The name of the file that `name` leads to through its symbolic links, a
// chain of them too: each relative target taken from the folder of its
// link (`view/film.ts` to `../lib/film.ts` is `view/../lib/film.ts`); on
// Windows the final path of the file. `name` itself where it is no link.
// Fails as the system does where a link leads nowhere, and with ELOOP after
// as many links as the system follows.
error linktarget(const std::string& name, std::string& target);

// Opens a regular file for writing in place: nothing created, nothing cut.
error openinplace(const std::string& name, file& f);

// Reads until `n` bytes are in `buf` or the file ends; `got` is the count.
error readfull(file& f, uint8_t* buf, int32_t n, int32_t& got);

// Moves a file opened for reading back to its first byte: the next read
// starts there.
error rewind(file& f);

// Writes all `n` bytes of `buf`.
error writeall(file& f, const uint8_t* buf, int32_t n);

// Writes all `n` bytes of `buf` at `offset`, wherever the file's position is.
error writeat(file& f, const uint8_t* buf, int32_t n, int64_t offset);

// Cuts the file back to its first `length` bytes.
error cutback(file& f, int64_t length);

// Extents shared between files, on file systems that can (XFS, btrfs): the
// output's bytes at an offset become the input's at the same offset without
// being copied; a write over them then gives the output its own block.
// Offsets and lengths are multiples of `sharealign`.
inline constexpr int64_t sharealign = 4096;

// True when `out` can share `in`'s extents: tried on the first block of
// each, and `out` left empty again. A file system that can is asked to make
// copies on write one block long.
bool canshare(const file& in, file& out);

// Makes `out`'s `length` bytes at `offset` those of `in` at the same offset.
error sharerange(const file& in, file& out, int64_t offset, int64_t length);

// Makes `out`'s `length` bytes at `offset` those of `in` at the same offset,
// `in`'s position left where it is; `out`'s is then `offset + length`. The
// kernel copies them where it offers that (Linux copy_file_range);
// elsewhere they are read and written a piece at a time. Where `in` ends
// before them, what it has is copied.
error copyrange(const file& in, file& out, int64_t offset, int64_t length);

// The size of an open file, in bytes.
error filesize(const file& f, int64_t& size);

// Closes a file.
error close(file& f);

// Closes an output so that its bytes are on the device when it returns:
// flushed to the system, synced, closed, each step checked.
error closedurable(file& f);

// Takes an exclusive advisory lock on an open input, without waiting: a run
// holds it from the open to the end of the file's replacement. `busy` is set
// (and no error returned) when another process holds one. Where the file
// system has no such locks, the file is used unlocked.
error lockfile(const file& f, bool& busy);

// A second handle of the open file `f`, which shares its lock: the lock
// lasts until both are closed.
error duplicate(const file& f, file& copy);

// Whether another program has the file open for writing, asked of the
// system without opening it for writing: `writing` is set where one has.
// On Linux a read lease taken on the read-only `f` and released at once:
// the system refuses it while any descriptor of the file is open for
// writing, under any of its names and in this process too, and the other
// read-only descriptors of this run do not count. On Windows an open of
// `name` that shares no writing, closed at once: refused while any handle
// writes the file. Where the system cannot tell (a lease on a file of
// another owner without CAP_LEASE, on NFS, SMB or FUSE, or a build without
// leases), `writing` stays false and no error is returned.
error otherwriters(const file& f, const std::string& name, bool& writing);

// Why the open file `f`, named `name`, may not be opened for writing by
// this user, asked without opening it so: the reason that open would give
// (EACCES for its mode, with the effective ids as an open checks them,
// EROFS, EPERM for the immutable and append-only flags where the system has
// them); none where it may. On Windows the read-only attribute.
error maywrite(const file& f, const std::string& name);

// Why the file `name` could not be made: its folder may not be written and
// entered by this user (EACCES, EROFS); none where it may. Windows: none.
error maymake(const std::string& name);

// What a run compares to see that an input is still the file it opened and
// that nothing wrote to it: the file's identity, size and time of its last
// change.
struct filestamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modified = 0;  // nanoseconds, or the system's own unit
    // The file's names (hard links); not compared: another name is no change
    // of its bytes.
    uint64_t links = 0;
    bool operator==(const filestamp& o) const
    {
        return samefile(o) && size == o.size && modified == o.modified;
    }
    bool samefile(const filestamp& o) const { return device == o.device && inode == o.inode; }
};

// The stamp of an open file, and of whatever file `name` names now.
error stamp(const file& f, filestamp& s);
error stampname(const std::string& name, filestamp& s);

// The stamp of the file that making `name` anew would take the place of: on
// POSIX the name itself, a symbolic link not followed (`createwrite`
// removes the link); on Windows the file it opens, which `createwrite`
// truncates.
error stampentry(const std::string& name, filestamp& s);

// True when a file can be deleted or renamed over while it is open
// (POSIX); false where it has to be closed first (Windows, where an open
// file without delete sharing can be neither).
bool deletesopenfiles();

// Deletes a file.
error removefile(const std::string& name);

// Renames `from` to `to` in one step that replaces a file named `to`: at
// every moment `to` names the old file or the new one, whole.
error renamefile(const std::string& from, const std::string& to);

/*-*************************************
*  Console
***************************************/

// True when standard error is a console a person reads, not a file, a pipe
// or a null device.
bool stderrisconsole();

// True when standard output and standard error are one file or one pipe
// (`>log 2>&1`, `2>&1 | less`), where a message on the one and its reason
// on the other meet; a console on both counts too.
bool stdoutisstderr();

// The width of the console on standard error, in columns; 0 when unknown.
int consolewidth();

// Prints `format` with its arguments on `stream`, standard output or error,
// as vfprintf does. On Windows, where the stream is a console, the text
// (UTF-8) is shown as the characters it holds; anywhere else its bytes go
// out as they are.
void vprint(FILE* stream, const char* format, va_list args);
void print(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

/*-*************************************
*  Process
***************************************/

// Prepares the process before any file is opened: a standard stream that
// is closed is opened on the null device, so that no file of the run takes
// its number, and a broken pipe is an error of the write, not a signal.
error setupprocess();

#ifdef _WIN32
// A command-line argument or a name as Windows gives it, UTF-16, in the form
// the run holds names in: UTF-8, a lone surrogate (which an NTFS name may
// hold) kept as the three bytes of its value (WTF-8), so that the name
// reaches the same file again.
std::string fromwide(const wchar_t* w);
#endif

}  // namespace platform
