#!/usr/bin/env python3
"""A whole firmware update as a technician sees it on a terminal, recorded.

Writes a firmware file (docs/firmware-file.md, composed here from the
document alone), starts the simulated receiver (firmware 7.23, on a serial
line of 9600 baud, restarting in about the time a receiver takes), runs `skribsys firmware update` on a
pseudo-terminal, answers its question, and prints:

  - the transcript: every line the terminal keeps, and under each stage the
    bar as it stood when the next stage began, with the real time that was
    then left beside the time left shown;
  - the worst ratio between the time left shown and the real time left, from
    the first 10 % of the bar on, where they differ by a second or more (the
    bar shows whole seconds), and whether the bar ever went backwards.

    scripts/firmware-update-transcript.py [BUILD_DIR]   (default: build)
"""
import os
import pty
import random
import re
import select
import struct
import subprocess
import sys
import tempfile
import time
import zlib

FILE_VERSION = 724          # 7.24, the receiver runs 7.23
COPY_BYTES = 8 * 1024
LINE_RATE = 960             # bytes a second: 9600 baud
RECEIVER_RESTART_MS = 1000  # about a real receiver's
BAR = re.compile(r"\[[# ]+\] +(\d+) %  (measuring|(\d\d):(\d\d) left)")


def compose(path):
    """The firmware file, from the document's table."""
    rng = random.Random(7)
    boot, copy1, copy2 = (bytes(rng.randrange(256) for _ in range(n)) for n in (256, COPY_BYTES, COPY_BYTES))
    flash_header = bytearray(b"F" * 56)
    # The simulated firmware states its version at the start of its header.
    flash_header[0:2] = struct.pack("<H", FILE_VERSION)
    header = bytearray(64)
    header[0:4] = b"SKFW"
    struct.pack_into("<HHIIIIIIIIH", header, 4, 1, 64, len(boot), len(copy1), len(copy2), 0, 0x0107, 0x0107, 0, 0,
                     FILE_VERSION)
    data = bytearray(header + flash_header + boot + copy1 + copy2)
    struct.pack_into("<I", data, 36, zlib.crc32(data) & 0xFFFFFFFF)
    with open(path, "wb") as out:
        out.write(data)


def run_on_terminal(argv, answer):
    """(seconds since start, text) for every chunk the program wrote."""
    pid, master = pty.fork()
    if pid == 0:
        os.execv(argv[0], argv)
    start = time.monotonic()
    chunks, asked = [], False
    while True:
        ready, _, _ = select.select([master], [], [], 120)
        if not ready:
            break
        try:
            data = os.read(master, 4096)
        except OSError:
            break
        if not data:
            break
        text = data.decode(errors="replace")
        chunks.append((time.monotonic() - start, text))
        if not asked and "[y/N]" in text:
            os.write(master, answer.encode())
            asked = True
    _, status = os.waitpid(pid, 0)
    return chunks, time.monotonic() - start, os.waitstatus_to_exitcode(status)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    with tempfile.TemporaryDirectory() as folder:
        firmware = os.path.join(folder, "receiver-7.24.skfw")
        compose(firmware)
        simulator = subprocess.Popen([f"{build}/bin/skrib-receiver-sim", "--restart-delay", str(RECEIVER_RESTART_MS),
                                      "--set", f"line-rate={LINE_RATE}"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            port = simulator.stdout.readline().strip()
            argv = [f"{build}/bin/skribsys", "--port", port, "firmware", "update", firmware]
            chunks, total, status = run_on_terminal(argv, "y\n")
        finally:
            simulator.stdin.write("quit\n")
            simulator.stdin.flush()
            simulator.wait(10)

    # Every redraw of the bar, with when it was drawn; every line kept.
    redraws, kept, line = [], [], ""
    for at, text in chunks:
        for char in text.replace("\r\n", "\n"):
            if char == "\r":
                if BAR.search(line):
                    redraws.append((at, line.rstrip()))
                line = ""
            elif char == "\n":
                kept.append((at, line.rstrip()))
                line = ""
            else:
                line += char
    if line.strip():
        kept.append((chunks[-1][0] if chunks else 0, line.rstrip()))

    print(f"$ skribsys --port /dev/ttyUSB0 firmware update receiver-7.24.skfw")
    worst, backwards, last_percent = 1.0, 0, 0
    for at, bar in redraws:
        match = BAR.search(bar)
        percent = int(match.group(1))
        backwards += percent < last_percent
        last_percent = percent
        truth = total - at
        # Whole seconds are shown: closer than one counts as right.
        if percent >= 10 and match.group(3):
            shown = int(match.group(3)) * 60 + int(match.group(4))
            if abs(shown - truth) >= 1:
                worst = max(worst, max(shown, 0.01) / max(truth, 0.01), max(truth, 0.01) / max(shown, 0.01))
    for index, (at, text) in enumerate(kept):
        # The bar as it stood last before this line replaced it.
        before = [r for r in redraws if r[0] <= at and (index == 0 or r[0] > kept[index - 1][0])]
        if before and BAR.search(text) is None and before[-1][1] != text:
            bar_at, bar = before[-1]
            print(f"{bar:<48}   (really {total - bar_at:4.1f} s left)")
        print(text)
    print()
    print(f"exit status {status}; the update took {total:.1f} s; {len(redraws)} redraws of the bar; "
          f"from 10 % on the time left shown was at worst {worst:.2f} times off the real time left "
          f"(where a second or more off); "
          f"the bar went backwards {backwards} times")
    return 0 if status == 0 and backwards == 0 and worst <= 2 else 1


if __name__ == "__main__":
    sys.exit(main())
