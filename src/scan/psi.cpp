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

#include "scan/packet.h"

namespace {

// Reassembles PAT and PMT sections from transport packets and collects the PIDs listed with MPEG-1
// or MPEG-2 video. `feed` steps packet by packet and hands each payload whose PID is in `pending`
// to that PID's `psisection`. When a section is complete, a PAT section adds each program's PMT
// PID to `pmts` and `pending`, and a PMT section adds its video PIDs to `video`. The constructor
// puts only PID 0 in `pending`, so PMTs are looked for only after the PAT is read. A PID leaves
// `pending` once its section is read, and reading is finished when the PAT and every PMT it named
// are read.
constexpr int patpid = 0x0000;
constexpr uint8_t pattableid = 0x00;
constexpr uint8_t pmttableid = 0x02;
constexpr uint8_t mpeg1video = 0x01;
constexpr uint8_t mpeg2video = 0x02;
constexpr int crclength = 4;
constexpr size_t sectionheader = 8;    // table_id up to last_section_number
constexpr size_t patentry = 4;         // program_number, program_map_PID
constexpr size_t pmtstreamentry = 5;   // stream_type up to ES_info_length

int u13(const uint8_t* p)
{
    return ((p[0] & 0x1F) << 8) | p[1];
}

int u12(const uint8_t* p)
{
    return ((p[0] & 0x0F) << 8) | p[1];
}

}  // namespace

bool psisection::add(const uint8_t* payload, int n, bool unitstart)
{
    if (unitstart) {
        // At a unit start, pointer_field gives how many bytes come before the new section. Those
        // bytes are dropped, and any section held so far is replaced.
        int pointer = payload[0];
        if (1 + pointer >= n)
            return false;
        bytes.assign(payload + 1 + pointer, payload + n);
        started = true;
    } else if (started) {
        bytes.insert(bytes.end(), payload, payload + n);
    }
    // A section is complete once it holds 3 + section_length bytes; for example, a section_length
    // of 13 needs 16. Bytes past that, such as stuffing, stay in `bytes` but are never read.
    return started && bytes.size() >= 3 && bytes.size() >= 3 + static_cast<size_t>(u12(&bytes[1]));
}

bool psisection::body(uint8_t tableid, size_t& from, size_t& to) const
{
    size_t end = 3 + static_cast<size_t>(u12(&bytes[1]));
    // A section too short for the 8-byte header and the CRC has no body to read.
    if (bytes[0] != tableid || end < sectionheader + crclength)
        return false;
    from = sectionheader;
    to = end - crclength;
    return true;
}

tablereader::tablereader()
{
    pending[patpid];
}

void tablereader::readpat(const psisection& sec)
{
    // `patdone` is set before the section is checked, so a PAT that fails the check still ends the
    // wait for the PAT.
    patdone = true;
    size_t from, to;
    if (!sec.body(pattableid, from, to))
        return;
    for (size_t i = from; i + patentry <= to; i += patentry) {
        int program = (sec.bytes[i] << 8) | sec.bytes[i + 1];
        int pmt = u13(&sec.bytes[i + 2]);
        // Program 0 names the network PID, not a PMT.
        if (program != 0 && !pmts.count(pmt)) {
            pmts[pmt] = false;
            pending[pmt];
        }
    }
}

void tablereader::readpmt(const psisection& sec)
{
    size_t from, to;
    if (!sec.body(pmttableid, from, to))
        return;
    // Skips PCR_PID and program_info_length (4 bytes) and then the program descriptors. For
    // example, a program_info_length of 6 puts the first stream entry at 8 + 4 + 6 = 18.
    size_t i = from + 4 + static_cast<size_t>(u12(&sec.bytes[from + 2]));
    for (; i + pmtstreamentry <= to; i += pmtstreamentry + static_cast<size_t>(u12(&sec.bytes[i + 3]))) {
        uint8_t type = sec.bytes[i];
        if (type != mpeg1video && type != mpeg2video)
            continue;
        int pid = u13(&sec.bytes[i + 1]);
        // The sorted insert keeps `video` ascending and lists each PID once.
        auto at = std::lower_bound(video.begin(), video.end(), pid);
        if (at == video.end() || *at != pid)
            video.insert(at, pid);
    }
}

bool tablereader::feed(const uint8_t* data, int32_t len)
{
    // A cut-short packet at the end of `len` is not read.
    for (int32_t s = 0; !finished && s + packetsize <= len; s += packetsize) {
        const uint8_t* p = data + s;
        if (p[0] != syncbyte) {
            finished = true;
            break;
        }
        int pid = packetpid(p, packetsize);
        auto it = pending.find(pid);
        if (it == pending.end())
            continue;
        // A payload is there with '01' (payload only) and '11' (adaptation
        // field and payload), not with '10' nor the reserved '00'.
        if ((p[afcbyte] & afcpayloadonly) == 0)
            continue;
        position start = payloadstart(p, packetsize);
        if (start == nopayload)
            continue;
        psisection& sec = it->second;
        if (!sec.add(p + start, packetsize - start, unitstart(p)))
            continue;

        if (pid == patpid && !patdone)
            readpat(sec);
        else if (pid != patpid && !pmts[pid]) {
            pmts[pid] = true;
            readpmt(sec);
        }
        // Erasing the entry means later packets of this PID are ignored.
        pending.erase(it);
        finished = patdone && std::all_of(pmts.begin(), pmts.end(), [](auto& m) { return m.second; });
    }
    return finished;
}
