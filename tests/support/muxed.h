// Streams that real encoders and muxers make for a test, in a folder of
// their own: ffmpeg's MPEG-2 and H.264 encoders, ffmpeg's MPEG-TS muxer with
// several programs, GStreamer's mpegtsmux with two. Each is made once per
// test program and kept; ffprobe's view of a file's streams.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "packets.h"

struct muxedstream {
    bytes data;
    std::vector<int> videopids;  // its MPEG-2 video PIDs, ascending
    // Where it could not be made: a program missing (`missing`, for a skip)
    // or one that failed (for a test failure), and what it said.
    bool missing = false;
    std::string why;
};

// Four programs, each of one MPEG-2 video stream of 1920x1088 (a sequence
// header before every two frames), on PIDs 0x200, 0x201, 0x202 and 0x208;
// ffmpeg's -program.
const muxedstream& ffmpegprograms();

// Two programs (1 and 2) of one MPEG-2 video each, 1920x1088, on PIDs 0x1e0
// and 0x2e0: elementary streams coded by ffmpeg, parsed by mpegvideoparse
// and muxed by GStreamer's mpegtsmux.
const muxedstream& gstreamerprograms();

// One H.264 video stream, 320x240, on PID 0x100: no MPEG-2 video to patch.
const muxedstream& h264stream();

// ffprobe's codec and height of every video stream of `file`, by its PID
// as ffprobe writes it ("0x200"), as "mpeg2video 1088"; with `status` and
// `err` what ffprobe ended with and said.
struct probed {
    std::map<std::string, std::string> video;
    int status = -1;
    std::string err;
};
probed probevideo(const std::string& ffprobe, const std::string& file);
