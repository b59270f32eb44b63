#!/usr/bin/env bash
# Mutation run: small real bugs put into the tool one at a time, each built
# and tested against the fast suite (unit_tests and e2e_tests). A mutant the
# suite does not fail SURVIVED: a behaviour no test pins. Not run by CI: it
# rebuilds once per mutant.
#
#   scripts/mutants.sh [--check] [--fuse] [--tests REV] [--only N[,N]...] [--scratch DIR]
#
#   --check     only find each mutant's snippets in the tree; build nothing
#   --fuse      also the FUSE and root suites (e2e_fault_tests,
#               e2e_inplace_tests, e2e_real_tests), for the mutants the fast
#               suite lets through
#   --tests REV the tests as they were at git revision REV (what an older
#               suite catches of the same mutants); the tool is the tree's
#   --only      just these mutants
#   --scratch   where the copy of the tree is built (default
#               ${TMPDIR:-/tmp}/tsheight-mutants); the tree itself is never
#               changed
#
# A mutant finds its code by a snippet searched across src/, not by a file
# and a line, so that it follows the code when it moves: a context that
# occurs exactly once in src/ (or none), then the first occurrence of the
# target after it, which the replacement takes the place of. When a
# refactor has renamed the code, the line says "snippet not found" and the
# mutant is counted apart; update its snippets.
#
# One line per mutant, then the totals; the exit status is 0 when every
# mutant was caught.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
scratch=${TMPDIR:-/tmp}/tsheight-mutants
jobs=${JOBS:-2}
fuse=false
check=false
testsrev=
only=

while [ $# -gt 0 ]; do
    case $1 in
    --check) check=true ;;
    --fuse) fuse=true ;;
    --tests) testsrev=$2; shift ;;
    --only) only=,$2,; shift ;;
    --scratch) scratch=$2; shift ;;
    *) echo "usage: $0 [--check] [--fuse] [--tests REV] [--only N[,N]...] [--scratch DIR]" >&2; exit 2 ;;
    esac
    shift
done

# description | context ('' for none) | target | replacement
mutants=()
mutant() { mutants+=("$1"$'\x1f'"$2"$'\x1f'"$3"$'\x1f'"$4"); }

# The driver: one file's job.
mutant "-i: no check between the scan and the writes" \
    'patchrecorder recorder(' 'if (!j.unchanged(r.length))' 'if (false)'
mutant "replace: no check just before the delete" \
    'static outcome replaceinput(' 'if (!j.unchanged(r.length))' 'if (false && !j.unchanged(r.length))'
mutant "copy: no check after the copy, before the summary line" \
    'output.closedurable())' 'if (!j.unchanged(r.length))' 'if (false)'
mutant "-i: the second pass's count of headers not compared" \
    '' 'again.fixed != r.fixed || ' ''
mutant "-i: the list's patches written as 1088" \
    '' 'static constexpr uint8_t value = vertical1080;' 'static constexpr uint8_t value = vertical1088;'
mutant "-i: another file under the name not noticed" \
    '' 'if (!written.samefile(j.opened))' 'if (false)'
mutant "a file another run replaced not taken as busy" \
    '' 'busy = !named.samefile(j.opened);' 'busy = false;'
mutant "replace: the copy closed without waiting for the device" \
    '' 'kept ? output.close() : output.closedurable()' 'output.close()'
mutant "-i: the patched file closed without waiting for the device" \
    '' 'r.fixed > 0 ? output.closedurable() : output.close()' 'output.close()'
mutant "replace: the rename's failure ignored" \
    '' 'if (error e = j.io.renamefile(output.name(), j.target))' 'if (error e = j.io.renamefile(output.name(), j.target); false)'
mutant "a NAME.out that is one of the run's files made anyway" \
    '' 'std::find(names.begin(), names.end(), out) != names.end()' 'std::find(names.begin(), names.end(), out) != names.end() && names.empty()'
mutant "auto: the input not moved back after its tables" \
    'what the tables were read from, and locks held on it stay.' 'if (error e = io.rewind(input))' 'if (error e = platform::error{})'
mutant "auto: of several video PIDs only the first taken" \
    '' 'return {kind::pids, tables.videopids()};' 'return {kind::pids, {tables.videopids()[0]}};'
mutant "the warning shown after a file that has the PID" \
    '' '(found && !tables.listedother(pids[i]))' '(false && found && !tables.listedother(pids[i]))'
mutant "the warning not shown after a file whose tables list its PID as audio" \
    '' '(found && !tables.listedother(pids[i]))' '(found && (true || !tables.listedother(pids[i])))'
mutant "the warning for only the first PID of a list" \
    '' 'for (size_t i = 0; i < pids.size(); i++) {' 'for (size_t i = 0; i < 1; i++) {'
mutant "a list's element with no number read as PID 0" \
    '' 'if (!parsepid(element.c_str(), pid))' 'if (!parsepid(element.c_str(), pid) && false)'
mutant "a PID given twice in a list kept twice" \
    '' 'if (std::find(pids.begin(), pids.end(), pid) == pids.end())' 'if (true)'
mutant "scan: several PIDs' plain packets settled in the first one's search" \
    'static position plainmany(' 'pidsearch& st = states[slot];' 'pidsearch& st = states[0];'
mutant "scan: a PID's last payload bytes not kept past a packet the patch walks" \
    '' 'keeptail(st, piece, at + start, at + n - 1);' ''
mutant "scan: a number above 0x1FFF in a list never asks" \
    '' 'return collect(c.states) + c.set.pids.beyond();' 'return collect(c.states);'
mutant "a PMT's PID not taken as no video" \
    '' '|| std::any_of(pmts.begin(), pmts.end()' '&& std::any_of(pmts.begin(), pmts.end()'
mutant "the tables of a file not read as its pass reads it" \
    'tables->feed(buffer + c.kept' 'last ? len : len / plan.packetbytes * plan.packetbytes' '0'
mutant "a stream into its own input not refused" \
    '' 'if (platform::stdinisstdout())' 'if (false)'
mutant "a reason not parted from its message in one file" \
    '' 'return platform::stdoutisstderr();' 'return platform::stderrisconsole();'
mutant "apart, the reason without the message it belongs to" \
    '' 'platform::print(stderr, "%s: %s\n", line.c_str(), reason.c_str());' 'platform::print(stderr, "%s\n", reason.c_str());'
mutant "the tally said after a run of one file" \
    '' 'if (files < 2)' 'if (files < 1)'
mutant "a name that is no file by its turn counted in the tally" \
    '' 'tally.files--;' '(void)0;'
mutant "the warning shown after an empty file" \
    'say(j.bar, format, j.input.c_name()' 'if (r.length > 0)' 'if (r.length >= 0)'
mutant "-k going on past a stop signal" \
    '' 'return status.lost() || status.signal() != 0;' 'return status.lost();'
mutant "-n refused by the guard of the outputs" \
    '' 'bool copies = o.how == mode::replace || o.how == mode::keep;' 'bool copies = o.how != mode::inplace;'
mutant "a file's failure after a stop signal taken for the stop" \
    '' 'if (r.status.stopped())' 'if (j.stopnow())'
mutant "-n: a file that changed while it was read not noticed" \
    'surveysink counter;' 'if (!j.unchanged(r.length))' 'if (false)'
mutant "replace: a link that leads to another file now followed anyway" \
    '' 'if (!there.samefile(j.opened))' 'if (false)'
mutant "replace: the copy made beside the link, not beside the file it leads to" \
    '' 'ownedfile output(j.io, j.target + ".out");' 'ownedfile output(j.io, j.input.name() + ".out");'

# The pass over a file.
mutant "a read error in a chunk not cut back" \
    'nextbytes(plan.buffers.piece.data() + c.kept + c.cut, want, got, c.atend)' 'sink.cutback();' '(void)0;'
mutant "a bad sync byte in a chunk not cut back" \
    'if (c.syncerror) {' 'sink.cutback();' '(void)0;'
mutant "a write error in a chunk not cut back" \
    'c.writeerror = sink.finish();' 'sink.cutback();' '(void)0;'
mutant "the length read off by the last chunk's missing bytes" \
    '' 'offset += c.read;' 'offset += chunksize;'

# The output.
mutant "sharing: a patch on the shared range's first block left unwritten" \
    '' 'if (p < sharedto)' 'if (p <= sharedto)'
mutant "sharing: a full set of kept blocks written before their range is shared, then shared over" \
    'if (nblocks == blockslots)' 'shareupto(block)' 'shareupto(sharedto)'
mutant "sharing: a failed chunk not cut back" \
    'void copywriter::cutback()' 'if (way != how::deferred)' 'if (way == how::written)'
mutant "cut back to the failing chunk's end, not its start" \
    '' '(void)io.cutback(out.f, chunkstart);' '(void)io.cutback(out.f, at);'
mutant "sharing: the last block kept not written over its share" \
    'error copywriter::shareupto(' 'i < nblocks;' 'i + 1 < nblocks;'
mutant "sharing: each block kept after the first into the second slot, over the one there" \
    '' 'nblocks++;' 'nblocks = 1;'
mutant "sharing: the chunk's first block boundary rounded down" \
    '' 'sharedto = (offset + sharealign - 1) / sharealign * sharealign;' 'sharedto = offset / sharealign * sharealign;'
mutant "sharing: one byte short before the first block boundary" \
    '' 'std::min(cut, sharedto) - from);' 'std::min(cut, sharedto) - from - 1);'
mutant "sharing: the chunk's last bytes one short" \
    '' 'io.writeat(out.f, tail, tailn, last)' 'io.writeat(out.f, tail, tailn - 1, last)'
mutant "written: a chunk's last piece cut at a page boundary" \
    'error copywriter::piece(' 'taken = last ? n :' 'taken = false ? n :'
mutant "-i: a full list not said to be over" \
    '' 'bool overflowed() const { return count() > kept; }' 'bool overflowed() const { return false; }'

# The tables.
mutant "tables: a section that ends on its packet's last byte left waiting" \
    '' 'if (have + more == length) {' 'if (have + more == length && used < n) {'
mutant "tables: packets with an adaptation field ignored" \
    '' '(p[afcbyte] & afcpayloadonly) == 0' '(p[afcbyte] & afcmask) != afcpayloadonly'
mutant "tables: MPEG-1 video not listed" \
    '' 'type == mpeg1video || type == mpeg2video' 'type == mpeg2video'
mutant "tables: the ES_info descriptors not skipped" \
    '' 'i += pmtstreamentry + u12(s + i + 3)' 'i += pmtstreamentry'
mutant "tables: program 0 taken as a PMT" \
    '' 'if (program.number == networkprogram)' 'if (false)'
mutant "tables: the last packet of each read skipped" \
    '' '!finished && s < len; s += step' '!finished && s + step < len; s += step'
mutant "tables: looked for in the first half of their length only" \
    '' 'tables.done() ? 0 : tablebound(packetbytes()) - fed' 'tables.done() ? 0 : tablebound(packetbytes()) / 2 - fed'
mutant "tables: a section whose CRC_32 fails trusted" \
    '' 'return crc == 0;' 'return true;'
mutant "tables: the next version of a table taken as current" \
    '' ' || (s[5] & currentbit) == 0)' ')'
mutant "tables: a packet sent twice read twice" \
    '' 'if (cc == lastcc && !repeated) {' 'if (false) {'
mutant "tables: a gap in the continuity_counter not noticed" \
    '' 'if (lastcc >= 0 && cc != ((lastcc + 1) & ccmask))' 'if (false)'
mutant "tables: the continuity_counter's step from 15 to 0 taken as a gap" \
    '' 'cc != ((lastcc + 1) & ccmask)' 'cc != lastcc + 1'
mutant "tables: the bytes before pointer_field's mark not read" \
    'int32_t pointer = data[0];' 'take(pid, data, pointer, sink);' '(void)0;'
mutant "tables: the PAT complete with its first section" \
    '' 'if (!std::all_of(pat.have.begin(), pat.have.end(), [](bool b) { return b; }))' 'if (!pat.have[0])'
mutant "tables: any PMT on the PID taken as its program's" \
    '' 'return m.pid == pid && m.program == program;' 'return m.pid == pid && (true || m.program == program);'
mutant "tables: another table on a PMT PID read as a PMT" \
    '' '} else if (s[0] == pmttableid) {' '} else {'
mutant "auto: a bad sync byte in the tables not said" \
    '' 'return {kind::syncerror};' '(void)0;'

# The stream run.
mutant "stream: a read near the chunk's end asks for a whole piece, past the boundary" \
    '' 'std::min(src.piecelength(c.offset + c.read, plan.piecebytes), chunklength - c.read)' 'src.piecelength(c.offset + c.read, plan.piecebytes)'
mutant "stream: a stop signal ignored at the start (nohup) caught" \
    '' 'if (old.sa_handler == SIG_IGN)' 'if (false)'
mutant "stream: a terminal looked for at standard error, not standard output" \
    '' 'return isatty(STDOUT_FILENO) == 1;' 'return isatty(STDERR_FILENO) == 1;'
mutant "stream: the table feed for the warning not cut at 16 MiB" \
    'void feed(const uint8_t* buf, int32_t n)' 'n = std::min(n, wanted());' ''
mutant "stream: stop signals the parent blocked kept blocked while the stream waits" \
    '' 'if (error e = dropstops(w.letin))' 'if (error e = error{})'
mutant "stream: input and output one device refused as one regular file would be" \
    '' 'return samefile(STDIN_FILENO, STDOUT_FILENO, true);' 'return samefile(STDIN_FILENO, STDOUT_FILENO, false);'

# The platform.
mutant "fsync's failure ignored" \
    '' 'if (error e = syncfile(f)) {' 'if (error e = syncfile(f); false) {'
mutant "close(2)'s failure ignored" \
    '' 'if (::close(d) != 0)' 'if (::close(d) != 0 && false)'
mutant "the output's mode not set" \
    '' 'if (fchmod(fd(f), mode) != 0 && errno != EPERM && errno != ENOTSUP)' 'if (false && fchmod(fd(f), mode) != 0)'
mutant "the lock waited for, not tried" \
    '' 'flock(fd(f), LOCK_EX | LOCK_NB)' 'flock(fd(f), LOCK_EX)'
mutant "a chain of as many links as the system follows refused one link early" \
    '' 'for (int links = 0; links <= maxlinks; links++)' 'for (int links = 0; links < maxlinks; links++)'
mutant "a name with wildcards in a folder's component that names a file walked as a pattern" \
    '' 'if (exists(pattern) || (!haswildcards(pattern.substr(0, own))' 'if ((!haswildcards(pattern.substr(0, own))'
mutant "the last of two stop signals taken, not the first" \
    'extern "C" void onstop(int signal)' 'if (caught == 0)' 'if (true)'

# The scan.
mutant "scan: the bytes carried over a chunk boundary dropped" \
    '' 'c.carrylen = lastlen;' 'c.carrylen = 0 * lastlen;'
mutant "scan: a chunk's first ask not counted as a search" \
    '' 'c.lastatend = true;  // the chunk' 'c.lastatend = false;  // the chunk'
mutant "scan: a lone 00 at a payload's end not counted twice" \
    '' 'searches += lonezero ? 2 * lead : lead;' 'searches += lead;'
mutant "scan: the plain search misses its last candidate" \
    '' 'for (position m = from; m < to; m++) {' 'for (position m = from; m + 1 < to; m++) {'
mutant "scan: the vertical size's high bits not tested" \
    '' 'return (b & verticalhighmask) == verticalhigh;' 'return true;'

# The command line.
mutant "cmdline: options written together read by their first letter" \
    '' 'letters = arg + 1;' 'letters = std::string_view(arg + 1, 1);'
mutant "cmdline: -s with -i taken" \
    '' 'if (keep && inplace)' 'if (false && keep && inplace)'
mutant "cmdline: an option that is a file's name taken as the option" \
    'static int readoptions(' 'if (platform::exists(arg)) {' 'if (false) {'
mutant "cmdline: -- not the end of the options" \
    '' 'if (std::strcmp(arg, "--") == 0) {' 'if (false) {'
mutant "cmdline: a PID past 13 bits taken" \
    '' 'if (value > maxpid)' 'if (value > 0xFFFF)'
mutant "cmdline: what follows a PID's hex digits ignored" \
    '' 'int digit = hexdigit(*p);' 'int digit = hexdigit(*p); if (digit < 0) break;'

# Damaged recordings, M2TS and the other forms.
mutant "-d: the search states not started afresh after a damaged stretch" \
    '' 'scanrestart(scan);' '(void)0;'
mutant "-d: whole packets again after four sync bytes in a row, not five" \
    '' 'inline constexpr int32_t resyncpackets = 5;' 'inline constexpr int32_t resyncpackets = 4;'
mutant "program stream: an MPEG-2 pack's stuffing bytes read as a unit" \
    '' 'u.pass = h[mpeg2packlength - 1] & packstuffingmask;' 'u.pass = 0;'
mutant "forms: a PID given for an elementary or program stream taken" \
    '' 'if (src.form != streamform::transport && !j.pids.empty()) {' 'if (false) {'
mutant "M2TS: the 4-byte header walked as the packet's start" \
    'The walk goes over the 188-byte packets' 'const int32_t lead = packetlead(step);' 'const int32_t lead = 0;'

# The copy of the tree, configured and built once.
mkdir -p "$scratch" || exit 1
tree=$scratch/tree
if $check; then
    tree=$root
fi
build=$scratch/build
if ! $check; then
echo "copying the tree to $tree" >&2
# The tree follows a fresh copy file by file: one that differs is copied, so
# that it is newer than its objects and rebuilt; the others keep their times
# and their objects, which the build kept between runs was made from (a file
# a mutant changed is newer than its objects once put back).
fresh=$scratch/fresh
rm -rf "$fresh"
mkdir -p "$fresh" "$tree"
(cd "$root" && tar --exclude=./.git --exclude='./build*' -cf - .) | (cd "$fresh" && tar -xf -) || exit 1
if [ -n "$testsrev" ]; then
    rm -rf "$fresh/tests"
    (cd "$root" && git archive "$testsrev" tests) | (cd "$fresh" && tar -xf -) || exit 1
fi
(cd "$fresh" && find . -type f) | while IFS= read -r f; do
    cmp -s "$fresh/$f" "$tree/$f" && continue
    mkdir -p "$(dirname "$tree/$f")" && cp --preserve=mode "$fresh/$f" "$tree/$f" || exit 1
done || exit 1
(cd "$tree" && find . -type f) | while IFS= read -r f; do
    [ -e "$fresh/$f" ] || rm -f "$tree/$f" || exit 1
done || exit 1
fi
targets=(tsheight unit_tests e2e_tests)
suites=(unit/unit_tests e2e/e2e_tests)
if $fuse; then
    targets+=(e2e_fault_tests e2e_inplace_tests e2e_real_tests)
    suites+=(fault/e2e_fault_tests e2e/e2e_inplace_tests e2e/e2e_real_tests)
fi

buildtree() {
    cmake --build "$build" -j"$jobs" --target "${targets[@]}" > "$scratch/build.log" 2>&1
}

# 0 when every suite passes. The tests are spread over $jobs lanes, each its
# own process group running its shard of every suite (GoogleTest's sharding:
# each test in exactly one shard); a lane stops at its first failure, and the
# first lane to fail stops the others.
runsuites() {
    local lane pid failed=false
    local -A lanes=()
    for ((lane = 0; lane < jobs; lane++)); do
        (cd "$scratch" && GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$lane exec setsid bash -c '
            build=$1; shift
            for s; do
                # Tests of an older revision (--tests) may build all suites in tests/.
                suite=$build/tests/$s
                [ -x "$suite" ] || suite=$build/tests/${s##*/}
                [ -x "$suite" ] || continue
                timeout 1200 "$suite" --gtest_brief=1 --gtest_fail_fast || exit 1
            done' lane "$build" "${suites[@]}") > "$scratch/test.$lane.log" 2>&1 &
        lanes[$!]=$lane
    done
    while [ ${#lanes[@]} -gt 0 ]; do
        wait -n -p pid "${!lanes[@]}"
        local status=$?
        unset "lanes[$pid]"
        if [ $status -ne 0 ]; then
            # The lanes killed here may leave the job table before a wait
            # -n names them ("no such job"): all of them are waited for at
            # once instead.
            failed=true
            for pid in "${!lanes[@]}"; do
                kill -- -"$pid" 2> /dev/null
            done
            wait 2> /dev/null
            break
        fi
    done
    ! $failed
}

if ! $check; then
    cmake -S "$tree" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTSHEIGHT_TESTS=ON > "$scratch/cmake.log" 2>&1 \
        || { echo "cmake failed: $scratch/cmake.log" >&2; exit 1; }
    buildtree || { echo "the tree does not build: $scratch/build.log" >&2; exit 1; }
    runsuites || { echo "the suite fails without a mutant: $scratch/test.*.log" >&2; exit 1; }
fi

caught=0 survived=0 missing=0 broken=0
survivors=()
for i in "${!mutants[@]}"; do
    n=$((i + 1))
    [ -z "$only" ] || [[ $only == *",$n,"* ]] || continue
    IFS=$'\x1f' read -r what context target replacement <<< "${mutants[$i]}"

    # The file: where the context occurs once, or the target when there is
    # no context.
    anchor=${context:-$target}
    files=$(grep -rlF --include='*.cpp' --include='*.h' -e "$anchor" "$tree/src" || true)
    count=0
    [ -z "$files" ] || count=$(grep -rhoF --include='*.cpp' --include='*.h' -e "$anchor" "$tree/src" | wc -l)
    if [ "$count" -ne 1 ]; then
        if [ "$count" -eq 0 ]; then
            echo "mutant $n: snippet not found: $anchor ($what)"
        else
            echo "mutant $n: snippet found $count times: $anchor ($what)"
        fi
        missing=$((missing + 1))
        continue
    fi
    file=$files
    text=$(cat "$file"; printf x)
    text=${text%x}
    before=${text%%"$anchor"*}
    after=${text#*"$anchor"}
    if [ -n "$context" ]; then
        if [[ $after != *"$target"* ]]; then
            echo "mutant $n: snippet not found after its context: $target ($what)"
            missing=$((missing + 1))
            continue
        fi
        after=${after/"$target"/"$replacement"}
        mutated=$before$context$after
    else
        mutated=$before$replacement$after
    fi
    where=${file#"$tree"/}
    if $check; then
        echo "mutant $n: found in $where ($what)"
        continue
    fi
    cp "$file" "$scratch/original"
    printf '%s' "$mutated" > "$file"
    started=$SECONDS

    if ! buildtree; then
        echo "mutant $n: does not build ($what, $where), $((SECONDS - started)) s"
        broken=$((broken + 1))
    elif runsuites; then
        echo "mutant $n SURVIVED: $what ($where), $((SECONDS - started)) s"
        survived=$((survived + 1))
        survivors+=("$n")
    else
        echo "mutant $n caught: $what ($where), $((SECONDS - started)) s"
        caught=$((caught + 1))
    fi
    cp "$scratch/original" "$file"  # newer than the objects: rebuilt next time
done

$check && { echo "$missing not found"; [ "$missing" -eq 0 ]; exit; }
total=$((caught + survived + missing + broken))
echo "$total mutants: $caught caught, $survived SURVIVED${survivors:+ (${survivors[*]})}, $missing not found, $broken did not build"
[ "$survived" -eq 0 ] && [ "$missing" -eq 0 ] && [ "$broken" -eq 0 ]
