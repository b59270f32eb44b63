// The tables of runs over files that several end-to-end tests share: each
// row's files put in the scratch folder, the tool run, and what becomes of
// each file expected.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tool.h"

// What a run leaves of one file of a table's row.
enum class left { untouched, patched, saved };

// A file of a row: its name, its headers (headerstream), what becomes of
// it; a name ending in '/' is a folder.
struct rowfile {
    std::string name;
    int headers;
    left becomes = left::untouched;
};

// A row of a table of runs: its files, the arguments, what the run says and
// its status.
struct filerow {
    std::vector<rowfile> files;
    std::vector<std::string> args;
    std::string out, err = "";
    int status = 0;
};

// Puts each row's files in the scratch folder `dir`, runs the tool there
// with the row's arguments (`run`), and expects its output, its status and
// what becomes of each file, no other file left; `clear` empties the folder
// for the next row.
template <class runfn, class clearfn>
inline void expectrows(const std::string& dir, const std::vector<filerow>& rows, runfn run, clearfn clear)
{
    for (const filerow& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.args));
        std::vector<std::string> names;
        for (const rowfile& f : r.files) {
            if (f.name.back() == '/') {
                names.push_back(f.name.substr(0, f.name.size() - 1));
                ASSERT_EQ(mkdir((dir + "/" + names.back()).c_str(), 0755), 0);
            } else {
                names.push_back(f.name);
                ASSERT_TRUE(writefile(dir + "/" + f.name, headerstream(f.headers)));
            }
        }
        toolresult t = run(r.args);
        EXPECT_EQ(t.out, r.out);
        EXPECT_EQ(t.err, r.err);
        EXPECT_EQ(t.status, r.status);
        for (const rowfile& f : r.files) {
            if (f.name.back() == '/')
                continue;
            EXPECT_EQ(readfile(dir + "/" + f.name), headerstream(f.headers, f.becomes == left::patched)) << f.name;
            if (f.becomes == left::saved) {
                names.push_back(f.name + ".out");
                EXPECT_EQ(readfile(dir + "/" + f.name + ".out"), headerstream(f.headers, true)) << f.name;
            }
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(listdir(dir), names);
        clear();
    }
}
