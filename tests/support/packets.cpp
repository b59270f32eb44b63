#include "packets.h"

#include <algorithm>
#include <stdexcept>

bytes packet(const packetspec& p)
{
    bytes b(188, 0xFF);
    b[0] = p.sync;
    b[1] = static_cast<uint8_t>(p.flags | ((p.pid >> 8) & 0x1F));
    b[2] = static_cast<uint8_t>(p.pid & 0xFF);
    uint8_t afc = p.afc ? p.afc : (p.aflength < 0 ? 0x10 : 0x30);
    b[3] = afc;
    size_t start = 4;
    if (afc != 0x10) {
        int length = p.aflength < 0 ? 0 : p.aflength;
        b[4] = static_cast<uint8_t>(length);
        start = 5 + static_cast<size_t>(length);
    }
    if (start >= 188 && !p.payload.empty())
        throw std::logic_error("no room for payload");
    if (start < 188 && p.payload.size() > 188 - start)
        throw std::logic_error("payload too long");
    for (size_t i = 0; i < p.payload.size(); i++)
        b[start + i] = p.payload[i];
    return b;
}

void add(bytes& stream, const packetspec& p)
{
    bytes b = packet(p);
    stream.insert(stream.end(), b.begin(), b.end());
}

bytes seqheader(int width, int height)
{
    return {0x00, 0x00, 0x01, 0xB3, static_cast<uint8_t>(width >> 4),
            static_cast<uint8_t>(((width & 0xF) << 4) | (height >> 8)),
            static_cast<uint8_t>(height & 0xFF)};
}

bytes patchedat(const std::vector<int64_t>& patches, int32_t packets)
{
    constexpr int64_t payloadsize = 184;
    bytes es(static_cast<size_t>(packets * payloadsize), 0xAA);
    const bytes header = seqheader(1920, 1088);
    for (int64_t at : patches) {
        int64_t e = at / 188 * payloadsize + at % 188 - 4;  // the payload byte at `at`
        std::copy(header.begin(), header.end(), es.begin() + (e - 6));
    }
    bytes stream;
    for (int32_t i = 0; i < packets; i++)
        add(stream, {.payload = bytes(es.begin() + i * payloadsize, es.begin() + (i + 1) * payloadsize)});
    return stream;
}

std::vector<int64_t> blockedges(int64_t first, int64_t size, int64_t spacing)
{
    std::vector<int64_t> at;
    auto take = [&](int64_t p) {
        // A payload byte, with room for its header before it.
        if (p % 188 >= 4 && p >= 16 && p < size && (at.empty() || p >= at.back() + 16))
            at.push_back(p);
    };
    int k = 0;
    for (int64_t b = first; b < size; b += spacing, k++) {
        take(b + k % 3 - 1);
        if (k % 4 == 0)
            take(b + 64);
    }
    return at;
}

std::vector<payloadbyte> payloadof(const bytes& stream, int pid)
{
    std::vector<payloadbyte> out;
    for (size_t s = 0; s + 188 <= stream.size(); s += 188) {
        int p = ((stream[s + 1] & 0x1F) << 8) | stream[s + 2];
        if (p != pid)
            continue;
        size_t start = 4;
        if ((stream[s + 3] & 0x30) != 0x10) {
            if (stream[s + 4] > 182)
                continue;
            start = 5 + stream[s + 4];
        }
        for (size_t i = s + start; i < s + 188; i++)
            out.push_back({static_cast<int32_t>(i), stream[i]});
    }
    return out;
}

// CRC_32 of ISO/IEC 13818-1 Annex A: polynomial 0x04C11DB7, all ones at the
// start, most significant bit first, not inverted at the end.
static uint32_t crc32mpeg(const bytes& b)
{
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t byte : b) {
        crc ^= static_cast<uint32_t>(byte) << 24;
        for (int i = 0; i < 8; i++)
            crc = crc & 0x80000000 ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
    }
    return crc;
}

// A section with `table_id`, the 16-bit `id` (transport_stream_id or
// program_number), version 0, section 0 of 0, and `body`; behind a
// pointer_field of 0, ready for a packet that starts a unit.
static bytes section(uint8_t tableid, int id, const bytes& body)
{
    size_t length = 5 + body.size() + 4;
    bytes s = {tableid, static_cast<uint8_t>(0xB0 | (length >> 8)), static_cast<uint8_t>(length),
               static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 0xC1, 0x00, 0x00};
    for (uint8_t b : body)  // (an insert here trips GCC 12's -Warray-bounds)
        s.push_back(b);
    uint32_t crc = crc32mpeg(s);
    for (int shift = 24; shift >= 0; shift -= 8)
        s.push_back(static_cast<uint8_t>(crc >> shift));
    s.insert(s.begin(), 0x00);
    return s;
}

bytes programtables(const std::vector<std::vector<elementary>>& programs)
{
    constexpr int pmtpid = 0x1000;
    bytes stream, pat;
    for (size_t i = 0; i < programs.size(); i++) {
        int program = static_cast<int>(i) + 1, pid = pmtpid + static_cast<int>(i);
        pat.insert(pat.end(), {static_cast<uint8_t>(program >> 8), static_cast<uint8_t>(program),
                               static_cast<uint8_t>(0xE0 | (pid >> 8)), static_cast<uint8_t>(pid)});
    }
    add(stream, {.pid = 0, .flags = 0x40, .payload = section(0x00, 1, pat)});
    for (size_t i = 0; i < programs.size(); i++) {
        // PCR_PID 0x1FFF (none), no program descriptors.
        bytes pmt = {0xFF, 0xFF, 0xF0, 0x00};
        for (const elementary& e : programs[i])
            pmt.insert(pmt.end(), {e.type, static_cast<uint8_t>(0xE0 | (e.pid >> 8)),
                                   static_cast<uint8_t>(e.pid), 0xF0, 0x00});
        add(stream, {.pid = pmtpid + static_cast<int>(i), .flags = 0x40,
                     .payload = section(0x02, static_cast<int>(i) + 1, pmt)});
    }
    return stream;
}
