// Directory search, the same on every system: one folder's matches listed
// once and sorted in byte order of their names before the first one is
// handed out, each named with the directory part of the pattern as given.
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/system.h"

namespace platform {

struct search {
    std::string prefix;               // directory part of the pattern
    std::vector<std::string> names;   // bare names, in byte order
    size_t next = 0;
    error closing;                    // how closing the folder failed, said by findclose
};

step findfirst(const std::string& pattern, search*& handle, FileData& fd, error& why)
{
    handle = nullptr;
    std::string prefix = pattern.substr(0, directorylength(pattern));
    std::vector<std::string> names;
    error closing;
    step listed = listfolder(pattern, prefix, names, why, closing);
    if (listed != step::found)
        return listed;
    if (names.empty()) {
        if (!closing)
            return step::nomore;
        why = closing;
        return step::failed;
    }
    std::sort(names.begin(), names.end());
    handle = new search{std::move(prefix), std::move(names), 0, closing};
    return findnext(handle, fd, why);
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
    bool ok = !s->closing;
    if (!ok)
        why = s->closing;
    delete s;
    return ok;
}

}  // namespace platform
