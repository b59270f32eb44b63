// One folder on Windows: FindFirstFileA/FindNextFileA, which match the
// pattern as the system does (case-insensitive, '*' and '?').
#include <cerrno>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/platform.h"
#include "platform/system.h"
#include "platform/windows/native.h"

namespace platform {

static bool isdirectory(DWORD attributes)
{
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The directory part ends at the last separator of either kind, or at a
// drive's colon ("D:*.ts").
size_t directorylength(const std::string& pattern)
{
    size_t cut = pattern.find_last_of("/\\:");
    return cut == std::string::npos ? 0 : cut + 1;
}

searched listfolder(const std::string& pattern, const std::string&,
                    std::vector<std::string>& names, error& why)
{
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA(pattern.c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return searched::listed;  // no match, or no such folder
    for (;;) {
        // "." and ".." are directories too.
        if (!isdirectory(entry.dwFileAttributes))
            names.emplace_back(entry.cFileName);
        if (!FindNextFileA(find, &entry)) {
            if (GetLastError() == ERROR_NO_MORE_FILES)
                break;
            why = lastwindows();
            FindClose(find);
            return searched::failed;
        }
    }
    if (!FindClose(find)) {
        why = lastwindows();
        return searched::notclosed;
    }
    return searched::listed;
}

bool exists(const std::string& name)
{
    return GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isregular(const std::string& name)
{
    DWORD attributes = GetFileAttributesA(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !isdirectory(attributes);
}

error whynotregular(const std::string& name)
{
    DWORD attributes = GetFileAttributesA(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return lastwindows();
    return isdirectory(attributes) ? error{EISDIR} : error{};
}

}  // namespace platform
