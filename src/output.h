// The output of a pass, a chunk at a time: the scanned bytes written from the
// piece buffer, or, where the file system shares extents, the input's blocks
// shared and only the bytes around them and the patched bytes written.
#pragma once

#include <cstdint>

#include "filerun.h"

class chunkoutput {
public:
    chunkoutput(fileio& io, const platform::file& in, platform::file& out, bool share)
        : io(io), in(in), out(out), share(share) {}

    // A chunk starts at `offset` of the file; the output holds the chunks
    // before it.
    void start(int64_t offset);

    // The next `n` bytes of the chunk, scanned and patched at the `npatched`
    // positions in `patched`.
    platform::error piece(const uint8_t* buf, int32_t n, const position* patched, int32_t npatched);

    // The chunk is complete: its bytes are all in the output.
    platform::error finish();

    // The chunk failed: the output is cut back to the chunks before it. A
    // file that cannot even be cut back is no worse off; the failure that
    // got here is the one to report.
    void cutback();

private:
    // Shares [sharedto, to) and writes over it the listed patches and those
    // of the piece in `buf` at `from` below `to`.
    platform::error shareupto(int64_t to, const uint8_t* buf, int64_t from, const position* patched,
                              int32_t npatched);

    fileio& io;
    const platform::file& in;
    platform::file& out;
    bool share;

    int64_t chunkstart = 0;
    int64_t at = 0;             // file offset of the next byte
    int64_t sharedto = 0;       // the output holds the chunk's bytes below this

    // Sharing: the patches past `sharedto`, and the last bytes, which end
    // the chunk past its last whole block.
    static constexpr int listsize = 1024;
    int64_t listed[listsize];
    int nlisted = 0;
    uint8_t tail[platform::sharealign];
    int32_t tailn = 0;
};
