// A plain reference of the scan of elementary and program streams, written
// from the formats with nothing made fast and nothing resumed: the whole
// file in memory, a program stream's units read one after the other with
// each byte's offset at hand, each video stream's payload bytes gathered
// with their file offsets, and a byte-by-byte search over each that tries
// a match at every position. And a feeder that runs the real scan over a
// whole file in pieces and chunks of chosen sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "packets.h"
#include "scan/scan.h"

// What a scan of a whole file left: its bytes, the headers patched and
// where (file offsets, in order), the video PES packets read, and whether
// and where the structure broke: `brokenat` is the offset of the unit that
// broke.
struct formresult {
    bytes data;
    long long fixed = 0, packets = 0;
    std::vector<size_t> at;
    bool broken = false;
    size_t brokenat = 0;
};

// `data` as one video elementary stream, patched by the plain search.
formresult refelementary(bytes data);

// `data` as one program stream, each video stream's payload patched by the
// plain search.
formresult refprogram(bytes data);

// The offsets of each video stream's payload bytes (stream_id 0xE0 + i),
// in order, as the reference reads `data`.
std::vector<std::vector<size_t>> refvideopayload(const bytes& data);

// What the real scan of form `form` says of `data`: scanned in pieces of
// the sizes `nextsize` gives (from 1 up), in chunks of `chunk` bytes, each
// piece in a buffer of exactly its length. At a break, `brokenat` is where
// the scan says the unit that broke began: in the piece the scan stopped
// in at `good`, or, where `good` is 0, at that piece's start or before it;
// `brokenpiece` is that piece's offset.
struct realresult : formresult {
    size_t brokenpiece = 0;
};
realresult scanform(streamform form, bytes data, const std::function<int32_t()>& nextsize,
                    size_t chunk = chunksize, findfn find = nullptr);
