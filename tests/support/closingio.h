// The platform's file operations for a run under test: what a failed run
// leaves open (the end of the process would close it) is closed with it,
// locks and all. Windows deletes no open file, and the scratch folder has
// to go.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "fileio.h"

class closingio : public fileio {
public:
    ~closingio() override
    {
        for (intptr_t h : open) {
            platform::file f{h};
            EXPECT_FALSE(platform::close(f));
        }
    }
    platform::error openread(const std::string& name, platform::file& f,
                             platform::filemode& mode) override
    {
        return opened(fileio::openread(name, f, mode), f);
    }
    platform::error createwrite(const std::string& name, platform::file& f) override
    {
        return opened(fileio::createwrite(name, f), f);
    }
    platform::error openinplace(const std::string& name, platform::file& f) override
    {
        return opened(fileio::openinplace(name, f), f);
    }
    platform::error duplicate(const platform::file& f, platform::file& copy) override
    {
        return opened(fileio::duplicate(f, copy), copy);
    }
    platform::error close(platform::file& f) override
    {
        std::erase(open, f.handle);
        return fileio::close(f);
    }
    platform::error closedurable(platform::file& f) override
    {
        std::erase(open, f.handle);
        return fileio::closedurable(f);
    }

    // How many handles the run opened and has not closed.
    size_t leftopen() const { return open.size(); }

private:
    platform::error opened(platform::error e, const platform::file& f)
    {
        if (!e)
            open.push_back(f.handle);
        return e;
    }
    std::vector<intptr_t> open;  // handles the run has not closed
};
