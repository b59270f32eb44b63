// Standard input and output as the two ends of a filter: the patched stream
// read from one and written to the other, and the signals that end such a
// run early. One implementation per system.
#pragma once

#include <cstdint>
#ifndef _WIN32
#include <csignal>
#endif

#include "platform/platform.h"

namespace platform {

// Standard input and standard output as files of the run; written with
// `writeall`, read with `readstream`.
file standardinput();
file standardoutput();

// True when standard output is a terminal (a console on Windows), which a
// binary stream would only garble.
bool stdoutisconsole();

// True when standard input is a terminal (a console on Windows): what a
// person types there is no stream to patch.
bool stdinisconsole();

// True when standard input and standard output are one regular file
// (`<s.ts >>s.ts`, `<s.ts 1<>s.ts`): the run would read what it writes.
bool stdinisstdout();

// What a read of the stream waits with, as `preparestream` leaves it.
struct streamwait {
#ifndef _WIN32
    sigset_t letin;  // the run's signal mask without the stop signals
#endif
};

// Prepares the standard streams for a stream run: bytes passed as they are
// (binary mode on Windows), and the stop signals caught (`catchstops`), so
// that the run ends after the piece in hand; on POSIX they are held blocked
// except while a read waits. `w` receives what each read waits with.
error preparestream(streamwait& w);

// Asks that standard input and standard output, where they are pipes
// holding fewer than `bytes`, hold that many: a read and a write then move
// as much as the run's buffer takes, not the 64 KiB of a pipe by default.
// A hint: where the system has no such call or refuses, nothing changes.
void widenpipes(int32_t bytes);

// One read of at most `n` bytes from `f`, waiting with `w` until bytes are
// there; `got` is 0 at the end of the input. `stopped` is the number of the
// first stop signal that came, 0 while none did; once it is set, no more is
// read (`got` is 0). A stop that came before the end of the input is seen
// at the end too.
error readstream(file& f, const streamwait& w, uint8_t* buf, int32_t n, int32_t& got, int& stopped);

}  // namespace platform
