// A file's video PID from its program tables: taken for the PID `auto`, and
// shown as a hint after a file in which the PID given was not found, or is
// listed as another kind of stream.
#pragma once

#include <string>
#include <vector>

#include "fileio.h"
#include "scan/scan.h"
#include "settings.h"

// Returns the PIDs as "0x100, 0x200".
std::string pidlist(const std::vector<int>& pids);

// For the PID `auto`: the one video PID that the tables at the start of
// `input` list becomes the scan's PID, and the input is back at its first
// byte; returns 0. None or several, a bad sync byte, or a failed read:
// prints the failure and returns the exit status, before any output exists.
// Reads into `buffer`, `s.piecebytes` at a time, and sets the PID of `scan`.
int takepid(platform::file& input, const std::string& inputfilename, const runsettings& s,
            fileio& io, scancontext& scan, uint8_t* buffer);

// After a file in which the PID was not found (`pidfound` false), or whose
// program tables list `pid` as a stream that is not video: the PIDs that
// its tables list as MPEG-2 video, on standard error. Opens the file once
// more by its name and reads into `buffer`; says nothing when that or a
// read fails, or the file has the PID and its tables do not list it so.
void hintpids(const std::string& inputfilename, const runsettings& s, fileio& io,
              uint8_t* buffer, int pid, bool pidfound);
