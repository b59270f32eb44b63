// Every text the tool prints, as printf formats. Most have no line feed of
// their own: after a failed call the system's error text follows at once on
// standard error.
#pragma once

namespace msg {

inline constexpr char usage[] =
    "Usage: %s [-s] <input file/pattern> <0xPID>\n"
    "  -s: save input files instead of overwriting them\n";
// On standard error, after the usage lines, which name only -s.
inline constexpr char tryhelp[] = "Try '%s --help' for -i, auto, - and the other options.\n";
inline constexpr char allocating[] = "Error allocating memory";
inline constexpr char nomatch[] = "No files match \"%s\"\n";
// The reason after it where the operand is a folder: the system's text,
// and the pattern that takes the files in it and below.
inline constexpr char folderoperand[] = "%s; for the files in it and below, give \"%s\"";
inline constexpr char openread[] = "Error opening file \"%s\" for reading";
inline constexpr char openwrite[] = "Error opening file \"%s\" for writing";
inline constexpr char reading[] = "Error reading from file \"%s\"";
inline constexpr char writing[] = "Error writing to file \"%s\"";
inline constexpr char sync[] = "Error in %s: missing, bad, or mis-aligned sync\n";
inline constexpr char changed[] = "Error in %s: the file changed while it was read\n";
inline constexpr char busy[] = "Error in %s: another run is processing the file\n";
// The default mode: a writer (a recorder still recording) has the input
// open; a replacement would take its later bytes from every name.
inline constexpr char writers[] =
    "Error in %s: another program has the file open for writing; run it again once that program "
    "has closed it\n";
inline constexpr char summary[] = "%s: fixed %lld sequence headers in %lld packets\n";
// -n: the summary line of a survey, which writes nothing.
inline constexpr char survey[] = "%s: would fix %lld sequence headers in %lld packets\n";
inline constexpr char renaming[] = "Error renaming file %s";
// The copy that is to replace an input cannot take the input's owner and
// group: the input is kept, the copy removed.
inline constexpr char owner[] = "Error giving file \"%s\" the owner and group of \"%s\"";
inline constexpr char nextfile[] = "Error reading next file";
inline constexpr char closesearch[] = "Couldn't close search handle.";

// On standard error: standard output could not be written; a closed
// standard stream could not be put on the null device.
inline constexpr char standardoutput[] = "Error writing to standard output: %s\n";
inline constexpr char standardstreams[] = "Error opening the null device for a closed standard stream: %s\n";

// Standard input to standard output ("-"): standard output is a terminal,
// or the signals that end the run early could not be caught.
inline constexpr char stdoutconsole[] =
    "Error: standard output is a terminal; redirect the patched stream to a file or a pipe\n";
inline constexpr char catchingstops[] = "Error catching the signals that end a stream: %s\n";

// A run ended by a stop signal (SIGINT, SIGTERM, SIGHUP; Ctrl+C), on
// standard error: the file in hand left as it was, its copy of this run
// removed; patched in place in part; the copy that could not be removed;
// a stop once the last file was complete; a stream stopped before its
// tables gave its PID. Then: a terminal as standard input; the signals
// that end a file run could not be caught.
inline constexpr char interrupted[] = "Error in %s: the run was interrupted; the file is left as it was\n";
inline constexpr char interruptedinplace[] =
    "Error in %s: the run was interrupted; the headers patched so far stay, and the same command "
    "completes the file\n";
inline constexpr char interruptedcopy[] =
    "Error in %s: the run was interrupted; its unfinished copy %s could not be removed: %s\n";
inline constexpr char interruptedatend[] = "Error: the run was interrupted at its end, with every file complete\n";
inline constexpr char interruptedtables[] =
    "Error in %s: the run was interrupted before its program tables were read\n";
inline constexpr char stdinconsole[] =
    "Error: standard input is a terminal; give the stream to patch from a file or a pipe\n";
inline constexpr char catchingrunstops[] = "Error catching the signals that end a run: %s\n";

// The PID `auto`, when a file's program tables give no video PID. Its tables
// list no MPEG-1/2 video, or it is empty: nothing to patch, no failure, the
// file left as it is (a stream's on standard error). No PAT at all in its
// first 16 MiB: only its user knows its PID.
inline constexpr char nothingtopatch[] = "%s: holds no MPEG-2 video; left as it is\n";
inline constexpr char notables[] =
    "Error in %s: no program association table (PAT) in its first 16 MiB; give the PID to patch\n";

// --help: after the usage lines. --version: the name and the version.
inline constexpr char help[] =
    "  without -s or -i: each input is replaced by its patched copy\n"
    "  -i: patch input files in place instead of writing copies\n"
    "  -k: go on past a file that fails; the status is then 1 at the end\n"
    "  -n: read and scan each file, say what a run would fix, write nothing\n"
    "  auto: as <0xPID>, take each file's video PID from its program tables\n"
    "  0x100,0x200: several PIDs in one pass; auto takes every video PID\n"
    "  pattern: * and ? in any component, ** for any number of folders ('rec/**/*.ts')\n";
#ifdef _WIN32
// Windows has no man: the manual page comes as text beside the program.
inline constexpr char manual[] = "See the manual in tsheight.txt, beside tsheight.exe.\n";
#else
inline constexpr char manual[] = "See the manual page tsheight(1).\n";
#endif
inline constexpr char version[] = "tsheight %s\n";

// On standard error. After a file in which the PID given has no packet, or
// whose program tables list it as no video (a PMT's PID too): the PID, then
// the PIDs those tables list as video, or that they list none; a PID as
// "0x100 (256)".
inline constexpr char pidabsent[] = "warning: PID %s is not in %s; %s\n";
inline constexpr char pidnotvideo[] = "warning: PID %s in %s is not video; %s\n";
inline constexpr char videopids[] = "the file's video PIDs: %s";
inline constexpr char novideopids[] = "the file's tables list no MPEG-2 video PID";
// After the sync error, when the first packets sit 192 or 204 bytes apart.
inline constexpr char hintm2ts[] = "hint: %s has 192-byte packets (M2TS); only 188-byte packets are read\n";
inline constexpr char hint204[] = "hint: %s has 204-byte packets; only 188-byte packets are read\n";
// The reason, in place of "File exists", when NAME.out is another match.
inline constexpr char ownmatch[] = "File exists, and is one of this run's own matches";
// The stream run, before a byte is read: its input is its output.
inline constexpr char stdinstdout[] =
    "Error: standard input and standard output are the same file; write the patched stream to another file\n";

}  // namespace msg
