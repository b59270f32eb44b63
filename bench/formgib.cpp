// The scan of an elementary or a program stream over 1 GiB out of cache,
// beside a copy of the same bytes piece by piece: the file given (a stream
// that ffmpeg makes, say) repeated to 1 GiB, scanned in 256 KiB pieces as
// the tool reads them, three rounds, the patches put back between them.
// Not built by CMake: a figure for bench/README.md.
//
//   g++ -std=c++20 -O2 -Isrc bench/formgib.cpp build/libtsscan.a -o formgib
//   ./formgib x.vob program        (or: ./formgib x.m2v elementary)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "scan/scan.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: formgib FILE elementary|program\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> one((std::istreambuf_iterator<char>(in)), {});
    if (one.empty()) {
        std::fprintf(stderr, "formgib: cannot read %s\n", argv[1]);
        return 1;
    }
    const streamform form = std::string(argv[2]) == "elementary" ? streamform::elementary : streamform::program;
    constexpr size_t gib = size_t{1} << 30, piece = 256 << 10;
    std::vector<uint8_t> data;
    while (data.size() < gib)
        data.insert(data.end(), one.begin(), one.end());
    std::vector<uint8_t> copy(data.size());
    std::vector<position> patched(piece);
    using clock = std::chrono::steady_clock;
    auto ms = [](clock::duration d) {
        return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    for (int round = 0; round < 3; round++) {
        clock::time_point t0 = clock::now();
        for (size_t at = 0; at < data.size(); at += piece)
            std::memcpy(copy.data() + at, data.data() + at, std::min(piece, data.size() - at));
        clock::time_point t1 = clock::now();
        scancontext c;
        c.form(form);
        scanstartfile(c);
        long long fixed = 0, packets = 0;
        bool broken = false;
        std::vector<size_t> at;
        for (size_t from = 0; from < data.size(); from += piece) {
            int32_t n = static_cast<int32_t>(std::min(piece, data.size() - from));
            piecescan r = scanpiece(c, data.data() + from, n, false, patched.data(), n);
            for (int32_t i = 0; i < r.fixed; i++)
                at.push_back(from + static_cast<size_t>(patched[static_cast<size_t>(i)]));
            fixed += r.fixed;
            packets += r.searches;
            broken |= r.syncerror;
        }
        clock::time_point t2 = clock::now();
        std::printf("%zu bytes: copy %lld ms, scan %lld ms; %lld headers, %lld video PES packets%s\n",
                    data.size(), ms(t1 - t0), ms(t2 - t1), fixed, packets, broken ? ", broken" : "");
        for (size_t p : at)
            data[p] = vertical1088;
    }
    return 0;
}
