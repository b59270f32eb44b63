// The plain file operations: each the platform's call of the same name.
#include "fileio.h"

using platform::error;

// Fills `mode` with the input's mode bits, which createcopy later gives the copy through setmode,
// after giveowner.
error fileio::openread(const std::string& name, platform::file& f, platform::filemode& mode)
{
    return platform::openread(name, f, mode);
}
// The owner read here from the open input goes to giveowner on the copy; a failure is reported as
// the input's open failure.
error fileio::ownerof(const platform::file& f, platform::fileowner& o)
{
    return platform::ownerof(f, o);
}
error fileio::createwrite(const std::string& name, platform::file& f)
{
    return platform::createwrite(name, f);
}
// With `taken` set, a file already has the name and none is made, so createreplacement tries the
// next .tsheight-N.out name.
error fileio::createnew(const std::string& name, platform::file& f, bool& taken)
{
    return platform::createnew(name, f, taken);
}
// Where this is false, createreplacement skips NAME.out and goes straight to the numbered
// temporary names.
bool fileio::namefits(const std::string& name)
{
    return platform::namefits(name);
}
error fileio::copyrange(const platform::file& in, platform::file& out, int64_t offset, int64_t length)
{
    return platform::copyrange(in, out, offset, length);
}
error fileio::giveowner(platform::file& f, const platform::fileowner& o)
{
    return platform::giveowner(f, o);
}
error fileio::setmode(platform::file& f, platform::filemode mode)
{
    return platform::setmode(f, mode);
}
error fileio::linktarget(const std::string& name, std::string& target)
{
    return platform::linktarget(name, target);
}
error fileio::openinplace(const std::string& name, platform::file& f)
{
    return platform::openinplace(name, f);
}
// With `busy` set, openinput reports the file as busy and takes no stamps.
error fileio::lockfile(const platform::file& f, bool& busy)
{
    return platform::lockfile(f, busy);
}
// openinput duplicates the input into `j.lock.f`, which finish closes after the summary.
error fileio::duplicate(const platform::file& f, platform::file& copy)
{
    return platform::duplicate(f, copy);
}
error fileio::otherwriters(const platform::file& f, const std::string& name, bool& writing)
{
    return platform::otherwriters(f, name, writing);
}
error fileio::maywrite(const platform::file& f, const std::string& name)
{
    return platform::maywrite(f, name);
}
error fileio::maymake(const std::string& name)
{
    return platform::maymake(name);
}
error fileio::stamp(const platform::file& f, platform::filestamp& s)
{
    return platform::stamp(f, s);
}
error fileio::stampname(const std::string& name, platform::filestamp& s)
{
    return platform::stampname(name, s);
}
error fileio::filesize(const platform::file& f, int64_t& size)
{
    return platform::filesize(f, size);
}
// filesource takes any `got` below `n` as the end of the file, whether or not an error came with
// it.
error fileio::readfull(platform::file& f, uint8_t* buf, int32_t n, int32_t& got)
{
    return platform::readfull(f, buf, n, got);
}
error fileio::writeall(platform::file& f, const uint8_t* buf, int32_t n)
{
    return platform::writeall(f, buf, n);
}
error fileio::writeat(platform::file& f, const uint8_t* buf, int32_t n, int64_t offset)
{
    return platform::writeat(f, buf, n, offset);
}
// begincopy shares blocks only where the run's settings allow it and this returns true.
bool fileio::canshare(const platform::file& in, platform::file& out)
{
    return platform::canshare(in, out);
}
error fileio::sharerange(const platform::file& in, platform::file& out, int64_t offset, int64_t length)
{
    return platform::sharerange(in, out, offset, length);
}
error fileio::cutback(platform::file& f, int64_t length)
{
    return platform::cutback(f, length);
}
error fileio::rewind(platform::file& f)
{
    return platform::rewind(f);
}
error fileio::close(platform::file& f)
{
    return platform::close(f);
}
error fileio::closedurable(platform::file& f)
{
    return platform::closedurable(f);
}
// Where this is false, runcopy closes the lock handle before it removes the input.
bool fileio::deletesopenfiles()
{
    return platform::deletesopenfiles();
}
error fileio::removefile(const std::string& name)
{
    return platform::removefile(name);
}
error fileio::renamefile(const std::string& from, const std::string& to)
{
    return platform::renamefile(from, to);
}
