// The sinks of a file's pass, a chunk at a time: its copy, the scanned bytes
// written from the piece buffer or, where the file system shares extents,
// the input's blocks shared and only the bytes around them and the patched
// bytes written, begun at once or only at its first patch; or, for a file
// patched in place, its patches recorded, or written into it as they come.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "buffers.h"
#include "fileio.h"
#include "outcome.h"
#include "pass.h"
#include "progress.h"
#include "scan/scan.h"

// What begins a copy made only once its first patch is found (see
// copywriter).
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

// The copy of an input, a chunk at a time, into `out`, named as a failed
// write names it; messages erase the progress line `bar` first.
class copywriter final : public passsink {
public:
    // A copy made: every byte written from the buffer, or with `share` the
    // input's blocks shared, and the bytes that differ or lie around them
    // written. Sharing keeps the patched blocks in memory of its own; where
    // there is none, the copy is written instead.
    copywriter(fileio& io, const platform::file& in, ownedfile& out, progressline& bar, bool share);
    // A copy not made yet: nothing written, not even made, until the first
    // patch; then `starter` begins it, the bytes before that piece are copied
    // into it from the input (shared, or by the kernel where it can), and
    // it goes on written or shared as the starter says. Until then the
    // pieces are taken as a written copy takes them.
    copywriter(fileio& io, const platform::file& in, ownedfile& out, progressline& bar,
               copystart& starter);

    void start(int64_t offset) override;

    // Written from the buffer or shared, the output takes only the bytes up
    // to a page boundary of the file (reads and writes of whole pages are
    // the cheapest, and a shared file's blocks are each then in one piece),
    // and the rest comes again at the start of the next piece; at the
    // chunk's end all of them.
    platform::error piece(const uint8_t* buf, int32_t n, std::span<const position> patched, bool last,
                          int32_t& taken) override;

    platform::error finish() override;

    // The output is cut back to the chunks before the one in hand. A file
    // that cannot even be cut back is no worse off; the failure that got
    // here is the one to report. A copy not begun holds nothing.
    void cutback() override;

    // The write failure, its message naming the copy; returns the failure.
    outcome writefailed(const platform::error& why) override;

    // A copy whose beginning failed: its failure, the message printed (the
    // piece's error says nothing more); done otherwise.
    outcome refused() override { return refusal; }

    // Where the chunk in hand starts: after a failure, the bytes of the whole
    // chunks the output holds.
    int64_t wholechunks() const { return chunkstart; }

private:
    enum class how {
        written,   // every byte from the buffer
        shared,    // the input's blocks, and the bytes that differ or lie around them
        deferred,  // not begun: begun at the first patch
    };

    // The first patch of a copy not begun: the copy made and given the
    // input's bytes before `at`; then written or shared.
    platform::error begincopy();

    // The copy shares the input's blocks where memory for them is there;
    // else it is written.
    void takeshare(bool share);

    // Shares [sharedto, to) and writes over it the blocks kept, all below
    // `to`.
    platform::error shareupto(int64_t to);

    // Keeps a copy of the patched block at `block` from `bytes`, sharing
    // what comes before it first when the room for them is full.
    platform::error keepblock(int64_t block, const uint8_t* bytes);

    fileio& io;
    const platform::file& in;
    ownedfile& out;
    progressline& bar;
    how way;
    copystart* starter = nullptr;
    outcome refusal;

    int64_t chunkstart = 0;
    int64_t at = 0;             // file offset of the next byte
    int64_t sharedto = 0;       // the output holds the chunk's bytes below this

    // Sharing: the patched blocks past `sharedto`, whole; whether the bytes
    // at the start of the next piece, which this one did not take, hold a
    // patch; the last bytes, which end the chunk past its last whole block.
    static constexpr int blockslots = 64;
    heldarray<uint8_t> blocks;  // blockslots of sharealign bytes
    int64_t blockat[blockslots];
    int nblocks = 0;
    bool carriedpatch = false;
    uint8_t tail[platform::sharealign];
    int32_t tailn = 0;
};

// The patches of a file to be patched in place, recorded as a pass finds
// them, nothing written: their offsets in the file, as many as the room
// lent holds, and how many there were.
class patchrecorder : public passsink {
public:
    explicit patchrecorder(std::span<int64_t> room) : room(room) {}

    void start(int64_t offset) override { at = offset; }
    platform::error piece(const uint8_t* buf, int32_t n, std::span<const position> patched, bool last,
                          int32_t& taken) override;
    platform::error finish() override { return {}; }
    void cutback() override {}
    // Nothing is written: no write fails.
    outcome writefailed(const platform::error&) override { return outcome::failure(); }

    // The offsets recorded, ascending: every patch's unless `overflowed`.
    std::span<const int64_t> offsets() const { return room.first(static_cast<size_t>(kept)); }
    // More patches came than the room holds.
    bool overflowed() const { return count() > kept; }
    // The patches that came.
    int64_t count() const { return total; }

private:
    std::span<int64_t> room;
    int64_t at = 0;  // file offset of the next byte
    int64_t kept = 0;
    int64_t total = 0;
};

// The survey's sink (-n): a recorder with no room, which counts the patches
// and keeps none.
class surveysink final : public patchrecorder {
public:
    surveysink() : patchrecorder({}) {}
};

// Makes the header whose last byte is at `offset` of `f`, a file patched in
// place, say 1080: the one place such a patch is written.
platform::error writepatch(fileio& io, platform::file& f, int64_t offset);

// A file patched in place as a pass goes: each patch written at its offset
// (`writepatch`), nothing else; its write failure names `file`, and erases
// the progress line `bar` first.
class patchwriter final : public passsink {
public:
    patchwriter(fileio& io, ownedfile& file, progressline& bar) : io(io), file(file), bar(bar) {}

    void start(int64_t offset) override { at = offset; }
    platform::error piece(const uint8_t* buf, int32_t n, std::span<const position> patched, bool last,
                          int32_t& taken) override;
    platform::error finish() override { return {}; }
    // What is written stays: every header says 1088 or 1080.
    void cutback() override {}
    outcome writefailed(const platform::error& why) override;

private:
    fileio& io;
    ownedfile& file;
    progressline& bar;
    int64_t at = 0;  // file offset of the next byte
};
