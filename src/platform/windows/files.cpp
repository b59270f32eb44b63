// Files on Windows: handles of CreateFileW, read and written a piece at a
// time. Handles have no text mode: every byte goes through as it is, and
// reads carry no offset, so a file's size has no limit here. A failed call
// says why with GetLastError; its text is the system's message for that code.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <io.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/platform.h"
#include "platform/system.h"
#include "platform/windows/native.h"

namespace platform {

std::string errortext(const error& e)
{
    if (!e.native)
        return std::strerror(e.code);
    // In UTF-16, which is UTF-8 then as every text the run prints.
    wchar_t text[1024];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             static_cast<DWORD>(e.code), 0, text, sizeof text / sizeof *text, nullptr);
    if (n == 0)
        return "System error " + std::to_string(static_cast<DWORD>(e.code));
    // The system's messages end with CR LF; the caller adds its own line feed.
    while (n > 0 && (text[n - 1] == L'\n' || text[n - 1] == L'\r'))
        n--;
    text[n] = 0;
    return fromwide(text);
}

error lastwindows()
{
    DWORD code = GetLastError();
    // A failure must never read as success, even from a call that left no code.
    return error{static_cast<int>(code != ERROR_SUCCESS ? code : ERROR_GEN_FAILURE), true};
}

error openread(const std::string& name, file& f, filemode& mode)
{
    std::wstring w;
    if (error e = nativename(name, w))
        return e;
    // Others may read it, and write it too, as this run does in place: the
    // lock keeps other runs out, and a change in the file is seen by its
    // stamp.
    HANDLE h = CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error e = lastwindows();
        // A directory cannot be opened as a file (access denied); say what
        // it is, as on POSIX.
        DWORD attributes = GetFileAttributesW(w.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return error{EISDIR};
        return e;
    }
    // The name was a file when it was listed; it may be a device now.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return error{EINVAL};
    }
    f.handle = reinterpret_cast<intptr_t>(h);
    // Windows files carry no permission bits; the replacement gets the
    // access rights the folder gives a new file, like any file made there.
    mode = 0;
    return {};
}

error openinplace(const std::string& name, file& f)
{
    std::wstring w;
    if (error e = nativename(name, w))
        return e;
    HANDLE h = CreateFileW(w.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return lastwindows();
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return error{EINVAL};
    }
    // Windows refuses to open a read-only file for writing; wine run by
    // root opens it. The attribute is asked here too, so that such a file
    // is never written.
    BY_HANDLE_FILE_INFORMATION i;
    error e;
    if (!GetFileInformationByHandle(h, &i))
        e = lastwindows();
    else if (i.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
        e = error{ERROR_ACCESS_DENIED, true};
    if (e) {
        CloseHandle(h);
        return e;
    }
    f.handle = reinterpret_cast<intptr_t>(h);
    return {};
}

// Windows files carry no Unix owner or permission bits: a copy gets the
// rights its folder gives a new file, as the run's own files do.
error ownerof(const file&, fileowner& o)
{
    o = fileowner{};
    return {};
}

error giveowner(file&, const fileowner&)
{
    return {};
}

error setmode(file&, filemode)
{
    return {};
}

// A handle of `w` for no access at all, which every other open of the file
// allows; with `flags` FILE_FLAG_OPEN_REPARSE_POINT, of a link itself.
static HANDLE openbare(const std::wstring& w, DWORD flags)
{
    return CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, flags, nullptr);
}

// True in `link` when the file `w` is a symbolic link: other reparse points
// (a file of a cloud folder, a deduplicated one) are the file itself.
static error issymlink(const std::wstring& w, bool& link)
{
    link = false;
    DWORD attributes = GetFileAttributesW(w.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return lastwindows();
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return {};
    HANDLE h = openbare(w, FILE_FLAG_OPEN_REPARSE_POINT);
    if (h == INVALID_HANDLE_VALUE)
        return lastwindows();
    FILE_ATTRIBUTE_TAG_INFO tag;
    error e;
    if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag))
        e = lastwindows();
    else
        link = tag.ReparseTag == IO_REPARSE_TAG_SYMLINK;
    if (!CloseHandle(h) && !e)
        e = lastwindows();
    return e;
}

error linktarget(const std::string& name, std::string& target)
{
    std::wstring w;
    if (error e = nativename(name, w))
        return e;
    bool link;
    if (error e = issymlink(w, link))
        return e;
    if (!link) {
        target = name;
        return {};
    }
    // The system follows the whole chain; the handle's final path is the
    // file at its end, in the prefixed form.
    HANDLE h = openbare(w, FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE)
        return lastwindows();
    std::wstring path(MAX_PATH, L'\0');
    error e;
    for (;;) {
        DWORD n = GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()),
                                            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) {
            e = lastwindows();
            break;
        }
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(n);  // the room it needs, its terminating 0 included
    }
    if (!CloseHandle(h) && !e)
        e = lastwindows();
    if (e)
        return e;
    // In the plain form where it has one, as the messages show names; a
    // long one goes back to the prefixed form when it is opened.
    if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        path = L"\\" + path.substr(7);
    else if (path.compare(0, 4, L"\\\\?\\") == 0)
        path = path.substr(4);
    target = fromwide(path.c_str());
    return {};
}

error createwrite(const std::string& name, file& f)
{
    std::wstring w;
    if (error e = nativename(name, w))
        return e;
    HANDLE h = CreateFileW(w.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return lastwindows();
    f.handle = reinterpret_cast<intptr_t>(h);
    return {};
}

error createnew(const std::string& name, file& f, bool& taken)
{
    taken = false;
    std::wstring w;
    if (error e = nativename(name, w))
        return e;
    HANDLE h = CreateFileW(w.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        taken = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
        return taken ? error{} : lastwindows();
    }
    f.handle = reinterpret_cast<intptr_t>(h);
    return {};
}

// The longest name of one file or folder in a path, in UTF-16 units.
static constexpr size_t namemax = 255;

bool namefits(const std::string& name)
{
    size_t cut = name.find_last_of("\\/");
    std::string last = cut == std::string::npos ? name : name.substr(cut + 1);
    std::wstring w;
    return !towide(last, w) || w.size() <= namemax;
}

error readonceat(const file& f, uint8_t* buf, int32_t n, int64_t offset, int32_t& got)
{
    // A read at an offset moves a synchronous handle's position: it is put
    // back where it was.
    HANDLE h = handleof(f);
    LARGE_INTEGER none = {}, was;
    if (!SetFilePointerEx(h, none, &was, FILE_CURRENT))
        return lastwindows();
    OVERLAPPED at = {};
    uint64_t o = static_cast<uint64_t>(offset);
    at.Offset = static_cast<DWORD>(o);
    at.OffsetHigh = static_cast<DWORD>(o >> 32);
    DWORD r = 0;
    error e;
    if (!ReadFile(h, buf, static_cast<DWORD>(n), &r, &at) && GetLastError() != ERROR_HANDLE_EOF)
        e = lastwindows();
    if (!SetFilePointerEx(h, was, nullptr, FILE_BEGIN) && !e)
        e = lastwindows();
    got = e ? 0 : static_cast<int32_t>(r);
    return e;
}

error seekto(file& f, int64_t offset)
{
    LARGE_INTEGER at;
    at.QuadPart = offset;
    if (!SetFilePointerEx(handleof(f), at, nullptr, FILE_BEGIN))
        return lastwindows();
    return {};
}

error copyrange(const file& in, file& out, int64_t offset, int64_t length)
{
    return copybyreads(in, out, offset, length);
}

error readonce(file& f, uint8_t* buf, int32_t n, int32_t& got)
{
    DWORD r = 0;
    if (!ReadFile(handleof(f), buf, static_cast<DWORD>(n), &r, nullptr))
        return lastwindows();
    got = static_cast<int32_t>(r);
    return {};
}

error rewind(file& f)
{
    LARGE_INTEGER start;
    start.QuadPart = 0;
    if (!SetFilePointerEx(handleof(f), start, nullptr, FILE_BEGIN))
        return lastwindows();
    return {};
}

error writeonce(file& f, const uint8_t* buf, int32_t n, int64_t offset, int32_t& done)
{
    OVERLAPPED at = {};
    uint64_t o = static_cast<uint64_t>(offset);
    at.Offset = static_cast<DWORD>(o);
    at.OffsetHigh = static_cast<DWORD>(o >> 32);
    DWORD w = 0;
    if (!WriteFile(handleof(f), buf, static_cast<DWORD>(n), &w, offset == atposition ? nullptr : &at))
        return lastwindows();
    if (w == 0)
        return error{ERROR_DISK_FULL, true};
    done = static_cast<int32_t>(w);
    return {};
}

error cutback(file& f, int64_t length)
{
    LARGE_INTEGER at;
    at.QuadPart = length;
    if (!SetFilePointerEx(handleof(f), at, nullptr, FILE_BEGIN) || !SetEndOfFile(handleof(f)))
        return lastwindows();
    return {};
}

// Block cloning is ReFS only: every byte goes out from the buffer.
bool canshare(const file&, file&)
{
    return false;
}

error sharerange(const file&, file&, int64_t, int64_t)
{
    return error{ERROR_NOT_SUPPORTED, true};
}

error filesize(const file& f, int64_t& size)
{
    LARGE_INTEGER n;
    if (!GetFileSizeEx(handleof(f), &n))
        return lastwindows();
    size = n.QuadPart;
    return {};
}

error close(file& f)
{
    HANDLE h = handleof(f);
    f.handle = -1;
    if (!CloseHandle(h))
        return lastwindows();
    return {};
}

error syncfile(file& f)
{
    if (!FlushFileBuffers(handleof(f)))
        return lastwindows();
    return {};
}

bool deletesopenfiles()
{
    return false;
}

error removefile(const std::string& name)
{
    std::wstring w;
    if (error e = nativename(name, w))
        return e;
    if (!DeleteFileW(w.c_str()))
        return lastwindows();
    return {};
}

error renamefile(const std::string& from, const std::string& to)
{
    std::wstring wfrom, wto;
    if (error e = nativename(from, wfrom))
        return e;
    if (error e = nativename(to, wto))
        return e;
    // Windows refuses to replace a read-only file; wine replaces it. The
    // attribute is asked here too, so that such a file is never replaced.
    DWORD attributes = GetFileAttributesW(wto.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return error{ERROR_ACCESS_DENIED, true};
    if (!MoveFileExW(wfrom.c_str(), wto.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return lastwindows();
    return {};
}

}  // namespace platform
