// Directory search on Windows: FindFirstFileA/FindNextFileA, which match
// the pattern as the system does (case-insensitive, '*' and '?'), the
// matches listed and sorted before the first one is handed out.
#include <algorithm>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/platform.h"
#include "platform/windows/native.h"

namespace platform {

struct search {
    HANDLE find = INVALID_HANDLE_VALUE;
    std::string prefix;               // directory part of the pattern
    std::vector<std::string> names;   // bare names, in byte order
    size_t next = 0;
};

static bool isdirectory(DWORD attributes)
{
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

step findfirst(const std::string& pattern, search*& handle, FileData& fd, error& why)
{
    handle = nullptr;
    // The directory part ends at the last separator of either kind, or at a
    // drive's colon ("D:*.ts"), and is kept as the user wrote it.
    size_t cut = pattern.find_last_of("/\\:");
    std::string prefix = cut == std::string::npos ? "" : pattern.substr(0, cut + 1);

    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA(pattern.c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return step::nomore;

    auto* s = new search;
    s->find = find;
    s->prefix = prefix;
    for (;;) {
        // "." and ".." are directories too.
        if (!isdirectory(entry.dwFileAttributes))
            s->names.emplace_back(entry.cFileName);
        if (!FindNextFileA(find, &entry)) {
            if (GetLastError() == ERROR_NO_MORE_FILES)
                break;
            why = lastwindows();
            FindClose(find);
            delete s;
            return step::failed;
        }
    }
    std::sort(s->names.begin(), s->names.end());

    if (s->names.empty()) {
        bool closed = findclose(s, why);
        return closed ? step::nomore : step::failed;
    }
    handle = s;
    return findnext(s, fd, why);
}

step findnext(search* s, FileData& fd, error&)
{
    if (s->next == s->names.size())
        return step::nomore;
    fd.filename = s->prefix + s->names[s->next++];
    return step::found;
}

bool findclose(search* s, error& why)
{
    bool ok = FindClose(s->find) != 0;
    if (!ok)
        why = lastwindows();
    delete s;
    return ok;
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

}  // namespace platform
