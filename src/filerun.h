// The run: every matching file read, patched and written chunk by chunk, then
// kept or put in place of its input.
#pragma once

#include <string>

#include "cmdline.h"
#include "platform/platform.h"

// The file operations of a run. The plain one uses the platform's; a test
// puts in one that fails where it wants.
class fileio {
public:
    virtual ~fileio() = default;

    // Let the system copy the unchanged bytes of each chunk from the input;
    // off, every chunk is written from the buffer.
    bool copyfiles = true;

    // Standard error is a console: show a progress line, and a hint with the
    // video PIDs when the PID is not in a file.
    bool console = false;

    virtual platform::error openread(const std::string& name, platform::file& f,
                                     platform::filemode& mode);
    virtual platform::error createwrite(const std::string& name, platform::filemode mode,
                                        platform::file& f);
    virtual platform::error readfull(platform::file& f, uint8_t* buf, int32_t n, int32_t& got);
    virtual platform::error rewind(platform::file& f);
    virtual platform::error writechunk(platform::file& out, const platform::chunk& c, bool& copy);
    virtual platform::error close(platform::file& f);
    virtual platform::error closedurable(platform::file& f);
    virtual platform::error removefile(const std::string& name);
    virtual platform::error renamefile(const std::string& from, const std::string& to);
};

// Handles one input file with the buffer of the scan context; returns the
// exit status, 0 when the file is done. With `autopid` the file's PID comes
// from its program tables.
int runfile(const std::string& inputfilename, bool savemode, bool autopid, fileio& io);

// The whole run over the command line's files; returns the exit status.
int run(const options& o, fileio& io);

// Prints the usage lines; returns the exit status of a usage error.
int usage(const char* programname);
