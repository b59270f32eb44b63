// The program tables of a transport stream (ISO/IEC 13818-1 2.4.4): which
// PIDs carry MPEG-1 or MPEG-2 video, read from the start of a stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

// One section of a PID put together from its packets' payloads.
struct psisection {
    std::vector<uint8_t> bytes;
    bool started = false;

    // Takes one packet's payload; true when the section is complete.
    bool add(const uint8_t* payload, int n, bool unitstart);

    // The section's body between its 8-byte header and its CRC; false when
    // it is not a section of `tableid`.
    bool body(uint8_t tableid, size_t& from, size_t& to) const;
};

// Reads the first PAT and the PMTs it points to from the packets of a stream,
// fed in order from its first packet, a piece at a time.
class tablereader {
public:
    tablereader();

    // Takes the next `len` bytes of the stream: whole packets; a part packet
    // at the end is not looked at. Returns true once the PAT and every PMT it
    // names are read, or a bad sync byte ended the reading: nothing after it
    // is needed. Feeding more after that changes nothing.
    bool feed(const uint8_t* data, int32_t len);

    bool done() const { return finished; }

    // The PIDs that the PMTs read list with stream_type 0x01 (ISO/IEC
    // 11172-2 video) or 0x02 (ISO/IEC 13818-2 video), ascending, each once.
    const std::vector<int>& videopids() const { return video; }

private:
    void readpat(const psisection& sec);
    void readpmt(const psisection& sec);

    std::map<int, psisection> pending;  // PID -> section being read
    std::map<int, bool> pmts;           // PMT PID -> read
    std::vector<int> video;
    bool patdone = false;
    bool finished = false;
};
