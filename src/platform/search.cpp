// Directory search, the same on every system: a pattern walked component
// by component, its folders listed by the system's half, and its matches
// listed once each and sorted in byte order of their whole paths, each
// named with the pattern's own text up to its first wildcard.
#include <algorithm>
#include <string_view>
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

// The component that matches any number of folders.
static constexpr std::string_view anyfolders = "**";

// What a walk gathers: the matches, each named in full, the folders below
// the pattern's own that it skipped, and how it ended.
struct gathered {
    std::vector<std::string>& names;
    std::vector<unlistedfolder>& skipped;  // each path as the walk names it, its separators kept
    error& why;
    size_t ownlength;  // the pattern's own directory part, the first folder listed
    searched end = searched::listed;  // unlistable or failed: the walk ended
    bool notclosed = false;
};

// Splits `rest` into its first component, the separators after it, and
// what follows them; false when `rest` is one component, the last.
static bool splitfirst(std::string_view rest, std::string_view& component, std::string_view& separators,
                       std::string_view& after)
{
    size_t cut = 0;
    while (cut < rest.size() && !isseparator(rest[cut]))
        cut++;
    if (cut == rest.size())
        return false;
    size_t next = cut;
    while (next < rest.size() && isseparator(rest[next]))
        next++;
    component = rest.substr(0, cut);
    separators = rest.substr(cut, next - cut);
    after = rest.substr(next);
    return true;
}

// Notes how the listing of `folder` ended; false when the walk ends with it
// (no match counts then). A folder below the pattern's own that cannot be
// listed gave nothing, and is skipped: the walk goes on past it, as find
// goes on past a folder it may not read.
static bool noted(searched end, const std::string& folder, const error& why, gathered& g)
{
    if (end == searched::notclosed) {
        if (!g.notclosed)
            g.why = why;
        g.notclosed = true;
        return true;
    }
    if (end == searched::listed)
        return true;
    if (end == searched::unlistable && folder.size() > g.ownlength) {
        g.skipped.push_back({folder, why});
        return true;
    }
    g.why = why;
    g.end = end;
    return false;
}

// Gathers the matches of `rest` in `folder`: the folder's path as matches
// are named in (the pattern's own text, then each folder found followed by
// the separators that followed its component), empty for the current one.
// Depth first, so that only the folders on the way are held, each folder's
// in byte order. Every component with wildcards is matched as a pattern,
// also where an entry of the folder bears its very text. False when a
// listing ends the walk.
static bool walk(const std::string& folder, std::string_view rest, gathered& g)
{
    std::string_view component, separators, after;
    if (!splitfirst(rest, component, separators, after)) {
        // The last component, as the one of a pattern in one folder; ** as
        // the last takes the files of every folder below, parted by the
        // separator before it where that is a backslash (Windows), else '/'.
        if (rest == anyfolders) {
            char sep = !folder.empty() && folder.back() == '\\' ? '\\' : '/';
            return walk(folder, std::string(anyfolders) + sep + "*", g);
        }
        std::string last(rest);
        std::vector<std::string> found;
        error why;
        searched end = haswildcards(last) ? listfiles(folder, last, found, why)
                                          : listfolder(folder + last, folder, found, why);
        if (!noted(end, folder, why, g))
            return false;
        for (std::string& name : found)
            g.names.push_back(folder + name);
        return true;
    }
    std::string sep(separators);
    if (!haswildcards(std::string(component)))
        return walk(folder + std::string(component) + sep, after, g);

    std::vector<std::string> folders;
    error why;
    if (component == anyfolders) {
        // "**/**" takes no more than "**" does: one is walked.
        std::string_view more, moreseparators, moreafter;
        while (splitfirst(after, more, moreseparators, moreafter) && more == anyfolders)
            after = moreafter;
        // None, then each folder below, each with this component again.
        if (!walk(folder, after, g))
            return false;
        static constexpr char anyname[] = "*";
        if (!noted(listfolders(folder, anyname, folders, why), folder, why, g))
            return false;
        std::sort(folders.begin(), folders.end());
        std::string again = std::string(component) + sep + std::string(after);
        for (const std::string& name : folders)
            if (!walk(folder + name + sep, again, g))
                return false;
        return true;
    }
    if (!noted(listfolders(folder, std::string(component), folders, why), folder, why, g))
        return false;
    std::sort(folders.begin(), folders.end());
    for (const std::string& name : folders)
        if (!walk(folder + name + sep, after, g))
            return false;
    return true;
}

// Puts the skipped folders in byte order of their paths, each once, and
// notes how many of the (sorted) names come before each; ends each path
// where the separators after it begin.
static void settle(std::vector<unlistedfolder>& skipped, const std::vector<std::string>& names)
{
    auto bypath = [](const unlistedfolder& a, const unlistedfolder& b) { return a.path < b.path; };
    auto samepath = [](const unlistedfolder& a, const unlistedfolder& b) { return a.path == b.path; };
    std::stable_sort(skipped.begin(), skipped.end(), bypath);
    skipped.erase(std::unique(skipped.begin(), skipped.end(), samepath), skipped.end());
    for (unlistedfolder& u : skipped) {
        // Its files would have come where its path and separator sort.
        u.namesbefore = static_cast<size_t>(std::lower_bound(names.begin(), names.end(), u.path) - names.begin());
        while (!u.path.empty() && isseparator(u.path.back()))
            u.path.pop_back();
    }
}

searched findfiles(const std::string& pattern, std::vector<std::string>& names, error& why,
                   std::vector<unlistedfolder>& skipped)
{
    names.clear();
    skipped.clear();
    // A pattern that names a file, or has wildcards in its last component
    // only (which is not **), is one folder's.
    size_t own = directorylength(pattern);
    gathered g{names, skipped, why, own};
    bool whole;
    if (exists(pattern) || (!haswildcards(pattern.substr(0, own)) && pattern.substr(own) != anyfolders)) {
        std::string prefix = pattern.substr(0, own);
        std::vector<std::string> found;
        error e;
        whole = noted(listfolder(pattern, prefix, found, e), prefix, e, g);
        for (std::string& name : found)
            names.push_back(prefix + name);
    } else {
        // The root and the components before the first wildcard are the
        // pattern's own directory part.
        size_t root = rootlength(pattern);
        std::string_view rest = std::string_view(pattern).substr(root);
        std::string_view component, separators, after;
        size_t literal = root;
        while (splitfirst(rest, component, separators, after) && !haswildcards(std::string(component))) {
            literal += component.size() + separators.size();
            rest = after;
        }
        g.ownlength = literal;
        whole = walk(pattern.substr(0, literal), rest, g);
    }
    if (!whole) {
        names.clear();
        skipped.clear();
        return g.end;
    }
    // Folders met by two ways of one pattern ("**/a/**") give a file twice,
    // and are skipped twice.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    settle(skipped, names);
    if (g.notclosed && names.empty())
        return searched::failed;
    return g.notclosed ? searched::notclosed : searched::listed;
}

searched findfiles(const std::string& pattern, std::vector<std::string>& names, error& why)
{
    std::vector<unlistedfolder> skipped;
    return findfiles(pattern, names, why, skipped);
}

}  // namespace platform
