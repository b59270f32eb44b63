/*
 * Builds 188-byte transport stream packets for the tests and reads back the payload of one PID.
 * Each payload byte comes back paired with its offset in the stream.
 */
#include "packets.h"

#include <stdexcept>

bytes packet(const packetspec& p)
{
    bytes b(188, 0xFF);
    b[0] = p.sync;
    b[1] = static_cast<uint8_t>(p.flags | ((p.pid >> 8) & 0x1F));
    b[2] = static_cast<uint8_t>(p.pid & 0xFF);
    // A given afc is used as it stands. Otherwise a negative aflength means payload only (0x10)
    // and any other means adaptation field and payload (0x30). With aflength 10, the payload
    // starts at 15 and has room for 173 bytes.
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

std::vector<payloadbyte> payloadof(const bytes& stream, int pid)
{
    std::vector<payloadbyte> out;
    for (size_t s = 0; s + 188 <= stream.size(); s += 188) {
        int p = ((stream[s + 1] & 0x1F) << 8) | stream[s + 2];
        if (p != pid)
            continue;
        size_t start = 4;
        if ((stream[s + 3] & 0x30) != 0x10) {
            // A length over 182 leaves no payload byte, since 5 + 183 reaches 188, so the packet
            // is passed over.
            if (stream[s + 4] > 182)
                continue;
            start = 5 + stream[s + 4];
        }
        for (size_t i = s + start; i < s + 188; i++)
            out.push_back({static_cast<int32_t>(i), stream[i]});
    }
    return out;
}
