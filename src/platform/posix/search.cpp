// Directory search on POSIX: opendir/readdir, the matches listed and sorted
// before the first one is handed out.
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/wildcard.h"

namespace platform {

struct search {
    DIR* dir = nullptr;
    std::string prefix;               // directory part of the pattern
    std::vector<std::string> names;   // bare names, in byte order
    size_t next = 0;
};

static bool regularat(DIR* dir, const char* name)
{
    struct stat st;
    return fstatat(dirfd(dir), name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

step findfirst(const std::string& pattern, search*& handle, FileData& fd, error& why)
{
    handle = nullptr;
    size_t slash = pattern.rfind('/');
    std::string prefix = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
    std::string last = pattern.substr(prefix.size());

    // No wildcards: one name, which needs no listing. The search then holds
    // no directory and that one name.
    if (last.find_first_of("*?") == std::string::npos) {
        if (last.empty() || !isregular(pattern))
            return step::nomore;
        auto* s = new search;
        s->names.push_back(last);
        s->prefix = prefix;
        handle = s;
        return findnext(s, fd, why);
    }

    DIR* dir = opendir(prefix.empty() ? "." : prefix.c_str());
    if (!dir) {
        // A folder that is not there holds no match; one that is there but
        // cannot be listed is a search that failed, said with its reason.
        if (errno != ENOENT && errno != ENOTDIR)
            why = lasterrno();
        return step::nomore;
    }

    auto* s = new search;
    s->dir = dir;
    s->prefix = prefix;
    for (;;) {
        errno = 0;
        const dirent* e = readdir(dir);
        if (!e) {
            if (errno != 0) {
                why = lasterrno();
                closedir(dir);
                delete s;
                return step::failed;
            }
            break;
        }
        std::string_view name = e->d_name;
        if (name == "." || name == "..")
            continue;
        if (wildcardmatch(last.c_str(), e->d_name) && regularat(dir, e->d_name))
            s->names.emplace_back(name);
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
    bool ok = !s->dir || closedir(s->dir) == 0;
    if (!ok)
        why = lasterrno();
    delete s;
    return ok;
}

bool exists(const std::string& name)
{
    struct stat st;
    return stat(name.c_str(), &st) == 0;
}

bool isregular(const std::string& name)
{
    struct stat st;
    return stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace platform
