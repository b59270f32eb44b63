#!/usr/bin/python3
# The delay of a live stream through tsheight: a writer sends the packets of
# the bundled sample one at a time, one every millisecond, into `tsheight -
# 0x100` (or auto), and a reader stamps each packet as it comes out. Prints
# the delay from a packet's write to its arrival: median, 99th percentile
# and largest, in milliseconds. With `cat` as the tool, the same through
# cat: what the machine itself adds.
#
#   python3 bench/latency.py build/tsheight [PID] [PACKETS]
#   python3 bench/latency.py cat - [PACKETS]
import os
import subprocess
import sys
import threading
import time

PACKET = 188


def main():
    tool = sys.argv[1]
    pid = sys.argv[2] if len(sys.argv) > 2 else "0x100"
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 5000
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "samples", "demo.ts"), "rb") as f:
        sample = f.read()
    packets = [sample[i:i + PACKET] for i in range(0, len(sample), PACKET)]
    command = ["cat"] if tool == "cat" else [tool, "-", pid]
    run = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, bufsize=0)
    sent = [0] * count
    came = [0] * count

    def read():
        got = 0
        while True:
            b = run.stdout.read(65536)
            if not b:
                return
            now = time.monotonic_ns()
            before = got // PACKET
            got += len(b)
            for i in range(before, min(got // PACKET, count)):
                came[i] = now

    reader = threading.Thread(target=read)
    reader.start()
    start = time.monotonic_ns()
    for i in range(count):
        due = start + i * 1000000
        while time.monotonic_ns() < due:
            time.sleep(max(0, due - time.monotonic_ns()) / 1e9 / 2)
        sent[i] = time.monotonic_ns()
        run.stdin.write(packets[i % len(packets)])
    run.stdin.close()
    reader.join()
    run.wait()
    delays = sorted((c - s) / 1e6 for s, c in zip(sent, came) if c)
    if len(delays) != count:
        sys.exit(f"only {len(delays)} of {count} packets came out")
    print(f"{count} packets, one a millisecond, through {' '.join(command)}: delay median "
          f"{delays[count // 2]:.3f} ms, 99th percentile {delays[count * 99 // 100]:.3f} ms, "
          f"largest {delays[-1]:.3f} ms")


main()
