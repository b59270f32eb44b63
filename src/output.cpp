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
// A deferred copy takes its pieces as a written one does, up to a page
// boundary, so that when its first patch comes the bytes before it end on
// one, or at the chunk's start: they are shared in whole blocks, or copied,
// and the chunk goes on as if it had been written or shared from its start.
#include "output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

using platform::error;
using platform::sharealign;

static int64_t blockfloor(int64_t x)
{
    return x / sharealign * sharealign;
}

chunkoutput::chunkoutput(fileio& io, const platform::file& in, platform::file& out, how way,
                         patchlist* list, copystart* starter)
    : io(io), in(in), out(out), way(way), list(list), starter(starter)
{
    if (way == how::shared) {
        if (!blocks.hold(blockslots * sharealign))
            this->way = how::written;  // the same bytes, none shared
    }
}

void chunkoutput::start(int64_t offset)
{
    chunkstart = at = offset;
    sharedto = (offset + sharealign - 1) / sharealign * sharealign;
    nblocks = 0;
    carried = 0;
    carriedpatch = false;
    tailn = 0;
}

error chunkoutput::shareupto(int64_t to)
{
    if (to > sharedto)
        if (error e = io.sharerange(in, out, sharedto, to - sharedto))
            return e;
    for (int i = 0; i < nblocks; i++)
        if (error e = io.writeat(out, blocks.get() + i * sharealign, static_cast<int32_t>(sharealign),
                                 blockat[i]))
            return e;
    nblocks = 0;
    sharedto = to;
    return {};
}

error chunkoutput::keepblock(int64_t block, const uint8_t* bytes)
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

error chunkoutput::begincopy()
{
    bool share = false;
    if (outcome status = starter->begin(share)) {
        refusal = status;
        return error{ECANCELED};
    }
    way = how::written;
    if (share && blocks.hold(blockslots * sharealign))
        way = how::shared;
    if (way == how::written)
        return at > 0 ? io.copyrange(in, out, 0, at) : error{};
    // The whole blocks before `at` shared, a chunk's start past the last of
    // them copied; the chunk's blocks from `at` on are shared or written
    // as they come, as a chunk shared from its start has them.
    int64_t whole = blockfloor(at);
    if (whole > 0)
        if (error e = io.sharerange(in, out, 0, whole))
            return e;
    if (at > whole)
        if (error e = io.copyrange(in, out, whole, at - whole))
            return e;
    sharedto = std::max(sharedto, (at + sharealign - 1) / sharealign * sharealign);
    return {};
}

error chunkoutput::piece(const uint8_t* buf, int32_t n, const position* patched, int32_t npatched,
                         bool last, int32_t& taken)
{
    int64_t from = at;
    taken = n;
    if (way == how::deferred) {
        if (npatched == 0) {
            // Taken as a written copy takes it; the bytes kept count in the
            // patches' positions of the next piece, should the copy be shared.
            if (!last)
                taken = static_cast<int32_t>(std::max(blockfloor(at + n), at) - at);
            carried = n - taken;
            at += taken;
            return {};
        }
        if (error e = begincopy())
            return e;
    }
    switch (way) {
    case how::written:
        // Up to the last page boundary, but at the chunk's end.
        if (!last)
            taken = static_cast<int32_t>(std::max(blockfloor(at + n), at) - at);
        at += taken;
        return taken > 0 ? io.writeall(out, buf, taken) : error{};
    case how::listed:
        at += n;
        for (int32_t i = 0; i < npatched; i++) {
            if (static_cast<size_t>(list->n) == list->at.size())
                list->over = true;
            else
                list->at[list->n++] = from + patched[i];
        }
        return {};
    case how::patched:
        at += n;
        for (int32_t i = 0; i < npatched; i++)
            if (error e = io.writeat(out, buf + patched[i], 1, from + patched[i]))
                return e;
        return {};
    case how::shared:
    case how::deferred:
        break;
    }

    // Taken up to the last block boundary, but at the chunk's end, so that
    // every block past the chunk's first boundary lies whole in one piece.
    // The patched positions count from the bytes that come again.
    int64_t end = from + n;
    int64_t whole = blockfloor(end);
    int64_t cut = last ? end : std::max(whole, from);
    int32_t skip = carried;
    taken = static_cast<int32_t>(cut - from);
    carried = n - taken;
    at = cut;

    // The bytes before the chunk's first block boundary.
    if (from < sharedto && cut > from) {
        int32_t head = static_cast<int32_t>(std::min(cut, sharedto) - from);
        if (error e = io.writeat(out, buf, head, from))
            return e;
    }

    // Each whole block with a patch is kept (the positions ascend); one past
    // `whole` comes again with the next piece, or ends the chunk.
    bool patchcarried = carriedpatch;
    carriedpatch = false;
    for (int32_t i = -1; i < npatched; i++) {
        if (i < 0 && !patchcarried)
            continue;
        int64_t p = i < 0 ? from : from + skip + patched[i];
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

error chunkoutput::finish()
{
    if (way != how::shared || at <= sharedto)
        return {};  // written as it came: all of it, or all before the first boundary
    int64_t last = blockfloor(at);
    if (error e = shareupto(last))
        return e;
    return tailn > 0 ? io.writeat(out, tail, tailn, last) : error{};
}

void chunkoutput::cutback()
{
    if (way == how::written || way == how::shared)
        (void)io.cutback(out, chunkstart);
}
