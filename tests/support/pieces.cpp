/*
 * Splits one chunk into pieces of the sizes nextsize gives, clamped to at least 1 and to what is
 * left. Each piece goes to scanpiece in a new buffer that holds the bytes the previous piece left
 * unscanned, then the new bytes. The scanned bytes are written back into the chunk in place, and
 * patched positions, which are relative to the piece, are offset by the bytes already scanned.
 */
#include "pieces.h"

#include <algorithm>
#include <cstring>
#include <memory>

piecescan scaninpieces(scancontext& c, uint8_t* chunk, int32_t len,
                       const std::function<int32_t()>& nextsize, std::vector<int32_t>* at)
{
    piecescan chunkscan;
    if (len == 0)
        return chunkscan;  // a file that ends on a chunk boundary has no chunk more
    scanstartchunk(c);
    std::vector<uint8_t> held;
    int32_t given = 0;
    while (given < len) {
        int32_t n = std::min(std::max(nextsize(), 1), len - given);
        int32_t size = static_cast<int32_t>(held.size()) + n;
        std::unique_ptr<uint8_t[]> piece(new uint8_t[static_cast<size_t>(size)]);
        std::copy(held.begin(), held.end(), piece.get());
        std::memcpy(piece.get() + held.size(), chunk + given, static_cast<size_t>(n));
        given += n;

        std::vector<position> patched(static_cast<size_t>(size / headerlength + 2));
        piecescan r = scanpiece(c, piece.get(), size, given == len, patched.data(),
                                static_cast<int32_t>(patched.size()));
        if (r.syncerror) {
            chunkscan.syncerror = true;
            // A bad sync byte returns with only syncerror set: the counts so far and scanendchunk
            // are dropped.
            return chunkscan;
        }
        std::memcpy(chunk + chunkscan.scanned, piece.get(), static_cast<size_t>(r.scanned));
        for (int32_t i = 0; at && i < r.fixed; i++)
            at->push_back(chunkscan.scanned + patched[static_cast<size_t>(i)]);
        chunkscan.fixed += r.fixed;
        chunkscan.searches += r.searches;
        chunkscan.scanned += r.scanned;
        held.assign(piece.get() + r.scanned, piece.get() + size);
    }
    chunkscan.searches += scanendchunk(c);
    return chunkscan;
}
