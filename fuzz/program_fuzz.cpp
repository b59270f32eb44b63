// libFuzzer target over the scan of elementary and program streams:
// arbitrary bytes as one file, patched by the real scan (src/scan) in
// pieces and chunks and by the plain reference (tests/support/refprogram.h),
// which must agree.
//
// Input: one byte of form and pieces (bit 7: an elementary stream, else a
// program stream; bits 6..0: below 64, every piece that many bytes and one;
// from 64 on, sizes that change, from 1 to about 1.5 KiB, drawn from that
// number), one byte of chunk size (0: the tool's chunk; else that times 37
// bytes), then the data. Each piece lies in a buffer of exactly its length,
// so that a read past it is caught.
//
// Checked: the bytes, the headers patched and where, the video PES packets
// read, and whether the structure broke are the reference's; where it broke,
// the unit that the scan names is the reference's (or began in a piece
// before the one the scan stopped in); every change is a 0x40 made 0x38.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "refprogram.h"
#include "scan/scan.h"

namespace {

void require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "program_fuzz: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    constexpr size_t control = 2;
    if (size < control)
        return 0;
    const bool elementary = (input[0] & 0x80) != 0;
    const int pieces = input[0] & 0x7F;
    const size_t chunk = input[1] == 0 ? static_cast<size_t>(chunksize) : input[1] * size_t{37};
    bytes data(input + control, input + size);

    uint32_t draw = static_cast<uint32_t>(pieces) * 2654435761u + 1;
    auto nextsize = [&]() -> int32_t {
        constexpr int fixedbelow = 64;
        if (pieces < fixedbelow)
            return pieces + 1;
        draw = draw * 1103515245u + 12345u;
        uint32_t r = draw >> 16;
        // Mostly small pieces, some of a pack's size.
        return static_cast<int32_t>(r % 8 == 0 ? r % 1500 + 1 : r % 13 + 1);
    };
    streamform form = elementary ? streamform::elementary : streamform::program;
    formresult want = elementary ? refelementary(data) : refprogram(data);
    realresult got = scanform(form, data, nextsize, chunk);

    require(got.data == want.data, "the bytes are not the reference's");
    require(got.fixed == want.fixed, "the headers patched are not the reference's");
    require(got.at == want.at, "the positions listed are not the reference's");
    require(got.packets == want.packets, "the video PES packets are not the reference's");
    require(got.broken == want.broken, "a break where the reference has none, or none where it has one");
    if (want.broken) {
        if (got.brokenat != got.brokenpiece)
            require(got.brokenat == want.brokenat, "the unit that broke is not the reference's");
        else
            require(want.brokenat <= got.brokenpiece, "the unit that broke begins after the piece");
    }
    for (size_t p : want.at)
        require(data[p] == 0x40 && got.data[p] == 0x38, "a change that is not 0x40 made 0x38");
    size_t changed = 0;
    for (size_t p = 0; p < data.size(); p++)
        changed += data[p] != got.data[p];
    require(changed == want.at.size(), "a byte changed that is not listed");
    return 0;
}
