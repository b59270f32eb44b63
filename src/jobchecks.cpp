// The checks a job makes before it writes, which the copy makes and a
// survey foretells: where the input's name leads, whether it may be
// written, its other names and its other writers.
#include "job.h"

using platform::error;

// The file the input's name leads to through symbolic links, into
// `j.target`: it must still be the file open. Returns the outcome.
outcome findtarget(job& j)
{
    if (error e = j.io.linktarget(j.input.name(), j.target))
        return j.errorstatus(e, msg::openread, j.input.c_name());
    if (j.target != j.input.name()) {
        platform::filestamp there;
        if (error e = j.io.stampname(j.target, there))
            return j.errorstatus(e, msg::openread, j.input.c_name());
        if (!there.samefile(j.opened))
            return j.messagestatus(msg::busy);  // the link leads elsewhere now
    }
    return {};
}

// Before a copy that is to replace the input: the file its name leads to
// through symbolic links is the one replaced, so that a link stays a link
// and its target is patched, as -i patches it; it must still be the file
// open, and its user must be allowed to write it, by the same open as -i's,
// with its refusal and reason: a read-only mode protects a recording from
// both modes (root may write any file on POSIX, as its -i does). Returns the
// outcome.
outcome checkreplaced(job& j)
{
    if (outcome status = findtarget(j))
        return status;
    ownedfile writable(j.io, j.target);
    if (error e = j.io.openinplace(j.target, writable.f))
        return j.errorstatus(e, msg::openwrite, j.input.c_name());
    if (error e = writable.close())
        return j.errorstatus(e, msg::openwrite, j.input.c_name());
    return {};
}

// Before the copy that is to replace the input begins, and again before
// the replacement: no other program may have the input open for writing.
// A recorder that pauses between its bursts keeps the file open: its later
// bytes would go into the old file, which no name reaches once replaced,
// and a pause shows in no stamp. None of this run's own descriptors of the
// input writes at either moment (checkreplaced closed its own; the copy is
// another file). Where the system cannot tell, the stamps are what is left
// (see unchanged). Returns the outcome.
outcome checkwriters(job& j)
{
    bool writing = false;
    if (error e = j.io.otherwriters(j.lock.f, j.target, writing))
        return j.errorstatus(e, msg::openread, j.input.c_name());
    if (writing)
        return j.messagestatus(msg::writers);
    return {};
}



// A file with other hard links, by its names as its open found them, is not
// replaced: its other names would keep the old bytes. Returns the
// outcome.
outcome checklinks(job& j)
{
    if (j.opened.links <= 1)
        return {};
    unsigned long long others = j.opened.links - 1;
    say(j.bar, msg::hardlinks, j.input.c_name(), others, others == 1 ? "" : "s");
    return outcome::failure();
}
