// Putting sections together from the packets of their PID.
//
//   a section's start                 a packet's payload where a section
//   0     table_id                    starts in it (payload_unit_start_indicator)
//   1..2  section_syntax_indicator,   0     pointer_field: the bytes before
//         section_length (12 bits):         the first new section
//         the bytes after these three 1..   the end of the section in
//                                           progress, then new sections
#include "tables/section.h"

#include <algorithm>

#include "scan/packet.h"

namespace {

constexpr uint8_t stuffing = 0xFF;   // after the last section in a packet
constexpr uint8_t ccmask = 0x0F;     // continuity_counter, byte 3 of a packet
constexpr int32_t sectionstart = 3;  // table_id and section_length

// The whole length of the section that starts at `s`, its first three bytes
// included.
int32_t sectionlength(const uint8_t* s)
{
    return sectionstart + (((s[1] & 0x0F) << 8) | s[2]);
}

}  // namespace

int32_t sectionreader::take(int32_t pid, const uint8_t* data, int32_t n, sectionsink& sink)
{
    // The three bytes that give the length first.
    int32_t have = static_cast<int32_t>(held.size());
    int32_t used = 0;
    if (have < sectionstart) {
        used = std::min(sectionstart - have, n);
        held.insert(held.end(), data, data + used);
        have += used;
        if (have < sectionstart)
            return used;
    }
    int32_t length = sectionlength(held.data());
    if (length > maxsection) {
        // No table is that long: where the next section starts is unknown.
        held.clear();
        return n;
    }
    int32_t more = std::min(length - have, n - used);
    held.insert(held.end(), data + used, data + used + more);
    used += more;
    if (have + more == length) {
        // Exactly the section's bytes, so that a read past it is caught
        // where vectors are checked.
        sink.section(pid, held.data(), length);
        held.clear();
    }
    return used;
}

void sectionreader::packet(const uint8_t* p, sectionsink& sink)
{
    // A packet without payload ('10', or the reserved '00') carries nothing
    // of a section, and its continuity_counter does not count.
    if ((p[afcbyte] & afcpayloadonly) == 0)
        return;
    int cc = p[afcbyte] & ccmask;
    if (cc == lastcc && !repeated) {
        repeated = true;  // the one copy of a packet that may follow it
        return;
    }
    if (lastcc >= 0 && cc != ((lastcc + 1) & ccmask))
        held.clear();  // packets lost: the section in progress lost bytes
    lastcc = cc;
    repeated = false;

    position start = payloadstart(p, packetsize);
    if (start == nopayload || start == payloadcut)
        return;
    const int32_t pid = packetpid(p, packetsize);
    const uint8_t* data = p + start;
    int32_t n = packetsize - start;
    if (!unitstart(p)) {
        // No section starts in this packet: what follows the end of the
        // one in progress is stuffing.
        if (!held.empty())
            take(pid, data, n, sink);
        return;
    }
    int32_t pointer = data[0];
    data++;
    n--;
    if (pointer >= n) {
        held.clear();  // the first section would start past the packet
        return;
    }
    // The bytes before the first new section end the one in progress;
    // without all it lacks, it is dropped.
    if (!held.empty())
        take(pid, data, pointer, sink);
    held.clear();
    for (int32_t at = pointer; at < n && data[at] != stuffing;)
        at += take(pid, data + at, n - at, sink);
}
