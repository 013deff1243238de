#!/usr/bin/env python3
"""What an optional second compression method would give the download.

Over the package of the end-to-end benchmark (bench/cab_package.py, 12.5 MB
of CAB files by default), sets side by side the size of our setup as
`cepack build` makes it (LZHUF, the default level and --best), the two NSIS
installers of the same files, and an estimate of our setup with LZMA
entries: the stub, Setup.ini stored, every other entry as a raw LZMA stream
(liblzma through Python's lzma module, the strongest preset) behind the
4-byte stated length, and the directory. The decode speeds beside it are
native, one core: liblzma against our LZHUF decoder (`cepack decompress`),
for the ratio between the two; the stub would run its own decoder, which
would not beat liblzma.

usage: download_size.py [--mb N]

Needs both builds (`make`), gcab and makensis. Prints a Markdown table.
"""

import argparse
import lzma
import os
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
os.environ.setdefault("CESETUP_BENCH_WORK", os.path.join(REPO, "build", "bench-size"))
import setup_vs_nsis as race

RECORD = 36
FILTERS = [{"id": lzma.FILTER_LZMA1, "preset": 9 | lzma.PRESET_EXTREME, "dict_size": 8 << 20}]


def timed(fn, rounds=3):
    best = []
    for _ in range(rounds):
        start = time.perf_counter()
        fn()
        best.append(time.perf_counter() - start)
    return statistics.median(best)


def main(argv):
    parser = argparse.ArgumentParser(description="Sizes of the download with LZHUF, LZMA and NSIS.")
    parser.add_argument("--mb", type=float, default=12.5)
    args = parser.parse_args(argv[1:])
    work = race.WORK
    os.makedirs(work, exist_ok=True)

    class Args:
        mb = args.mb
        baseline_stub = None
    package, files, setups = race.prepare(Args, work)
    best = os.path.join(work, "ours-best.exe")
    race.run([race.CEPACK, "build", package, "-o", best, "--stub", race.STUB, "--quiet", "--best"], "cepack build --best")
    stub = os.path.getsize(race.STUB)

    lzma_total = stub + 4 + RECORD * len(files)
    lzhuf_seconds = lzma_seconds = 0.0
    decoded = 0
    with tempfile.TemporaryDirectory() as tmp:
        for path in files:
            data = open(path, "rb").read()
            if os.path.basename(path).lower() == "setup.ini":
                lzma_total += len(data)
                continue
            packed = lzma.compress(data, format=lzma.FORMAT_RAW, filters=FILTERS)
            lzma_total += 4 + len(packed)
            decoded += len(data)
            lzma_seconds += timed(lambda: lzma.decompress(packed, format=lzma.FORMAT_RAW, filters=FILTERS))
            stream = os.path.join(tmp, "s.lzh")
            back = os.path.join(tmp, "s.out")
            race.run([race.CEPACK, "compress", path, stream], "cepack compress")
            lzhuf_seconds += timed(lambda: race.run([race.CEPACK, "decompress", stream, back], "cepack decompress"))

    nsis_lzma = os.path.getsize(setups["nsis-lzma"])
    rows = [("our setup, LZHUF (cepack build)", os.path.getsize(setups["ours"])),
            ("our setup, LZHUF (cepack build --best)", os.path.getsize(best)),
            ("our setup with LZMA entries (estimate)", lzma_total),
            ("NSIS, zlib", os.path.getsize(setups["nsis-zlib"])),
            ("NSIS, LZMA", nsis_lzma)]
    print("### The download, and a second compression method")
    print()
    print("%.1f MB package, the end-to-end benchmark's. The LZMA row: the stub (%d bytes), Setup.ini stored, "
          "each other entry one raw LZMA stream (liblzma, preset 9e, 8 MB dictionary) behind its stated "
          "length, and the directory." % (sum(os.path.getsize(f) for f in files) / 1e6, stub))
    print()
    print("| download | bytes | vs NSIS-LZMA |")
    print("|---|---|---|")
    for label, size in rows:
        print("| %s | %d | %.3fx |" % (label, size, size / nsis_lzma))
    print()
    print("Native decoding of the same %.1f MB, one core, medians of 3: LZHUF (cepack decompress, "
          "process start included) %.1f MB/s, liblzma %.1f MB/s. The goal for a second method: "
          "at most 1.05x NSIS-LZMA's download at a decode speed no lower than LZHUF's."
          % (decoded / 1e6, decoded / 1e6 / lzhuf_seconds, decoded / 1e6 / lzma_seconds))
    print()
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except (race.BenchError, subprocess.CalledProcessError, OSError) as e:
        print("download_size: %s" % e, file=sys.stderr)
        sys.exit(1)
