// The progress line on a console: file name, percent done, bytes done of the
// total and the rate, on standard error, redrawn at most ten times a second
// and erased before anything else is printed.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

class progressline {
public:
    explicit progressline(bool on) : on(on) {}
    ~progressline() { clear(); }

    // A new file of `total` bytes; draws the line at 0 %.
    void start(const std::string& name, int64_t total);

    // `done` bytes of the file are through.
    void update(int64_t done);

    // Erases the line, if one is showing.
    void clear();

private:
    using clock = std::chrono::steady_clock;
    void draw(int64_t done);

    bool on;
    std::string name;
    int64_t total = 0;
    clock::time_point begin, last;
    int shown = 0;  // width of the line on screen
};
