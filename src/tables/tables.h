// The program tables of a transport stream (ISO/IEC 13818-1 2.4.4): which
// PIDs carry MPEG-1 or MPEG-2 video, read from the start of a stream as a
// demultiplexer reads them.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "scan/layout.h"
#include "scan/resync.h"
#include "tables/section.h"

// Reads the PAT, every section of it, and then the PMT of each program it
// names (program_number 0 names the network PID, not a PMT), from the
// packets of a stream fed in order from its first packet, a piece at a time.
// Only sections whose CRC_32 checks (Annex A) and that are current
// (current_next_indicator 1) count.
class tablereader : private sectionsink {
public:
    tablereader();

    // The stream's packets are each 188 bytes after `n` - 188 bytes of their
    // own (192: M2TS's 4-byte header), from the first byte fed on; 188
    // unless said.
    void packets(int32_t n) { step = n; }
    int32_t packetbytes() const { return step; }

    // Takes the next `len` bytes of the stream: whole packets, and at the end
    // of the stream a packet cut short, of which only the sync byte is
    // tested. Returns true once the PAT and every PMT it names are read, or
    // a bad sync byte ended the reading: nothing after it is needed. Feeding
    // more after that changes nothing.
    bool feed(const uint8_t* data, int32_t len);

    bool done() const { return finished; }

    // -d: a packet whose sync byte is not 0x47 does not end the reading.
    // The bytes from its step on are passed over up to where the packets
    // are whole again (the pass's rule, scan/resync.h), every section in
    // progress dropped, and read on from there; the bytes may then come in
    // any lengths. Said before the first byte is fed.
    void readpastdamage() { tolerant = true; }

    // A packet's sync byte was not 0x47: the stream is no stream of packets
    // of the size read from its first byte.
    bool syncerror() const { return badsync; }

    // The PAT was read whole.
    bool patread() const { return patdone; }

    // The PIDs that the PMTs read list with stream_type 0x01 (ISO/IEC
    // 11172-2 video) or 0x02 (ISO/IEC 13818-2 video), ascending, each once.
    const std::vector<int32_t>& videopids() const { return video; }

    // The PIDs that they list with any other stream_type, ascending, each
    // once; a PID may be listed as video too.
    const std::vector<int32_t>& otherpids() const { return other; }

    // True when the tables read name `pid` as no video: the PMTs list it,
    // and never as video, or the PAT names it as a PMT's PID.
    bool listedother(int32_t pid) const;

    // A program that the PAT names whose PMT was not read: its
    // program_number, and the PID the PAT puts its PMT on.
    struct missingpmt {
        int program;
        int32_t pid;
        bool operator==(const missingpmt&) const = default;
    };
    // Once the PAT is read, the programs it names whose PMT was not read
    // (yet) whole and current, by program_number, ascending (then by PID);
    // empty before the PAT, and once every PMT is read. The network PID is
    // no program and has no PMT.
    std::vector<missingpmt> missingpmts() const;

private:
    void section(int32_t pid, const uint8_t* s, int32_t n) override;
    void readpat(const uint8_t* s, int32_t n);
    void readpmt(int32_t pid, const uint8_t* s, int32_t n);
    // The whole packet of the step at `p`: false where its sync byte is bad.
    bool packet(const uint8_t* p);
    // -d's reading, of bytes in any lengths (see readpastdamage).
    void feedpast(const uint8_t* data, int32_t len);
    // The bytes of a damaged stretch, up to where the packets are whole
    // again; returns how many it took.
    int32_t passdamage(const uint8_t* data, int32_t len);
    // A damaged stretch starts: every section in progress is dropped.
    void dropsections();

    // A program that a PAT section names: program_number 0 with the
    // network_PID, any other with its program_map_PID.
    struct patprogram {
        int number;
        int32_t pid;
    };
    // The PAT's sections of one version, as they come (2.4.4.3).
    struct patstate {
        int id = -1;                     // transport_stream_id; -1: none yet
        int version = -1;
        int last = 0;                    // last_section_number
        std::vector<bool> have;          // by section_number
        std::vector<std::vector<patprogram>> programs;  // by section_number
    };
    // A program the PAT names: its PMT, on `pid`, read or not yet.
    struct pmtwait {
        int32_t pid;
        int program;
        bool read;
    };

    std::map<int32_t, sectionreader> readers; // PID -> its sections: the PAT's, then the PMTs'
    patstate pat;
    bool patdone = false;
    std::vector<pmtwait> pmts;
    std::vector<int32_t> video;
    std::vector<int32_t> other;              // listed with another stream_type
    bool badsync = false;
    bool finished = false;
    int32_t step = packetsize;  // from one packet's start to the next's

    // -d: the reading goes on past damage. `offset`: the bytes fed so far;
    // the part of a packet the last feed ended with; while `lost`, in a
    // damaged stretch, its search and its last bytes, which hold the
    // packets after the offset where they are whole again.
    bool tolerant = false;
    bool lost = false;
    int64_t offset = 0;
    uint8_t part[maxpacketbytes];
    int32_t partn = 0;
    resyncsearch resync;
    uint8_t recent[resyncwindow + 1];
    int32_t recentn = 0;
};
