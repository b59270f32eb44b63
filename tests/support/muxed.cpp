/*
 * Makes MPEG transport streams for tests by running ffmpeg and GStreamer in a temporary folder,
 * each made once by a function-local static and kept for the whole test program, and turns
 * ffprobe's flat output into a map of video streams. made finds every program on PATH, makes the
 * folder, lets a lambda run the programs and name its output, reads that file and removes the
 * folder; step runs one program and records why it failed. A missing program sets missing, for a
 * skip; any other failure sets only why.
 */
#include "muxed.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "mounts.h"
#include "tool.h"

namespace {

// Options every stream is coded with: bit-exact, one thread, no scene-change
// frames, so that a build of ffmpeg makes the same bytes each time.
const std::vector<std::string> quiet = {"-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                                        "-fflags", "+bitexact"};
// -g 2 with -bf 0 makes each group of pictures two frames with no B-frames.
const std::vector<std::string> mpeg2 = {"-c:v", "mpeg2video", "-threads:v", "1", "-g", "2",
                                        "-bf", "0", "-b:v", "2M", "-sc_threshold", "1000000000",
                                        "-flags:v", "+bitexact"};

std::string lavfi(const std::string& source, const std::string& size)
{
    // Each source runs 0.24 s at 25 frames a second: 6 frames.
    return source + "=size=" + size + ":rate=25:duration=0.24";
}

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const std::vector<std::string>& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Makes a stream in a fresh folder: `make` runs the programs there (each
// with its full path, from `programs`) and names the file it made; the
// folder is removed after.
muxedstream made(const std::vector<std::string>& programs, std::vector<int> videopids,
                 const std::function<std::string(const std::vector<std::string>& paths,
                                                 const std::string& folder, muxedstream& m)>& make)
{
    // videopids is set before anything can fail, so it is there even when the stream could not be
    // made.
    muxedstream m;
    m.videopids = std::move(videopids);
    std::vector<std::string> paths;
    for (const std::string& p : programs) {
        paths.push_back(findprogram(p));
        if (paths.back().empty()) {
            m.missing = true;
            // A name starting "gst-" points to the GStreamer tools package, any other to ffmpeg's.
            m.why = p + " is not on PATH (Debian: apt-get install "
                    + (p.rfind("gst-", 0) == 0 ? "gstreamer1.0-tools" : "ffmpeg") + ")";
            return m;
        }
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/tsheight-mux-XXXXXX";
    if (!mkdtemp(base.data())) {
        m.why = base + ": " + std::strerror(errno);
        return m;
    }
    // make reports failures through m.why and m.missing; the file is read only when why is still
    // empty.
    std::string file = make(paths, base, m);
    if (m.why.empty()) {
        std::optional<bytes> b = readfile(base + "/" + file);
        // An empty file counts as not made, as an unreadable one does.
        if (b && !b->empty())
            m.data = *b;
        else
            m.why = file + " was not made";
    }
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
    return m;
}

// Runs one program of the making; false, with what it said, when it fails.
bool step(const std::vector<std::string>& argv, const std::string& folder, muxedstream& m)
{
    toolresult r = runprogram(argv[0], argv, folder);
    // Any text on standard error fails the step even with status 0.
    if (r.status == 0 && r.err.empty())
        return true;
    m.why = argv[0] + " ended with status " + std::to_string(r.status) + ": " + r.err;
    return false;
}

}  // namespace

const muxedstream& ffmpegprograms()
{
    static const muxedstream m = made(
        {"ffmpeg"}, {0x200, 0x201, 0x202, 0x208},
        [](const std::vector<std::string>& paths, const std::string& folder, muxedstream& s) {
            std::vector<std::string> argv = joined({{paths[0]}, quiet});
            const char* sources[] = {"testsrc2", "testsrc", "smptebars", "rgbtestsrc"};
            for (const char* source : sources)
                argv.insert(argv.end(), {"-f", "lavfi", "-i", lavfi(source, "1920x1088")});
            // Input i goes to program i + 1 on PID pids[i], and -program st=N puts output stream N
            // in it: i = 3 gives "-map 3:v -program program_num=4:st=3 -streamid 3:0x208".
            const char* pids[] = {"0x200", "0x201", "0x202", "0x208"};
            for (int i = 0; i < 4; i++) {
                const std::string n = std::to_string(i);
                argv.insert(argv.end(), {"-map", n + ":v", "-program",
                                         "program_num=" + std::to_string(i + 1) + ":st=" + n,
                                         "-streamid", n + ":" + pids[i]});
            }
            // The codec options come after every input and map so they apply to the output;
            // -map_metadata -1 leaves out the inputs' metadata.
            argv = joined({argv, mpeg2, {"-map_metadata", "-1", "-f", "mpegts", "four.ts"}});
            // The result is not checked here: a failure leaves s.why set, and made then does not
            // read four.ts.
            step(argv, folder, s);
            return std::string("four.ts");
        });
    return m;
}

const muxedstream& gstreamerprograms()
{
    static const muxedstream m = made(
        {"ffmpeg", "gst-launch-1.0", "gst-inspect-1.0"}, {0x1e0, 0x2e0},
        [](const std::vector<std::string>& paths, const std::string& folder, muxedstream& s) {
            // The elements come in plugin packages of their own.
            for (const char* element : {"mpegtsmux", "mpegvideoparse"}) {
                // gst-inspect-1.0 --exists ends with a nonzero status when the element is not
                // installed, which counts as missing, for a skip.
                if (runprogram(paths[2], {paths[2], "--exists", element}, folder).status != 0) {
                    s.missing = true;
                    s.why = std::string("GStreamer has no ") + element
                            + " (Debian: apt-get install gstreamer1.0-plugins-base gstreamer1.0-plugins-bad)";
                    return std::string();
                }
            }
            const char* sources[] = {"testsrc2", "smptebars"};
            const char* names[] = {"v0.m2v", "v1.m2v"};
            // Each elementary stream is coded on its own with the same MPEG-2 options, and a
            // failure stops before the mux.
            for (int i = 0; i < 2; i++) {
                if (!step(joined({{paths[0]}, quiet, {"-f", "lavfi", "-i", lavfi(sources[i], "1920x1088")},
                                  mpeg2, {"-f", "mpeg2video", names[i]}}),
                          folder, s))
                    return std::string();
            }
            // mpegtsmux takes a sink pad's number as its PID: 480 is 0x1e0,
            // 736 is 0x2e0; prog-map gives each pad its program.
            step({paths[1], "-q", "mpegtsmux", "name=m", "prog-map=program_map,sink_480=1,sink_736=2", "!",
                  "filesink", "location=two.ts", "filesrc", "location=v0.m2v", "!", "mpegvideoparse", "!",
                  "m.sink_480", "filesrc", "location=v1.m2v", "!", "mpegvideoparse", "!", "m.sink_736"},
                 folder, s);
            return std::string("two.ts");
        });
    return m;
}

const muxedstream& h264stream()
{
    static const muxedstream m = made(
        {"ffmpeg"}, {},
        [](const std::vector<std::string>& paths, const std::string& folder, muxedstream& s) {
            step(joined({{paths[0]}, quiet,
                         {"-f", "lavfi", "-i", lavfi("testsrc2", "320x240"), "-c:v", "libx264", "-threads",
                          "1", "-preset", "ultrafast", "-flags:v", "+bitexact", "-map_metadata", "-1", "-f",
                          "mpegts", "h264.ts"}}),
                 folder, s);
            return std::string("h264.ts");
        });
    return m;
}

probed probevideo(const std::string& ffprobe, const std::string& file)
{
    toolresult r = runprogram(ffprobe,
                              {ffprobe, "-v", "error", "-select_streams", "v", "-show_entries",
                               "stream=id,codec_name,height", "-of", "flat", file},
                              ".");
    probed p;
    p.status = r.status;
    p.err = r.err;
    // streams.stream.INDEX.KEY=VALUE; the programs' copies of the streams
    // (programs.program.N.streams...) left out.
    std::map<std::string, std::map<std::string, std::string>> byindex;
    size_t from = 0;
    const std::string prefix = "streams.stream.";
    while (from < r.out.size()) {
        size_t end = r.out.find('\n', from);
        if (end == std::string::npos)
            end = r.out.size();
        std::string line = r.out.substr(from, end - from);
        from = end + 1;
        size_t dot = line.find('.', prefix.size());
        size_t eq = line.find('=');
        // Only lines starting "streams.stream." with a dot after the index and "=" after that dot
        // are kept: "streams.stream.0.height=1088" gives index "0", key "height", value "1088".
        if (line.rfind(prefix, 0) != 0 || dot == std::string::npos || eq == std::string::npos || eq < dot)
            continue;
        std::string value = line.substr(eq + 1);
        // A value in double quotes, as flat writes strings, loses them: "\"0x200\"" becomes 0x200.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        byindex[line.substr(prefix.size(), dot - prefix.size())][line.substr(dot + 1, eq - dot - 1)] = value;
    }
    // Streams are keyed by their id: index 0 with id 0x200, codec mpeg2video and height 1088 gives
    // video["0x200"] = "mpeg2video 1088"; a key not given reads as empty through operator[].
    for (auto& [index, info] : byindex)
        p.video[info["id"]] = info["codec_name"] + " " + info["height"];
    return p;
}
