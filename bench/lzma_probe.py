#!/usr/bin/env python3
"""A second compression method, measured: writes bench/lzma_probe.md.

Over the end-to-end benchmark's package (bench/cab_package.py) and the
generated corpora: the sizes and native decode speeds of our raw LZMA
decoder against our LZHUF codec and liblzma (out/bin/lzma_probe), the
download estimate against the NSIS installers (bench/download_size.py, run
as it is, and the same estimate with the streams lzma_probe picks), the
decoder's i686 code size, and its speed under Wine beside the LZHUF decoder
on the package's largest CAB file (out/win32/lzma_bench*.exe).

usage: PYTHONPATH=python python3 bench/lzma_probe.py [--runs N] [--mib N] [--mb N]

Needs both builds (`make`), gcab, makensis and Wine. The file is written
whole at the end, or not at all.
"""

import argparse
import contextlib
import io
import os
import statistics
import subprocess
import sys
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
os.environ.setdefault("CESETUP_BENCH_WORK", os.path.join(REPO, "build", "bench-lzma"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import download_size  # noqa: E402  (sets up the package's builder, setup_vs_nsis)
import setup_vs_nsis as race  # noqa: E402
import winharness as h  # noqa: E402

OUT = os.path.join(REPO, "out")
PROBE = os.path.join(OUT, "bin", "lzma_probe")
WINE_BENCHES = [("-Os (as the stub would carry it)", os.path.join(OUT, "win32", "lzma_bench.exe")),
                ("-O2 (as the LZHUF decoder is built)", os.path.join(OUT, "win32", "lzma_bench_o2.exe"))]
WIN32_OBJECTS = os.path.join(REPO, "build", "win32", "src", "payload", "CMakeFiles")
RESULT = os.path.join(REPO, "bench", "lzma_probe.md")
# The stub as it stands, its limit, and what link-time optimisation was
# measured to save (docs/performance.md).
STUB_LIMIT = 65536


def run(cmd, env=None):
    done = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=3600)
    if done.returncode != 0:
        raise race.BenchError("%s failed (exit %d):\n%s" % (cmd[0], done.returncode, done.stderr.decode("latin-1")))
    return done.stdout.decode("latin-1")


def text_size(path):
    """The .text of an object, by the cross toolchain's size."""
    line = run(["i686-w64-mingw32-size", path]).splitlines()[1]
    return int(line.split()[0])


def code_sizes(tmp):
    rows = []
    lzma_os = os.path.join(WIN32_OBJECTS, "payload_lzma.dir", "lzma_decoder.cpp.obj")
    rows.append(("LZMA decoder, -Os", text_size(lzma_os)))
    lzma_o2 = os.path.join(tmp, "lzma_decoder_o2.o")
    run(["i686-w64-mingw32-g++", "-std=c++20", "-O2", "-fno-exceptions", "-fno-rtti",
         "-fno-asynchronous-unwind-tables", "-ffunction-sections", "-Wall", "-Wextra", "-Werror",
         "-I" + os.path.join(REPO, "src"), "-c", os.path.join(REPO, "src", "payload", "lzma_decoder.cpp"),
         "-o", lzma_o2])
    rows.append(("LZMA decoder, -O2", text_size(lzma_o2)))
    core = os.path.join(WIN32_OBJECTS, "payload_core.dir")
    lzhuf = sum(text_size(os.path.join(core, name + ".cpp.obj"))
                for name in ("lzhuf_decoder", "lzhuf_tree", "lzhuf_tables"))
    rows.append(("today's LZHUF decoder, its tree and tables (decoder at -O2)", lzhuf))
    return rows


def wine_speeds(streams, name, runs):
    lzma = os.path.join(streams, name + ".lzma")
    lzh = os.path.join(streams, name + ".lzh")
    size = os.path.getsize(os.path.join(race.WORK, "package", name))
    h.configure(out_dir=OUT, work_dir=race.WORK)
    if not os.path.isdir(h.system32()):
        h.make_prefix()
    env = h.wine_env()
    env.pop("DISPLAY", None)
    rows = []
    try:
        for label, exe in WINE_BENCHES:
            out = run(["wine", exe, h.unix_to_windows(lzma), h.unix_to_windows(lzh), str(runs)], env=env)
            times = {"lzma": [], "lzhuf": []}
            for line in out.splitlines():
                parts = line.split()
                if len(parts) == 3 and parts[0] in times:
                    times[parts[0]].append(float(parts[2]))
            lzma_mbps = size / 1e6 / statistics.median(times["lzma"])
            lzhuf_mbps = size / 1e6 / statistics.median(times["lzhuf"])
            rows.append((label, lzma_mbps, lzhuf_mbps))
    finally:
        h.kill_prefix()
    return size, rows


def main(argv):
    parser = argparse.ArgumentParser(description="Raw LZMA against LZHUF: sizes, speeds, code size.")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--mib", type=int, default=4)
    parser.add_argument("--mb", type=float, default=12.5)
    args = parser.parse_args(argv[1:])
    started = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())
    load = open("/proc/loadavg").read().split()[:3]

    # download_size.py as it is: the package, the NSIS installers and its
    # estimate (liblzma 9e, 8 MB dictionary, with the end marker).
    captured = io.StringIO()
    with contextlib.redirect_stdout(captured):
        if download_size.main(["download_size", "--mb", str(args.mb)]) != 0:
            raise race.BenchError("download_size.py failed")
    package = os.path.join(race.WORK, "package")
    files = sorted(os.path.join(package, n) for n in os.listdir(package))
    entries = [f for f in files if os.path.basename(f).lower() != "setup.ini"]
    cabs = [f for f in entries if f.lower().endswith(".cab")]

    streams = os.path.join(race.WORK, "streams")
    os.makedirs(streams, exist_ok=True)
    probe = run([PROBE, "--runs", str(args.runs), "--mib", str(args.mib), "--write-streams", streams] + entries)

    # The estimate once more with the picked streams: the stub, Setup.ini
    # stored, each entry's stream behind its stated length and 5 bytes of
    # properties, and the directory.
    stub = os.path.getsize(race.STUB)
    picked_total = stub + 4 + download_size.RECORD * len(files)
    for f in files:
        if f in entries:
            picked_total += 4 + 5 + os.path.getsize(os.path.join(streams, os.path.basename(f) + ".lzma")) - 13
        else:
            picked_total += os.path.getsize(f)
    nsis_lzma = os.path.getsize(os.path.join(race.WORK, "nsis-lzma.exe"))
    ours = os.path.getsize(os.path.join(race.WORK, "ours.exe"))
    best = os.path.getsize(os.path.join(race.WORK, "ours-best.exe"))

    sizes = code_sizes(race.WORK)
    largest = max(cabs, key=os.path.getsize)
    wine_size, wine_rows = wine_speeds(streams, os.path.basename(largest), args.runs)

    lines = []
    add = lines.append
    add("# A second compression method: raw LZMA, measured")
    add("")
    add("Written by `bench/lzma_probe.py` at %s, %s, on %d cores, load average %s at the start. "
        "Read the figures as ratios between rows of one table. docs/performance.md says what they mean."
        % (run(["git", "-C", REPO, "rev-parse", "--short=12", "HEAD"]).strip(), started, os.cpu_count(),
           " ".join(load)))
    add("")
    add("## The download")
    add("")
    add(captured.getvalue().rstrip().replace("### The download, and a second compression method\n\n", ""))
    add("")
    add("With the streams picked below (dictionary as large as the entry, the better of two lc/lp/pb "
        "settings, no end marker, 5 bytes of properties per entry):")
    add("")
    add("| download | bytes | vs NSIS-LZMA | vs our setup (LZHUF) |")
    add("|---|---|---|---|")
    for label, size in (("our setup, LZHUF (cepack build)", ours), ("our setup, LZHUF --best", best),
                        ("our setup with picked LZMA entries (estimate)", picked_total),
                        ("NSIS, LZMA", nsis_lzma)):
        add("| %s | %d | %.3fx | %.3fx |" % (label, size, size / nsis_lzma, size / ours))
    add("")
    add("## Sizes and native decoding (`out/bin/lzma_probe`)")
    add("")
    add("The package's entries (%s) and the generated corpora." % ", ".join(os.path.basename(e) for e in entries))
    add("")
    add(probe.rstrip())
    add("")
    add("## Code size (i686, `i686-w64-mingw32-size`, .text)")
    add("")
    add("| object | bytes |")
    add("|---|---|")
    for label, size in sizes:
        add("| %s | %d |" % (label, size))
    add("| the stub today (out/win32/setup.exe, whole file) | %d |" % stub)
    add("| its limit | %d |" % STUB_LIMIT)
    add("")
    add("## Decoding under Wine (`out/win32/lzma_bench*.exe`)")
    add("")
    add("%s (%.1f MB), memory to memory, medians of %d runs that alternate the two decoders; the LZHUF "
        "decoder is the setup's own path (the process's decoder, -O2) in both rows." %
        (os.path.basename(largest), wine_size / 1e6, args.runs))
    add("")
    add("| LZMA decoder built | LZMA MB/s | LZHUF MB/s | LZMA vs LZHUF |")
    add("|---|---|---|---|")
    for label, lzma_mbps, lzhuf_mbps in wine_rows:
        add("| %s | %.1f | %.1f | %.2fx |" % (label, lzma_mbps, lzhuf_mbps, lzma_mbps / lzhuf_mbps))
    add("")
    part = RESULT + ".part"
    with open(part, "w") as f:
        f.write("\n".join(lines))
    os.replace(part, RESULT)
    print("wrote %s" % os.path.relpath(RESULT, REPO))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except (race.BenchError, subprocess.CalledProcessError, OSError) as e:
        print("lzma_probe: %s" % e, file=sys.stderr)
        sys.exit(1)
