// Writing the chunks of a pass.
//
// Sharing a chunk: its first block boundary A and its last B split it in
// three. [start, A) is written as it is scanned; [A, B) is shared with the
// input in whole blocks, at the chunk's end or when the blocks kept for it
// fill, and then each block with a patch is written over it whole, so that
// the file system never reads the shared block to change a byte of it;
// [B, end) is written from the last bytes kept. Ranges shared one after
// another meet on block boundaries, so every block but the patched ones and
// the two at the chunk's ends stays the input's.
//
// A copy not begun takes its pieces as a written one does, up to a page
// boundary, so that when its first patch comes the bytes before it end on
// one, or at the chunk's start: they are shared in whole blocks, or copied,
// and the chunk goes on as if it had been written or shared from its start.
//
// The patched positions a piece comes with count from its buffer's start,
// the bytes that come again included.
#include "output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "messages.h"
#include "report.h"

using platform::error;
using platform::sharealign;

static int64_t blockfloor(int64_t x)
{
    return x / sharealign * sharealign;
}

copywriter::copywriter(fileio& io, const platform::file& in, ownedfile& out, progressline& bar,
                       bool share)
    : io(io), in(in), out(out), bar(bar), way(how::written)
{
    takeshare(share);
}

copywriter::copywriter(fileio& io, const platform::file& in, ownedfile& out, progressline& bar,
                       copystart& starter)
    : io(io), in(in), out(out), bar(bar), way(how::deferred), starter(&starter)
{
}

void copywriter::takeshare(bool share)
{
    way = share && blocks.hold(blockslots * sharealign) ? how::shared : how::written;
}

void copywriter::start(int64_t offset)
{
    chunkstart = at = offset;
    sharedto = (offset + sharealign - 1) / sharealign * sharealign;
    nblocks = 0;
    carriedpatch = false;
    tailn = 0;
}

error copywriter::shareupto(int64_t to)
{
    if (to > sharedto)
        if (error e = io.sharerange(in, out.f, sharedto, to - sharedto))
            return e;
    for (int i = 0; i < nblocks; i++)
        if (error e = io.writeat(out.f, blocks.get() + i * sharealign, static_cast<int32_t>(sharealign),
                                 blockat[i]))
            return e;
    nblocks = 0;
    sharedto = to;
    return {};
}

error copywriter::keepblock(int64_t block, const uint8_t* bytes)
{
    if (nblocks > 0 && blockat[nblocks - 1] == block)
        return {};  // a second patch in the block
    // Full: what comes before the block is shared, the blocks kept written.
    if (nblocks == blockslots)
        if (error e = shareupto(block))
            return e;
    blockat[nblocks] = block;
    std::memcpy(blocks.get() + nblocks * sharealign, bytes, sharealign);
    nblocks++;
    return {};
}

error copywriter::begincopy()
{
    bool share = false;
    if (outcome status = starter->begin(share)) {
        refusal = status;
        return error{ECANCELED};
    }
    takeshare(share);
    if (way == how::written)
        return at > 0 ? io.copyrange(in, out.f, 0, at) : error{};
    // The whole blocks before `at` shared, a chunk's start past the last of
    // them copied; the chunk's blocks from `at` on are shared or written
    // as they come, as a chunk shared from its start has them.
    int64_t whole = blockfloor(at);
    if (whole > 0)
        if (error e = io.sharerange(in, out.f, 0, whole))
            return e;
    if (at > whole)
        if (error e = io.copyrange(in, out.f, whole, at - whole))
            return e;
    sharedto = std::max(sharedto, (at + sharealign - 1) / sharealign * sharealign);
    return {};
}

error copywriter::piece(const uint8_t* buf, int32_t n, std::span<const position> patched, bool last,
                        int32_t& taken)
{
    int64_t from = at;
    // Up to the last page boundary, but at the chunk's end.
    taken = last ? n : static_cast<int32_t>(std::max(blockfloor(at + n), at) - at);
    if (way == how::deferred) {
        if (patched.empty()) {
            at += taken;  // read and scanned only, as a written copy takes it
            return {};
        }
        if (error e = begincopy())
            return e;
    }
    if (way == how::written) {
        at += taken;
        return taken > 0 ? io.writeall(out.f, buf, taken) : error{};
    }

    // Shared: taken up to the last block boundary, but at the chunk's end,
    // so that every block past the chunk's first boundary lies whole in one
    // piece.
    int64_t end = from + n;
    int64_t whole = blockfloor(end);
    int64_t cut = last ? end : std::max(whole, from);
    taken = static_cast<int32_t>(cut - from);
    at = cut;

    // The bytes before the chunk's first block boundary.
    if (from < sharedto && cut > from) {
        int32_t head = static_cast<int32_t>(std::min(cut, sharedto) - from);
        if (error e = io.writeat(out.f, buf, head, from))
            return e;
    }

    // Each whole block with a patch is kept (the positions ascend); one past
    // `whole` comes again with the next piece, or ends the chunk.
    bool patchcarried = carriedpatch;
    carriedpatch = false;
    for (int32_t i = -1; i < static_cast<int32_t>(patched.size()); i++) {
        if (i < 0 && !patchcarried)
            continue;
        int64_t p = i < 0 ? from : from + patched[static_cast<size_t>(i)];
        if (p < sharedto)
            continue;
        int64_t block = blockfloor(p);
        if (block >= whole)
            carriedpatch = !last;
        else if (error e = keepblock(block, buf + (block - from)))
            return e;
    }

    // The last bytes, for the end of the chunk.
    if (last && whole >= from && whole >= sharedto) {
        tailn = static_cast<int32_t>(end - whole);
        std::memcpy(tail, buf + (whole - from), static_cast<size_t>(tailn));
    }
    return {};
}

error copywriter::finish()
{
    if (way != how::shared || at <= sharedto)
        return {};  // written as it came: all of it, or all before the first boundary
    int64_t last = blockfloor(at);
    if (error e = shareupto(last))
        return e;
    return tailn > 0 ? io.writeat(out.f, tail, tailn, last) : error{};
}

void copywriter::cutback()
{
    if (way != how::deferred)
        (void)io.cutback(out.f, chunkstart);
}

outcome copywriter::writefailed(const error& why)
{
    return fail(bar, why, msg::writing, out.c_name());
}

error patchrecorder::piece(const uint8_t*, int32_t n, std::span<const position> patched, bool,
                           int32_t& taken)
{
    for (position p : patched) {
        if (static_cast<size_t>(kept) < room.size())
            room[static_cast<size_t>(kept++)] = at + p;
        total++;
    }
    taken = n;
    at += n;
    return {};
}

error writepatch(fileio& io, platform::file& f, int64_t offset)
{
    static constexpr uint8_t value = vertical1080;
    return io.writeat(f, &value, 1, offset);
}

error patchwriter::piece(const uint8_t*, int32_t n, std::span<const position> patched, bool,
                         int32_t& taken)
{
    taken = n;
    int64_t from = at;
    at += n;
    for (position p : patched)
        if (error e = writepatch(io, file.f, from + p))
            return e;
    return {};
}

outcome patchwriter::writefailed(const error& why)
{
    return fail(bar, why, msg::writing, file.c_name());
}
