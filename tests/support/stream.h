// Running the built tsheight as a filter: standard input a pipe that the
// test writes as a live source would (in writes of chosen sizes, with
// pauses), standard output and standard error pipes read together; a
// signal sent, or standard output's reader gone, at a chosen point.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "packets.h"
#include "tool.h"

// The room of the pipes at the tool's standard input and output: asked for
// before it starts (0: a new pipe's), and what they held once it ended.
struct piperooms {
    int input = 0;
    int output = 0;
    int inputafter = 0;
    int outputafter = 0;
};

struct feedplan {
    bytes input;
    // Sizes of the writes, taken in turn and again from the first; none:
    // each write as large as the pipe takes.
    std::vector<size_t> writes;
    int pausemicros = 0;  // after each write
    // Standard input stays open after the input, as a live source that
    // sends nothing for a while.
    bool keepopen = false;
    // Sent once the whole input is written, the tool catches it (its
    // /proc/PID/status says so) and `signalafter` bytes of output are
    // read; 0: none.
    int signal = 0;
    size_t signalafter = 0;
    // Standard output is not read until the input is written, its end
    // closed and the signal sent: the tool, its output pipe full, is held in
    // a write, with the rest of the input and its end waiting for it.
    bool holdoutput = false;
    // Standard output's reader closes it once it has read this many bytes,
    // as a player that quits; 0: never.
    size_t quitafter = 0;
    // Where not null: the pipes' room set and read back.
    piperooms* rooms = nullptr;
    // The writes stop once `pauseat` bytes of the input are written (0: no
    // pause), and go on once `resumeafter` bytes of output are read: the
    // tool has read up to there and waits for more. With `signalatpause`,
    // `signal` is sent then instead of after the input, and the writes go
    // on once the tool has taken it (it is pending no more).
    size_t pauseat = 0;
    size_t resumeafter = 0;
    bool signalatpause = false;
    // Signals the tool starts with ignored, as nohup starts a command with
    // SIGHUP ignored.
    std::vector<int> ignored;
    // Seconds after which SIGALRM ends the tool (alarm(2) lasts across
    // exec), so that one that waits forever fails; 0: none.
    unsigned deadline = 0;
};

// Runs the tool with exactly `argv` (argv[0] included) in `cwd`, fed so;
// returns what it wrote and its status. In a build for another
// architecture, under its emulator.
toolresult runfilter(const std::vector<std::string>& argv, const std::string& cwd,
                     const feedplan& plan);
