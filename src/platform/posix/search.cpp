// One folder on POSIX: opendir/readdir, each name matched by the tool's own
// wildcards; a name without wildcards, or an operand that names a file, is
// looked up directly. The folders of a walk are taken as they are, a link to one
// not followed.
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/platform.h"
#include "platform/posix/wildcard.h"
#include "platform/system.h"

namespace platform {

static bool regularat(DIR* dir, const char* name)
{
    struct stat st;
    return fstatat(dirfd(dir), name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

// A folder itself, its link not followed.
static bool folderat(DIR* dir, const char* name)
{
    struct stat st;
    return fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

bool isseparator(char c)
{
    return c == '/';
}

size_t rootlength(const std::string&)
{
    return 0;
}

size_t directorylength(const std::string& pattern)
{
    size_t slash = pattern.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

std::string patternbelow(const std::string& folder, const std::string& names)
{
    std::string below = folder;
    if (below.empty() || below.back() != '/')
        below += '/';
    return below + "**/" + names;
}

// Lists in `names` the names in `folder` ("" the current one) that
// `component` matches and `take` takes, "." and ".." apart, and closes the
// folder again; returns as `listfolder` does.
template <typename taker>
static searched listmatching(const std::string& folder, const std::string& component, taker take,
                             std::vector<std::string>& names, error& why)
{
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) {
        // A folder that is not there holds no match; one that is there but
        // cannot be listed is a search that failed, said with its reason.
        if (errno == ENOENT || errno == ENOTDIR)
            return searched::listed;
        why = lasterrno();
        return searched::unlistable;
    }
    for (;;) {
        errno = 0;
        const dirent* e = readdir(dir);
        if (!e) {
            if (errno != 0) {
                why = lasterrno();
                closedir(dir);
                return searched::failed;
            }
            break;
        }
        std::string_view name = e->d_name;
        if (name == "." || name == "..")
            continue;
        if (wildcardmatch(component.c_str(), e->d_name) && take(dir, e->d_name))
            names.emplace_back(name);
    }
    if (closedir(dir) != 0) {
        why = lasterrno();
        return searched::notclosed;
    }
    return searched::listed;
}

searched listfolder(const std::string& pattern, const std::string& prefix,
                    std::vector<std::string>& names, error& why)
{
    std::string last = pattern.substr(prefix.size());

    // No wildcards, or a name that holds them and names something: one
    // name, which needs no listing, so that it is found in a folder that can
    // be entered but not listed.
    if (!haswildcards(last) || exists(pattern)) {
        if (!last.empty() && isregular(pattern))
            names.push_back(last);
        return searched::listed;
    }
    return listmatching(prefix, last, regularat, names, why);
}

searched listfiles(const std::string& folder, const std::string& component,
                   std::vector<std::string>& names, error& why)
{
    return listmatching(folder, component, regularat, names, why);
}

searched listfolders(const std::string& folder, const std::string& component,
                     std::vector<std::string>& names, error& why)
{
    return listmatching(folder, component, folderat, names, why);
}

bool exists(const std::string& name)
{
    struct stat st;
    return stat(name.c_str(), &st) == 0;
}

error whynotregular(const std::string& name)
{
    struct stat st;
    if (stat(name.c_str(), &st) != 0)
        return lasterrno();
    if (S_ISDIR(st.st_mode))
        return error{EISDIR};
    return S_ISREG(st.st_mode) ? error{} : error{EINVAL};
}

}  // namespace platform
