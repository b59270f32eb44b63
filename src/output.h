// The output of a pass, a chunk at a time: the scanned bytes written from the
// piece buffer, or, where the file system shares extents, the input's blocks
// shared and only the bytes around them and the patched bytes written; or,
// for a file patched in place, where its patches are, listed or written. A
// copy that replaces its input is begun only at its first patch.
#pragma once

#include <cstdint>
#include <span>

#include "buffers.h"
#include "fileio.h"
#include "outcome.h"
#include "scan/scan.h"

// Where the patches of a file go when it is patched in place: the first `n`
// of `at`, lent by the run; `over` says that there were more than it holds.
struct patchlist {
    std::span<int64_t> at;
    int32_t n = 0;
    bool over = false;
};

// What begins a copy made only once its first patch is found
// (`chunkoutput::how::deferred`).
class copystart {
public:
    // The first patch is at hand: makes the copy, empty and open in the
    // output's file, and says in `share` whether it can share the input's
    // blocks. Returns the failure, its message printed; done when the copy
    // is there.
    virtual outcome begin(bool& share) = 0;

protected:
    ~copystart() = default;
};

class chunkoutput {
public:
    enum class how {
        written,  // every byte from the buffer
        shared,   // the input's blocks, and the bytes that differ or lie around them
        listed,   // nothing written: the patches' offsets into a list
        patched,  // into the input itself: only the patched bytes
        // Nothing written, not even made, until the first patch: then the
        // copy is begun (`copystart`), the bytes before that piece copied
        // into it from the input (shared, or by the kernel where it can),
        // and it goes on written or shared.
        deferred,
    };

    // Shared output keeps its patched blocks in memory of its own; where
    // there is none, it is written from the buffer instead.
    chunkoutput(fileio& io, const platform::file& in, platform::file& out, how way,
                patchlist* list = nullptr, copystart* starter = nullptr);

    // A chunk starts at `offset` of the file; the output holds the chunks
    // before it.
    void start(int64_t offset);

    // The next `n` bytes of the chunk, scanned and patched at the `npatched`
    // positions in `patched` (ascending, counted from the bytes that the
    // piece before did not take); `last` when they end the chunk. `taken`
    // says how many the output took: written from the buffer or shared,
    // only those up to a page boundary of the file (reads and writes of
    // whole pages are the cheapest, and a shared file's blocks are each
    // then in one piece), and the rest comes again at the start of the next
    // piece; all of them otherwise.
    platform::error piece(const uint8_t* buf, int32_t n, const position* patched, int32_t npatched,
                          bool last, int32_t& taken);

    // The chunk is complete: its bytes are all in the output.
    platform::error finish();

    // The chunk failed: the output is cut back to the chunks before it. A
    // file that cannot even be cut back is no worse off; the failure that
    // got here is the one to report. A file patched in place keeps what it
    // has: every header in it says 1088 or 1080.
    void cutback();

    // Where the chunk in hand starts: after a failure, the bytes of the whole
    // chunks the output holds.
    int64_t wholechunks() const { return chunkstart; }

    // A deferred copy whose beginning failed: its failure, the message
    // printed (the piece's error says nothing more); done otherwise.
    outcome refused() const { return refusal; }

private:
    // The first patch of a deferred copy: the copy made and given the
    // input's bytes before `at`; then written or shared.
    platform::error begincopy();

    // Shares [sharedto, to) and writes over it the blocks kept, all below
    // `to`.
    platform::error shareupto(int64_t to);

    // Keeps a copy of the patched block at `block` from `bytes`, sharing
    // what comes before it first when the room for them is full.
    platform::error keepblock(int64_t block, const uint8_t* bytes);

    fileio& io;
    const platform::file& in;
    platform::file& out;
    how way;
    patchlist* list;
    copystart* starter;
    outcome refusal;

    int64_t chunkstart = 0;
    int64_t at = 0;             // file offset of the next byte
    int64_t sharedto = 0;       // the output holds the chunk's bytes below this

    // Sharing: the patched blocks past `sharedto`, whole; the bytes at the
    // start of the next piece that this one did not take, and whether they
    // hold a patch; the last bytes, which end the chunk past its last whole
    // block.
    static constexpr int blockslots = 64;
    heldarray<uint8_t> blocks;  // blockslots of sharealign bytes
    int64_t blockat[blockslots];
    int nblocks = 0;
    int32_t carried = 0;
    bool carriedpatch = false;
    uint8_t tail[platform::sharealign];
    int32_t tailn = 0;
};
