/*
 * Feeds a chunk to the scan a piece at a time. Each piece is a fresh buffer that holds the
 * previous piece's unscanned tail followed by new bytes, and the bytes the scan finishes are
 * copied back into the chunk in place.
 */
#include "pieces.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "scan/scan.h"

int64_t scaninpieces(uint8_t* chunk, int32_t len, const std::function<int32_t()>& nextsize,
                     std::vector<int32_t>* at)
{
    if (len == 0)
        return 0;  // a file that ends on a chunk boundary has no chunk more
    scanstartchunk();
    std::vector<uint8_t> held;
    int32_t given = 0, scanned = 0;
    int64_t count = 0;
    while (given < len) {
        // With 10 bytes left, a size of 0 gives 1 and a size of 50 gives 10.
        int32_t n = std::min(std::max(nextsize(), 1), len - given);
        int32_t size = static_cast<int32_t>(held.size()) + n;
        std::unique_ptr<uint8_t[]> piece(new uint8_t[static_cast<size_t>(size)]);
        std::copy(held.begin(), held.end(), piece.get());
        std::memcpy(piece.get() + held.size(), chunk + given, static_cast<size_t>(n));
        given += n;

        std::vector<position> patched(static_cast<size_t>(size / headerlength + 2));
        scan.patched = patched.data();
        scan.patchcap = static_cast<int32_t>(patched.size());
        int32_t done = scanpiece(piece.get(), size, given == len);
        scan.patched = nullptr;
        scan.patchcap = 0;
        // On a bad sync byte it stops without copying this piece back or calling scanendchunk.
        if (scan.syncerror)
            return count;
        std::memcpy(chunk + scanned, piece.get(), static_cast<size_t>(done));
        // Patch offsets are relative to the piece, and the piece starts at chunk offset `scanned`,
        // so adding it turns them into chunk offsets.
        for (int32_t i = 0; at && i < scan.npatched; i++)
            at->push_back(scanned + patched[static_cast<size_t>(i)]);
        count += scan.npatched;
        scanned += done;
        held.assign(piece.get() + done, piece.get() + size);
    }
    scanendchunk();
    return count;
}
