// Writing the chunks of a pass.
//
// Sharing a chunk: its first block boundary A and its last B split it in
// three. [start, A) is written as it is scanned; [A, B) is shared with the
// input in whole blocks, at the chunk's end or when the list of patches
// over it fills, and then each patched byte is written over it; [B, end)
// is written from the last bytes kept. Ranges shared one after another meet
// on block boundaries, so every block but the patched ones and the two at
// the chunk's ends stays the input's.
#include "output.h"

#include <algorithm>
#include <cstring>

using platform::error;
using platform::sharealign;

static int64_t blockfloor(int64_t x)
{
    return x / sharealign * sharealign;
}

void chunkoutput::start(int64_t offset)
{
    chunkstart = at = offset;
    sharedto = (offset + sharealign - 1) / sharealign * sharealign;
    nlisted = 0;
    tailn = 0;
}

error chunkoutput::shareupto(int64_t to, const uint8_t* buf, int64_t from, const position* patched,
                             int32_t npatched)
{
    static constexpr uint8_t value = vertical1080;
    if (error e = io.sharerange(in, out, sharedto, to - sharedto))
        return e;
    int keep = 0;
    for (int i = 0; i < nlisted; i++) {
        if (listed[i] >= to)
            listed[keep++] = listed[i];
        else if (error e = io.writeat(out, &value, 1, listed[i]))
            return e;
    }
    nlisted = keep;
    for (int32_t i = 0; i < npatched; i++) {
        int64_t p = from + patched[i];
        if (p >= sharedto && p < to)
            if (error e = io.writeat(out, buf + patched[i], 1, p))
                return e;
    }
    sharedto = to;
    return {};
}

error chunkoutput::piece(const uint8_t* buf, int32_t n, const position* patched, int32_t npatched,
                         bool last, int32_t& taken)
{
    int64_t from = at;
    taken = n;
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
            if (list->n == list->cap)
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
        break;
    }
    at += n;

    // The bytes before the chunk's first block boundary.
    if (from < sharedto) {
        int32_t head = static_cast<int32_t>(std::min(at, sharedto) - from);
        if (error e = io.writeat(out, buf, head, from))
            return e;
    }

    // The patches past the boundary are listed. When they do not fit, what
    // is scanned is shared up to its last whole block (they then span more
    // than a block) and the patches below it written.
    int over = 0;
    for (int32_t i = 0; i < npatched; i++)
        over += from + patched[i] >= sharedto;
    if (nlisted + over > listsize) {
        if (error e = shareupto(blockfloor(at), buf, from, patched, npatched))
            return e;
    }
    for (int32_t i = 0; i < npatched; i++)
        if (from + patched[i] >= sharedto)
            listed[nlisted++] = from + patched[i];

    // The last bytes, for the end of the chunk.
    if (n >= static_cast<int32_t>(sharealign)) {
        std::memcpy(tail, buf + n - sharealign, sharealign);
        tailn = sharealign;
    } else {
        int32_t keep = std::min<int32_t>(tailn, static_cast<int32_t>(sharealign) - n);
        std::memmove(tail, tail + tailn - keep, static_cast<size_t>(keep));
        std::memcpy(tail + keep, buf, static_cast<size_t>(n));
        tailn = keep + n;
    }
    return {};
}

error chunkoutput::finish()
{
    if (way != how::shared || at <= sharedto)
        return {};  // written as it came: all of it, or all before the first boundary
    int64_t last = blockfloor(at);
    if (last > sharedto)
        if (error e = shareupto(last, nullptr, 0, nullptr, 0))
            return e;
    int32_t n = static_cast<int32_t>(at - last);
    return io.writeat(out, tail + tailn - n, n, last);
}

void chunkoutput::cutback()
{
    if (way == how::written || way == how::shared)
        (void)io.cutback(out, chunkstart);
}
