// Reading the PAT and the PMTs.
//
//   PAT (table_id 0x00)               PMT (table_id 0x02)
//   0     table_id                    0      table_id
//   1..2  section_length (12 bits)    1..2   section_length (12 bits)
//   3..7  transport_stream_id ...     3..7   program_number ...
//   8..   program_number (16)         8..9   PCR_PID
//         program_map_PID (13)        10..11 program_info_length (12 bits)
//   last 4: CRC_32                    12..   descriptors, then per stream:
//                                            stream_type, elementary_PID (13),
//                                            ES_info_length (12), descriptors
//                                     last 4: CRC_32
#include "scan/psi.h"

#include <algorithm>
#include <map>

#include "scan/scan.h"

namespace {

constexpr int patpid = 0x0000;
constexpr uint8_t pattableid = 0x00;
constexpr uint8_t pmttableid = 0x02;
constexpr uint8_t mpeg1video = 0x01;
constexpr uint8_t mpeg2video = 0x02;
constexpr uint8_t pusimask = 0x40;
constexpr int crclength = 4;

int u13(const uint8_t* p)
{
    return ((p[0] & 0x1F) << 8) | p[1];
}

int u12(const uint8_t* p)
{
    return ((p[0] & 0x0F) << 8) | p[1];
}

// One section of a PID put together from its packets' payloads.
struct section {
    std::vector<uint8_t> bytes;
    bool started = false;

    // Takes one packet's payload; true when the section is complete.
    bool add(const uint8_t* payload, int n, bool unitstart)
    {
        if (unitstart) {
            int pointer = payload[0];
            if (1 + pointer >= n)
                return false;
            bytes.assign(payload + 1 + pointer, payload + n);
            started = true;
        } else if (started) {
            bytes.insert(bytes.end(), payload, payload + n);
        }
        return started && bytes.size() >= 3 && bytes.size() >= 3 + static_cast<size_t>(u12(&bytes[1]));
    }

    // The section's body between its 8-byte header and its CRC.
    bool body(uint8_t tableid, size_t& from, size_t& to) const
    {
        size_t end = 3 + static_cast<size_t>(u12(&bytes[1]));
        if (bytes[0] != tableid || end < 8 + crclength)
            return false;
        from = 8;
        to = end - crclength;
        return true;
    }
};

}  // namespace

std::vector<int> mpeg2videopids(const uint8_t* data, int32_t len)
{
    std::map<int, section> pending;  // PID -> section being read
    pending[patpid];
    std::map<int, bool> pmts;        // PMT PID -> read
    std::vector<int> video;
    bool patdone = false;

    for (int32_t s = 0; s + packetsize <= len; s += packetsize) {
        const uint8_t* p = data + s;
        if (p[0] != syncbyte)
            break;
        int pid = u13(p + pidhighbyte);
        auto it = pending.find(pid);
        if (it == pending.end())
            continue;
        // '01' payload only, '11' adaptation field and payload.
        uint8_t afc = p[afcbyte] & afcmask;
        if (afc != afcpayloadonly && afc != afcmask)
            continue;
        int start = afc == afcpayloadonly ? payloadonlystart : afpayloadstart + p[aflengthbyte];
        if (start >= packetsize)
            continue;
        section& sec = it->second;
        if (!sec.add(p + start, packetsize - start, (p[pidhighbyte] & pusimask) != 0))
            continue;

        size_t from, to;
        if (pid == patpid && !patdone) {
            patdone = true;
            if (sec.body(pattableid, from, to))
                for (size_t i = from; i + 4 <= to; i += 4) {
                    int program = (sec.bytes[i] << 8) | sec.bytes[i + 1];
                    int pmt = u13(&sec.bytes[i + 2]);
                    if (program != 0 && !pmts.count(pmt)) {
                        pmts[pmt] = false;
                        pending[pmt];
                    }
                }
        } else if (pid != patpid && !pmts[pid]) {
            pmts[pid] = true;
            if (sec.body(pmttableid, from, to)) {
                size_t i = from + 4 + static_cast<size_t>(u12(&sec.bytes[from + 2]));
                for (; i + 5 <= to; i += 5 + static_cast<size_t>(u12(&sec.bytes[i + 3]))) {
                    uint8_t type = sec.bytes[i];
                    if (type == mpeg1video || type == mpeg2video)
                        video.push_back(u13(&sec.bytes[i + 1]));
                }
            }
        }
        pending.erase(pid);
        if (patdone && std::all_of(pmts.begin(), pmts.end(), [](auto& m) { return m.second; }))
            break;
    }
    std::sort(video.begin(), video.end());
    video.erase(std::unique(video.begin(), video.end()), video.end());
    return video;
}
