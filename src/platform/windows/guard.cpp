// What the run's guard asks of Windows: the lock that keeps out another
// run, whether another process writes a file or the run may write it, and
// which file a handle or a name is (its stamp, two handles on one file).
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

// Every run locks the same byte, far past any data, so that the lock keeps
// out another run and never the reads of this one through a second handle.
static constexpr DWORD lockoffsethigh = 0x7FFFFFFF;
static constexpr DWORD lockoffset = 0xFFFFFFFF;

error lockfile(const file& f, bool& busy)
{
    busy = false;
    OVERLAPPED at = {};
    at.Offset = lockoffset;
    at.OffsetHigh = lockoffsethigh;
    if (LockFileEx(handleof(f), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        return {};
    error e = lastwindows();
    if (e.code == ERROR_LOCK_VIOLATION) {
        busy = true;
        return {};
    }
    // A file system without locks: the run goes on unlocked.
    if (e.code == ERROR_NOT_SUPPORTED || e.code == ERROR_INVALID_FUNCTION)
        return {};
    return e;
}

error duplicate(const file& f, file& copy)
{
    HANDLE process = GetCurrentProcess();
    HANDLE h;
    if (!DuplicateHandle(process, handleof(f), process, &h, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return lastwindows();
    copy.handle = reinterpret_cast<intptr_t>(h);
    return {};
}

error otherwriters(const file&, const std::string& name, bool& writing)
{
    writing = false;
    std::wstring w;
    if (error e = nativename(name, w))
        return e;
    // Shares reading and deleting, not writing: refused while any handle
    // writes the file. This run's own handles read and share writing (see
    // openread), and none of them writes it now.
    HANDLE h = CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error e = lastwindows();
        if (e.code == ERROR_SHARING_VIOLATION) {
            writing = true;
            return {};
        }
        return e;
    }
    if (!CloseHandle(h))
        return lastwindows();
    return {};
}

error maywrite(const file&, const std::string& name)
{
    std::wstring w;
    if (error e = nativename(name, w))
        return e;
    // What openinplace refuses: a read-only file.
    DWORD attributes = GetFileAttributesW(w.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return lastwindows();
    if (attributes & FILE_ATTRIBUTE_READONLY)
        return error{ERROR_ACCESS_DENIED, true};
    return {};
}

error maymake(const std::string&)
{
    return {};  // a folder's rights are the system's to weigh at the creation
}

static error stamphandle(HANDLE h, filestamp& s)
{
    BY_HANDLE_FILE_INFORMATION i;
    if (!GetFileInformationByHandle(h, &i))
        return lastwindows();
    s.device = i.dwVolumeSerialNumber;
    s.inode = (uint64_t{i.nFileIndexHigh} << 32) | i.nFileIndexLow;
    s.size = static_cast<int64_t>((uint64_t{i.nFileSizeHigh} << 32) | i.nFileSizeLow);
    s.links = i.nNumberOfLinks;
    s.modified = static_cast<int64_t>((uint64_t{i.ftLastWriteTime.dwHighDateTime} << 32)
                                      | i.ftLastWriteTime.dwLowDateTime);
    return {};
}

error stamp(const file& f, filestamp& s)
{
    return stamphandle(handleof(f), s);
}

error stampname(const std::string& name, filestamp& s)
{
    std::wstring w;
    if (error e = nativename(name, w))
        return e;
    // Opened for no access at all, which every other open of the file allows.
    HANDLE h = CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return lastwindows();
    error e = stamphandle(h, s);
    if (!CloseHandle(h) && !e)
        e = lastwindows();
    return e;
}

error stampentry(const std::string& name, filestamp& s)
{
    return stampname(name, s);
}

bool samefile(const file& a, const file& b, bool regularonly)
{
    HANDLE ha = handleof(a), hb = handleof(b);
    if (ha == nullptr || ha == INVALID_HANDLE_VALUE || hb == nullptr || hb == INVALID_HANDLE_VALUE)
        return false;
    DWORD type = GetFileType(ha);
    if (type != GetFileType(hb))
        return false;
    if (type == FILE_TYPE_DISK) {
        BY_HANDLE_FILE_INFORMATION ia, ib;
        return GetFileInformationByHandle(ha, &ia) && GetFileInformationByHandle(hb, &ib)
               && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber
               && ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
    }
    if (regularonly)
        return false;
    if (ha == hb)
        return true;
    // A pipe has no file index; two handles of it (2>&1 duplicates one) are
    // of one object. CompareObjectHandles is looked up, not linked: older
    // systems lack it, and there the handles count as apart.
    using compare = BOOL(WINAPI*)(HANDLE, HANDLE);
    HMODULE base = GetModuleHandleW(L"kernelbase.dll");
    FARPROC found = base ? GetProcAddress(base, "CompareObjectHandles") : nullptr;
    if (!found)
        return false;
    compare same = reinterpret_cast<compare>(reinterpret_cast<void (*)()>(found));
    return same(ha, hb) != FALSE;
}

}  // namespace platform
