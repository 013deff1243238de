#!/usr/bin/env python3
"""What the payload digest check costs the user: the time from the setup's
start to its welcome dialog under Wine, with the digest and without it.

Makes the bench package of bench/cab_package.py (three uncompressed CAB
files, a data file and a logo, about 12.7 MB), packs it with `cepack build`
(which writes the digest) and derives a second setup from it whose payload
is the same but for the digest entry, left out. Then it times both in
interleaved turns (the order alternating, one warm-up turn of each not
counted), each run with an emulated device (the data file is pushed, as in
a real run) from the start of the setup to the moment its welcome dialog is
there, and prints the medians and their difference.

usage: digest_cost.py [--rounds N] [--mb N]

Needs both builds (`make`), wine, Xvfb and gcab. Environment:
CESETUP_OUT_DIR (the build output, default <repo>/out), CESETUP_BENCH_WORK
(scratch space and the Wine prefix, default <repo>/build/bench-e2e).
"""

import argparse
import os
import shutil
import statistics
import struct
import subprocess
import sys
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.abspath(os.environ.get("CESETUP_OUT_DIR") or os.path.join(REPO, "out"))
WORK = os.path.abspath(os.environ.get("CESETUP_BENCH_WORK") or os.path.join(REPO, "build", "bench-e2e"))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
sys.path.insert(0, os.path.join(REPO, "bench"))
import harness as h  # noqa: E402
import cab_package  # noqa: E402

h.configure(out_dir=OUT, work_dir=WORK)
CEPACK = os.path.join(h.BIN_DIR, "cepack")
STUB = os.path.join(h.WIN32_DIR, "setup.exe")
RECORD = 36


def without_digest(exe):
    """The same setup with the digest entry (the last record and the block
    before the directory) left out."""
    count = struct.unpack_from("<i", exe, len(exe) - 4)[0]
    directory = len(exe) - 4 - RECORD * count
    last = exe[directory + RECORD * (count - 1):directory + RECORD * count]
    if last[4:].split(b"\0")[0] != b"~payload.crc":
        raise RuntimeError("the built setup carries no digest")
    size = struct.unpack_from("<I", last)[0]
    return exe[:directory - size] + exe[directory:directory + RECORD * (count - 1)] + struct.pack("<i", count - 1)


def time_to_welcome(display, exe, label, turn, caption):
    temp_win, _ = h.windows_temp_dir("digest_%s_%d" % (label, turn))
    device = os.path.join(WORK, "device-digest-%s" % label)
    shutil.rmtree(device, ignore_errors=True)
    env = {"TEMP": temp_win, "TMP": temp_win, "CESETUP_DEVICE_DIR": device, "CESETUP_RAPI_LOG": None,
           "CESETUP_APPMGR_LOG": None}
    with h.Run(env=env).open(display) as run:
        start = time.monotonic()
        run.start(exe)
        # The driver waits for the window itself, looking every 5 ms.
        dialog = run.wait_window("#32770", caption, timeout=60)
        seconds = time.monotonic() - start
        if dialog is None or not run.button(dialog, "I agree"):
            raise RuntimeError("%s: no welcome dialog" % label)
        run.click(run.button(dialog, "I do not agree"))
        if run.wait_exit(60) != 0:
            raise RuntimeError("%s: did not end with 0" % label)
    return seconds


def main(argv):
    parser = argparse.ArgumentParser(description="Times the setup to its welcome dialog with and without the digest.")
    parser.add_argument("--rounds", type=int, default=15, help="counted turns of each (default 15)")
    parser.add_argument("--mb", type=float, default=12.5, help="size of the three CAB files together (default 12.5)")
    args = parser.parse_args(argv[1:])
    os.makedirs(WORK, exist_ok=True)
    package = os.path.join(WORK, "digest-package")
    files = cab_package.make_package(package, args.mb)
    with_path = os.path.join(WORK, "digest-with.exe")
    subprocess.run([CEPACK, "build", package, "-o", with_path, "--stub", STUB, "--quiet"], check=True)
    without_path = os.path.join(WORK, "digest-without.exe")
    with open(with_path, "rb") as f:
        whole = f.read()
    with open(without_path, "wb") as f:
        f.write(without_digest(whole))
    setups = [("with", with_path), ("without", without_path)]
    caption = None
    times = {label: [] for label, _ in setups}
    with h.Display() as display:
        try:
            if not os.path.isdir(os.path.join(h.PREFIX, "drive_c", "windows", "system32")):
                h.make_prefix()
            h.install_standins()
            # The caption, once: the welcome dialog is the window to wait for.
            env = {"CESETUP_DEVICE_DIR": os.path.join(WORK, "device-digest-probe")}
            with h.Run(env=env).open(display) as run:
                run.start(with_path)
                dialog = run.wait_dialog_with_button("I agree", timeout=60)
                caption = dialog.title
                run.click(run.button(dialog, "I do not agree"))
                run.wait_exit(60)
            for turn in range(args.rounds + 1):
                order = setups if turn % 2 == 0 else setups[::-1]
                for label, exe in order:
                    seconds = time_to_welcome(display, exe, label, turn, caption)
                    if turn > 0:
                        times[label].append(seconds)
        finally:
            h.kill_prefix()

    total = sum(os.path.getsize(p) for p in files)
    print("Start to welcome dialog under Wine, %.1f MB package, setup of %d bytes, %d interleaved turns each"
          % (total / 1e6, len(whole), args.rounds))
    print()
    print("| setup | median s | min s | max s |")
    print("|---|---|---|---|")
    for label, values in times.items():
        print("| %s the digest | %.3f | %.3f | %.3f |" % (label, statistics.median(values), min(values),
                                                          max(values)))
    with_m, without_m = statistics.median(times["with"]), statistics.median(times["without"])
    pairs = [w - o for w, o in zip(times["with"], times["without"])]
    print()
    print("difference of the medians: %+.1f ms (%+.2f%%); median of the per-turn differences: %+.1f ms"
          % ((with_m - without_m) * 1000, (with_m / without_m - 1) * 100, statistics.median(pairs) * 1000))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
