/*
 * Builds byte-exact transport stream test data: single 188-byte packets from a packetspec, streams
 * of them, sequence headers placed so that a chosen file offset holds their patched byte, PSI
 * sections with their CRC, and the packets that carry those sections. Every builder here goes
 * through packet and add, so each packet it makes is padded with 0xFF and has its PID split across
 * bytes 1 and 2. payloadof reads a stream back the same way, giving each payload byte with its
 * offset.
 */
#include "packets.h"

#include <algorithm>
#include <stdexcept>

bytes packet(const packetspec& p)
{
    // Every byte not set below stays 0xFF: the stuffing after a short payload, and the content of
    // any adaptation field past its length byte.
    bytes b(188, 0xFF);
    b[0] = p.sync;
    // The PID is 13 bits, and its top five go under `flags`: PID 0x1234 gives byte 1 = flags |
    // 0x12 and byte 2 = 0x34.
    b[1] = static_cast<uint8_t>(p.flags | ((p.pid >> 8) & 0x1F));
    b[2] = static_cast<uint8_t>(p.pid & 0xFF);
    // An explicit afc wins; otherwise no aflength means payload only (0x10), and any aflength
    // means adaptation field and payload (0x30).
    uint8_t afc = p.afc ? p.afc : (p.aflength < 0 ? 0x10 : 0x30);
    b[3] = static_cast<uint8_t>(afc | (p.cc & 0x0F));
    size_t start = 4;
    if (afc != 0x10) {
        // An explicit afc with no aflength still gets a length byte of 0. The payload follows the
        // length byte and the field: aflength 7 puts it at byte 12, leaving room for 176 bytes.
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
        // Maps a file offset to its index in the concatenated 184-byte payloads by dropping four
        // header bytes per packet: at = 200 is byte 12 of packet 1, so e = 184 + 8 = 192. The
        // header ends at e, so its seventh byte (0x40, the low byte of height 1088) lands on `at`;
        // if e - 6 falls in an earlier packet, the header spans the boundary.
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
    // Failing candidates are dropped, not moved. Requiring 16 bytes past the last kept offset
    // keeps the seven-byte headers that patchedat writes from overlapping, and it keeps the list
    // ascending.
    auto take = [&](int64_t p) {
        // A payload byte, with room for its header before it.
        if (p % 188 >= 4 && p >= 16 && p < size && (at.empty() || p >= at.back() + 16))
            at.push_back(p);
    };
    int k = 0;
    for (int64_t b = first; b < size; b += spacing, k++) {
        // k % 3 - 1 cycles through -1, 0 and +1. With first 1000, spacing 1000 and a size above
        // 5064, the kept offsets are 999 and 1064, then 2000, 3001, 3999, 5000 and 5064.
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
        // Any adaptation_field_control other than payload-only is read as having a length byte; a
        // length over 182 leaves no payload, so the packet is skipped.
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

// Polynomial 0x04C11DB7, all ones at the start, most significant bit first,
// not inverted at the end.
uint32_t crc32mpeg(const uint8_t* b, size_t n)
{
    uint32_t crc = 0xFFFFFFFF;
    for (size_t k = 0; k < n; k++) {
        crc ^= static_cast<uint32_t>(b[k]) << 24;
        for (int i = 0; i < 8; i++)
            crc = crc & 0x80000000 ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
    }
    return crc;
}

bytes section(const sectionspec& sp)
{
    // section_length counts the bytes after itself: five header bytes, the body and four CRC
    // bytes. A PAT body of one program (4 bytes) gives 13.
    size_t length = 5 + sp.body.size() + 4;
    bytes s = {sp.tableid, static_cast<uint8_t>(0xB0 | (length >> 8)), static_cast<uint8_t>(length),
               static_cast<uint8_t>(sp.id >> 8), static_cast<uint8_t>(sp.id),
               static_cast<uint8_t>(0xC0 | (sp.version & 0x1F) << 1 | (sp.current ? 1 : 0)),
               static_cast<uint8_t>(sp.number), static_cast<uint8_t>(sp.last)};
    for (uint8_t b : sp.body)  // (an insert here trips GCC 12's -Warray-bounds)
        s.push_back(b);
    // The CRC covers every byte before it and is appended most significant byte first, so a right
    // section checks to 0. badcrc flips only its lowest bit.
    uint32_t crc = crc32mpeg(s.data(), s.size()) ^ (sp.badcrc ? 1 : 0);
    for (int shift = 24; shift >= 0; shift -= 8)
        s.push_back(static_cast<uint8_t>(crc >> shift));
    return s;
}

// Appends `more` to `b`, a byte at a time (an insert trips GCC 12's
// -Warray-bounds).
static void append(bytes& b, std::initializer_list<uint8_t> more)
{
    for (uint8_t v : more)
        b.push_back(v);
}

bytes patbody(const std::vector<patentry>& programs)
{
    bytes b;
    for (const patentry& e : programs)
        append(b, {static_cast<uint8_t>(e.program >> 8), static_cast<uint8_t>(e.program),
                   static_cast<uint8_t>(0xE0 | (e.pid >> 8)), static_cast<uint8_t>(e.pid)});
    return b;
}

bytes pmtbody(const std::vector<elementary>& streams, const bytes& info)
{
    bytes b = {0xFF, 0xFF, static_cast<uint8_t>(0xF0 | (info.size() >> 8)), static_cast<uint8_t>(info.size())};
    for (uint8_t v : info)
        b.push_back(v);
    for (const elementary& e : streams) {
        append(b, {e.type, static_cast<uint8_t>(0xE0 | (e.pid >> 8)), static_cast<uint8_t>(e.pid),
                   static_cast<uint8_t>(0xF0 | (e.info.size() >> 8)), static_cast<uint8_t>(e.info.size())});
        for (uint8_t v : e.info)
            b.push_back(v);
    }
    return b;
}

bytes sectionpackets(int pid, const std::vector<bytes>& sections, bool packed, int cc)
{
    constexpr size_t room = 184;
    bytes all;  // the sections back to back
    std::vector<size_t> starts;
    for (const bytes& s : sections) {
        starts.push_back(all.size());
        all.insert(all.end(), s.begin(), s.end());
    }
    bytes stream;
    size_t next = 0;  // the first section that starts at `at` or after
    for (size_t at = 0; at < all.size(); cc++) {
        // A section starts in this packet, after pointer_field; unpacked,
        // only at its first byte.
        bool begins = next < starts.size() && starts[next] + 2 <= at + room && (packed || starts[next] == at);
        size_t end = std::min(all.size(), at + (begins ? room - 1 : room));
        if (!begins && next < starts.size())
            end = std::min(end, starts[next]);  // it starts in the next packet
        // Unpacked, a packet stops where the next section starts, and packet() pads the rest with
        // 0xFF. Sections of 20 and 30 bytes give two packets unpacked, and one packet with
        // pointer_field 0 packed.
        if (begins && !packed && next + 1 < starts.size())
            end = std::min(end, starts[next + 1]);
        bytes payload;
        if (begins)
            payload.push_back(static_cast<uint8_t>(starts[next] - at));
        payload.insert(payload.end(), all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(end));
        // Skips each section whose start this packet carried.
        while (next < starts.size() && starts[next] < end)
            next++;
        at = end;
        add(stream, {.pid = pid, .flags = static_cast<uint8_t>(begins ? 0x40 : 0),
                     .cc = static_cast<uint8_t>(cc & 0x0F), .payload = payload});
    }
    return stream;
}

bytes programtables(const std::vector<std::vector<elementary>>& programs)
{
    constexpr int pmtpid = 0x1000;
    std::vector<patentry> pat;
    for (size_t i = 0; i < programs.size(); i++)
        pat.push_back({static_cast<int>(i) + 1, pmtpid + static_cast<int>(i)});
    bytes stream = sectionpackets(0, {section({.tableid = 0x00, .id = 1, .body = patbody(pat)})});
    for (size_t i = 0; i < programs.size(); i++) {
        bytes pmt = section({.tableid = 0x02, .id = static_cast<int>(i) + 1, .body = pmtbody(programs[i])});
        bytes p = sectionpackets(pmtpid + static_cast<int>(i), {pmt});
        stream.insert(stream.end(), p.begin(), p.end());
    }
    return stream;
}

// Each packet of `stream` with `before` bytes ahead of it and `after` bytes
// behind it: the 192-byte packets of M2TS, the 204-byte ones with parity.
bytes resized(const bytes& stream, size_t before, size_t after)
{
    bytes b;
    for (size_t at = 0; at < stream.size(); at += 188) {
        b.insert(b.end(), before, 0x00);
        b.insert(b.end(), stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + 188));
        b.insert(b.end(), after, 0x00);
    }
    return b;
}
