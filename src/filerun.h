// The run: every matching file read, patched and written chunk by chunk, then
// kept or put in place of its input.
#pragma once

#include <string>

#include "cmdline.h"
#include "platform/platform.h"
#include "scan/scan.h"

// The file operations of a run. The plain one uses the platform's; a test
// puts in one that fails where it wants.
class fileio {
public:
    virtual ~fileio() = default;

    // Let the output share the input's extents where the file system can;
    // off, every byte is written from the buffer.
    bool share = true;

    // Bytes read and scanned at a time; any size from 1 byte works, whole
    // packets dividing `chunksize` are the fastest.
    int32_t piecebytes = piecesize;

    // Patching in place: the patches of a file listed after its scan, up to
    // this many (512 KiB of offsets); a file with more is read twice.
    int32_t patchbound = 1 << 16;

    // Standard error is a console: show a progress line, and a hint with the
    // video PIDs when the PID is not in a file.
    bool console = false;

    virtual platform::error openread(const std::string& name, platform::file& f,
                                     platform::filemode& mode);
    virtual platform::error createwrite(const std::string& name, platform::filemode mode,
                                        platform::file& f);
    virtual platform::error openinplace(const std::string& name, platform::file& f);
    virtual platform::error lockfile(const platform::file& f, bool& busy);
    virtual platform::error readfull(platform::file& f, uint8_t* buf, int32_t n, int32_t& got);
    virtual platform::error writeall(platform::file& f, const uint8_t* buf, int32_t n);
    virtual platform::error writeat(platform::file& f, const uint8_t* buf, int32_t n, int64_t offset);
    virtual bool canshare(const platform::file& in, platform::file& out);
    virtual platform::error sharerange(const platform::file& in, platform::file& out, int64_t offset,
                                       int64_t length);
    virtual platform::error cutback(platform::file& f, int64_t length);
    virtual platform::error rewind(platform::file& f);
    virtual platform::error close(platform::file& f);
    virtual platform::error closedurable(platform::file& f);
    virtual platform::error removefile(const std::string& name);
    virtual platform::error renamefile(const std::string& from, const std::string& to);
};

struct patchlist;
struct scanbuffers;

// Handles one input file with the run's scan context and buffers, as `o`
// says (kept, replaced, or patched in place with `list` for its patches;
// the PID given or its own); returns the exit status, 0 when the file is
// done. The input stays open and locked from its open to the end of its
// replacement.
int runfile(const std::string& inputfilename, const options& o, fileio& io, patchlist& list,
            scancontext& scan, const scanbuffers& buffers);

// The whole run over the command line's files; returns the exit status. A
// file whose NAME.out is another of the run's files is not started, and the
// run ends after a file whose summary line could not be written.
int run(const options& o, fileio& io);

// Prints the usage lines; returns the exit status of a usage error.
int usage(const char* programname);
