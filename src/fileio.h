// The file operations of a run, as one seam: the plain one forwards each
// call to the platform's; a test puts in one that fails where it wants.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/platform.h"

class fileio {
public:
    virtual ~fileio() = default;

    virtual platform::error openread(const std::string& name, platform::file& f,
                                     platform::filemode& mode);
    virtual platform::error ownerof(const platform::file& f, platform::fileowner& o);
    virtual platform::error createwrite(const std::string& name, platform::file& f);
    virtual platform::error createnew(const std::string& name, platform::file& f, bool& taken);
    virtual bool namefits(const std::string& name);
    virtual platform::error giveowner(platform::file& f, const platform::fileowner& o);
    virtual platform::error setmode(platform::file& f, platform::filemode mode);
    virtual platform::error linktarget(const std::string& name, std::string& target);
    virtual platform::error openinplace(const std::string& name, platform::file& f);
    virtual platform::error lockfile(const platform::file& f, bool& busy);
    virtual platform::error duplicate(const platform::file& f, platform::file& copy);
    virtual platform::error otherwriters(const platform::file& f, const std::string& name,
                                         bool& writing);
    virtual platform::error maywrite(const platform::file& f, const std::string& name);
    virtual platform::error maymake(const std::string& name);
    virtual platform::error stamp(const platform::file& f, platform::filestamp& s);
    virtual platform::error stampname(const std::string& name, platform::filestamp& s);
    virtual platform::error filesize(const platform::file& f, int64_t& size);
    virtual platform::error readfull(platform::file& f, uint8_t* buf, int32_t n, int32_t& got);
    virtual platform::error writeall(platform::file& f, const uint8_t* buf, int32_t n);
    virtual platform::error writeat(platform::file& f, const uint8_t* buf, int32_t n, int64_t offset);
    virtual bool canshare(const platform::file& in, platform::file& out);
    virtual platform::error sharerange(const platform::file& in, platform::file& out, int64_t offset,
                                       int64_t length);
    virtual platform::error copyrange(const platform::file& in, platform::file& out, int64_t offset,
                                      int64_t length);
    virtual platform::error cutback(platform::file& f, int64_t length);
    virtual platform::error rewind(platform::file& f);
    virtual platform::error close(platform::file& f);
    virtual platform::error closedurable(platform::file& f);
    virtual bool deletesopenfiles();
    virtual platform::error removefile(const std::string& name);
    virtual platform::error renamefile(const std::string& from, const std::string& to);
};

// A file opened through `io` into `f`, with the name its messages give it;
// closed on the way out where it is still open: on a failure path, whose
// failure is the one reported, not the close's. Closed on purpose with
// `close` or `closedurable`, whose result the caller checks. One owner:
// moved, never copied.
class ownedfile {
public:
    ownedfile(fileio& io, std::string name) : io(&io), filename(std::move(name)) {}
    ownedfile(ownedfile&& o) noexcept
        : f(std::exchange(o.f, platform::file{})), io(o.io), filename(std::move(o.filename))
    {
    }
    ownedfile(const ownedfile&) = delete;
    ownedfile& operator=(const ownedfile&) = delete;
    ownedfile& operator=(ownedfile&&) = delete;
    ~ownedfile()
    {
        if (f.isopen())
            (void)io->close(f);
    }

    // Closes the file where it is open.
    platform::error close() { return f.isopen() ? io->close(f) : platform::error{}; }
    // Closes the open file once its data is on the device (see closedurable).
    platform::error closedurable() { return io->closedurable(f); }

    const std::string& name() const { return filename; }
    // Names a file not opened yet otherwise.
    void rename(std::string name) { filename = std::move(name); }
    const char* c_name() const { return filename.c_str(); }

    platform::file f;

private:
    fileio* io;
    std::string filename;
};
