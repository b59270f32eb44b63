// One folder on Windows: FindFirstFileW/FindNextFileW, which match the
// pattern as the system does (case-insensitive, '*' and '?'), over UTF-16
// units: a character past U+FFFF, a surrogate pair, is two to it. So that
// '?' is one character there too, a name that holds such a character is
// matched by the tool itself (see listmatching). The folders of a walk are
// taken as they are, a link or a junction to one not followed.
#include <algorithm>
#include <cerrno>
#include <string_view>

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

// A link to a folder (a symbolic link or a junction) is a reparse point.
static bool isrealfolder(DWORD attributes)
{
    return isdirectory(attributes) && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// A drive's colon ends a component too ("D:*\x.ts").
bool isseparator(char c)
{
    return c == '/' || c == '\\' || c == ':';
}

size_t rootlength(const std::string& pattern)
{
    for (std::string_view root : {"\\\\?\\", "\\\\.\\"})
        if (pattern.starts_with(root))
            return root.size();
    return 0;
}

// The directory part ends at the last separator of either kind, or at a
// drive's colon ("D:*.ts").
size_t directorylength(const std::string& pattern)
{
    size_t cut = pattern.find_last_of("/\\:");
    return cut == std::string::npos ? 0 : cut + 1;
}

// "D:" is the current folder of drive D, ended as a folder is.
std::string patternbelow(const std::string& folder, const std::string& names)
{
    char separator = folder.find('/') != std::string::npos ? '/' : '\\';
    std::string below = folder;
    if (below.empty() || !isseparator(below.back()))
        below += separator;
    return below + "**" + separator + names;
}

// Lists in `names` the bare names of the entries that `pattern` matches
// as the system matches it and `take` takes, given their attributes, and
// closes the search again; returns as `listfolder` does.
template <typename taker>
static searched systemsearch(const std::string& pattern, taker take, std::vector<std::string>& names,
                             error& why)
{
    std::wstring w;
    if (error e = nativename(pattern, w)) {
        why = e;
        return searched::unlistable;
    }
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(w.c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) {
        // No match, no such folder, or a name no folder can have (a file's
        // name as a folder's) holds no match; a folder that cannot be
        // listed is a search that failed, said with its reason.
        DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_DIRECTORY
            || code == ERROR_INVALID_NAME)
            return searched::listed;
        why = lastwindows();
        return searched::unlistable;
    }
    for (;;) {
        if (take(entry))
            names.push_back(fromwide(entry.cFileName));
        if (!FindNextFileW(find, &entry)) {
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

static constexpr wchar_t highfirst = 0xD800, lowfirst = 0xDC00, lowlast = 0xDFFF;

// The UTF-16 units of the character at `s`: two for a surrogate pair.
static size_t unitsof(const wchar_t* s)
{
    return s[0] >= highfirst && s[0] < lowfirst && s[1] >= lowfirst && s[1] <= lowlast ? 2 : 1;
}

static bool holdspair(const wchar_t* s)
{
    for (; *s; s++)
        if (unitsof(s) == 2)
            return true;
    return false;
}

// True when `name` matches `pattern` character by character: '*' any run
// of characters, '?' exactly one, a surrogate pair one; every other
// character the same but for case, as the system compares names.
static bool wholematch(const wchar_t* pattern, const wchar_t* name)
{
    const wchar_t* star = nullptr;
    const wchar_t* resume = nullptr;
    while (*name) {
        size_t p = unitsof(pattern), n = unitsof(name);
        if (*pattern == L'*') {
            star = ++pattern;
            resume = name;
        } else if (*pattern == L'?') {
            pattern++;
            name += n;
        } else if (*pattern
                   && CompareStringOrdinal(pattern, static_cast<int>(p), name, static_cast<int>(n), TRUE)
                          == CSTR_EQUAL) {
            pattern += p;
            name += n;
        } else if (star) {
            pattern = star;
            resume += unitsof(resume);
            name = resume;
        } else {
            return false;
        }
    }
    while (*pattern == L'*')
        pattern++;
    return *pattern == 0;
}

// Lists in `names` the bare names of the entries of `folder` (as for
// `listfolders`) that `component` matches and `take` takes. The system's
// '?' is one UTF-16 unit: it cannot take a surrogate pair, and two take
// one. With a '?' in the component, the system's verdict counts for the
// names without a pair; those with one are found again by the component
// with each '?' as '*', and matched by the tool, '?' as one character.
template <typename taker>
static searched listmatching(const std::string& folder, const std::string& component, taker take,
                             std::vector<std::string>& names, error& why)
{
    std::wstring wide;
    if (component.find('?') == std::string::npos || !towide(component, wide))
        return systemsearch(folder + component, take, names, why);
    auto plain = [&](const WIN32_FIND_DATAW& e) { return take(e) && !holdspair(e.cFileName); };
    searched end = systemsearch(folder + component, plain, names, why);
    if (end != searched::listed && end != searched::notclosed)
        return end;
    std::string widened = component;
    std::replace(widened.begin(), widened.end(), '?', '*');
    auto paired = [&](const WIN32_FIND_DATAW& e) {
        return take(e) && holdspair(e.cFileName) && wholematch(wide.c_str(), e.cFileName);
    };
    error again;
    searched second = systemsearch(folder + widened, paired, names, again);
    if (second == searched::listed)
        return end;
    if (end == searched::notclosed && second == searched::notclosed)
        return end;
    why = again;
    return second;
}

searched listfolder(const std::string& pattern, const std::string& prefix,
                    std::vector<std::string>& names, error& why)
{
    // "." and ".." are directories too.
    auto file = [](const WIN32_FIND_DATAW& e) { return !isdirectory(e.dwFileAttributes); };
    return listmatching(prefix, pattern.substr(prefix.size()), file, names, why);
}

// No Windows name holds a wildcard: the system's search of the component
// is its listing.
searched listfiles(const std::string& folder, const std::string& component,
                   std::vector<std::string>& names, error& why)
{
    return listfolder(folder + component, folder, names, why);
}

searched listfolders(const std::string& folder, const std::string& component,
                     std::vector<std::string>& names, error& why)
{
    auto realfolder = [](const WIN32_FIND_DATAW& e) {
        std::wstring_view name = e.cFileName;
        return isrealfolder(e.dwFileAttributes) && name != L"." && name != L"..";
    };
    return listmatching(folder, component, realfolder, names, why);
}

// The attributes of `name`; INVALID_FILE_ATTRIBUTES where it is not there.
static DWORD attributesof(const std::string& name)
{
    std::wstring w;
    if (nativename(name, w))
        return INVALID_FILE_ATTRIBUTES;
    return GetFileAttributesW(w.c_str());
}

bool exists(const std::string& name)
{
    return attributesof(name) != INVALID_FILE_ATTRIBUTES;
}

error whynotregular(const std::string& name)
{
    std::wstring w;
    if (error e = nativename(name, w))
        return e;
    DWORD attributes = GetFileAttributesW(w.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return lastwindows();
    return isdirectory(attributes) ? error{EISDIR} : error{};
}

}  // namespace platform
