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
// On standard error, between the usage lines and that line: an argument
// read as an option that is also a file's name, with the two spellings that
// make it a name; a PID operand that is no PID.
inline constexpr char optionisfile[] =
    "Error: \"%s\" is a file as well as an option; give -- before the names, or ./%s\n";
inline constexpr char notapid[] =
    "Error: \"%s\" is not a PID (hex 0x0 to 0x1FFF, a list such as 0x100,0x200, or auto)\n";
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
// The default mode, where the copy would begin: the file has other names,
// which a replacement would leave with the old bytes (the count, then "s"
// or "" after "link").
inline constexpr char hardlinks[] = "Error in %s: the file has %llu other hard link%s; -i patches it for every name\n";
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
// On standard error, one whole line: a folder below a pattern's own that
// its walk cannot list, and skips.
inline constexpr char unlistedfolder[] = "Error listing folder \"%s\": %s\n";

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
// A PAT read there, and not every PMT it names, whole and current, by the
// end of the first 16 MiB or of a shorter file: which video the programs
// without one hold is unknown. The program of the lowest number without
// one, and its PMT's PID.
inline constexpr char nopmt[] =
    "Error in %s: the PMT of program %d (PID 0x%x) is not in its first 16 MiB; give the PIDs to patch\n";

// The last line of --help. --version: the name and the version.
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
// With `auto`, after a file in which a video PID its tables list has no
// packet: the file, then the PID.
inline constexpr char listedabsent[] =
    "warning: the tables of %s list video PID %s, and no packet of it is in the file\n";
// -d, after a file's summary line (and a stream's), where damage was met:
// the file, how many damaged stretches ("es" or "" after "stretch"), their
// bytes, and where the first starts, in hex and decimal.
inline constexpr char damaged[] =
    "warning: %s: %lld damaged stretch%s (%lld bytes) copied as they were; the first at offset 0x%llx (%lld)\n";
// After the sync error, when the first packets sit 192 or 204 bytes apart.
inline constexpr char hintm2ts[] = "hint: %s has 192-byte packets (M2TS); only 188-byte packets are read\n";
inline constexpr char hint204[] = "hint: %s has 204-byte packets; only 188-byte packets are read\n";
// The reason, in place of "File exists", when NAME.out is another match.
inline constexpr char ownmatch[] = "File exists, and is one of this run's own matches";
// The stream run, before a byte is read: its input is its output.
inline constexpr char stdinstdout[] =
    "Error: standard input and standard output are the same file; write the patched stream to another file\n";
// A PID given for a file (or a stream) that is no transport stream: an MPEG
// video elementary stream (it begins with a sequence header) or an MPEG
// program stream (a pack header) has no PIDs, and `auto` patches every video
// stream in it. A usage error of that file: it is left as it is, and -k goes
// on.
inline constexpr char elementarypid[] =
    "Error in %s: an MPEG video elementary stream has no PIDs; give auto to patch it\n";
inline constexpr char programpid[] =
    "Error in %s: an MPEG program stream has no PIDs; give auto to patch it\n";

// On standard error, the last line of a run over more than one file, which
// neither a stop signal nor standard output's failure ended: the files its
// operands gave, then each count that is not 0, parted by ", ": fixed (-n:
// would be fixed), with nothing to fix, failed, and not started (the run
// ended at a failure before its last file).
inline constexpr char tallyfiles[] = "%llu files: ";
inline constexpr char tallyfixed[] = "%llu fixed";
inline constexpr char tallywouldfix[] = "%llu would be fixed";
inline constexpr char tallynothing[] = "%llu with nothing to fix";
inline constexpr char tallyfailed[] = "%llu failed";
inline constexpr char tallynotstarted[] = "%llu not started";

}  // namespace msg
