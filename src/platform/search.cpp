// Directory search, the same on every system: one folder's matches listed
// once and sorted in byte order of their names, each named with the
// directory part of the pattern as given.
#include <algorithm>
#include <vector>

#include "platform/platform.h"
#include "platform/system.h"

namespace platform {

bool isregular(const std::string& name)
{
    return !whynotregular(name);
}

bool haswildcards(const std::string& name)
{
    return name.find_first_of("*?") != std::string::npos;
}

bool ispattern(const std::string& name)
{
    return haswildcards(name) && !exists(name);
}

searched findfiles(const std::string& pattern, std::vector<std::string>& names, error& why)
{
    names.clear();
    std::string prefix = pattern.substr(0, directorylength(pattern));
    searched end = listfolder(pattern, prefix, names, why);
    if (end == searched::failed || end == searched::unlistable) {
        names.clear();
        return end;
    }
    if (end == searched::notclosed && names.empty())
        return searched::failed;
    std::sort(names.begin(), names.end());
    for (std::string& name : names)
        name.insert(0, prefix);
    return end;
}

}  // namespace platform
