#!/usr/bin/env python3
"""The setup's extraction of a large compressed entry, native against Wine.

Builds a mixed corpus (text, machine code and random bytes, made by
`extract_bench --corpus`, the same on every machine), packs it as the data
file of a payload with `cepack build`, and times extract_bench, the archive
reader and decoder as the setup runs them, twice over the same stream:
natively over stdio (out/bin/extract_bench) and under Wine over the setup's
own Win32 file layer (out/win32/extract_bench.exe). Each program times its
runs itself, so Wine's start-up is not counted. Prints the medians and the
ratio of the medians, Wine / native; the goal is at most 1.25.

usage: wine_extract.py [--rounds N] [--runs N] [--mib N]

Native and Wine take turns: ROUNDS turns (default 5) of RUNS runs (default 3)
each, one process per turn.

Needs both builds (`make`). Environment: CESETUP_OUT_DIR (the build output,
default <repo>/out), CESETUP_BENCH_WORK (scratch space and the Wine prefix,
default <repo>/build/bench-wine). Exit status 0 when both measurements ran
and extracted the corpus exactly (whatever the ratio), 1 otherwise, 2 on
wrong usage.
"""

import argparse
import filecmp
import os
import shutil
import statistics
import subprocess
import sys

import winharness as h

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.abspath(os.environ.get("CESETUP_OUT_DIR") or os.path.join(REPO, "out"))
WORK = os.path.abspath(os.environ.get("CESETUP_BENCH_WORK") or os.path.join(REPO, "build", "bench-wine"))
NATIVE_BENCH = os.path.join(OUT, "bin", "extract_bench")
WINE_BENCH = os.path.join(OUT, "win32", "extract_bench.exe")
CEPACK = os.path.join(OUT, "bin", "cepack")
STUB = os.path.join(OUT, "win32", "setup.exe")
GOAL = 1.25
ENTRY = "corpus.bin"

# The Wine harness of the end-to-end tests, on a prefix of the bench's own.
h.configure(out_dir=OUT, work_dir=WORK)


class BenchError(Exception):
    pass


def wine_env():
    env = h.wine_env()
    env.pop("DISPLAY", None)  # a console program: no window, no X
    return env


def run(cmd, what, env=None, timeout=600):
    done = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    if done.returncode != 0:
        raise BenchError("%s failed (exit %d):\n%s%s" % (what, done.returncode,
                                                       done.stdout.decode("latin-1"),
                                                       done.stderr.decode("latin-1")))
    return done.stdout.decode("latin-1")


def make_prefix():
    if not os.path.isdir(h.system32()):
        print("making the Wine prefix %s (once)" % h.PREFIX, flush=True)
        h.make_prefix()


def build_payload(mib):
    package = os.path.join(WORK, "package")
    shutil.rmtree(package, ignore_errors=True)
    os.makedirs(package)
    corpus = os.path.join(package, ENTRY)
    run([NATIVE_BENCH, "--corpus", corpus, str(mib)], "writing the corpus")
    with open(os.path.join(package, "Setup.ini"), "wb") as f:
        f.write(b"[AppInfo]\r\nName=Extraction bench\r\nZDX=" + ENTRY.encode() + b"\r\n")
    setup = os.path.join(WORK, "bench-setup.exe")
    # Not a package a user would run (no logo, no CABs): --force past the checks.
    run([CEPACK, "build", package, "-o", setup, "--stub", STUB, "--force", "--quiet"], "cepack build")
    return corpus, setup


def timed_runs(cmd, what, output, corpus, env=None):
    """Runs one bench program; returns its per-run seconds after checking
    that the entry it wrote is the corpus byte for byte."""
    if os.path.exists(output):
        os.remove(output)
    lines = run(cmd, what, env=env).splitlines()
    seconds = [float(line.split()[2]) for line in lines if line.startswith("run ")]
    if not seconds:
        raise BenchError("%s printed no timings:\n%s" % (what, "\n".join(lines)))
    if not filecmp.cmp(output, corpus, shallow=False):
        raise BenchError("%s: the extracted %s differs from the corpus" % (what, ENTRY))
    return seconds


def main(argv):
    parser = argparse.ArgumentParser(description="Times the setup's extraction natively and under Wine.")
    parser.add_argument("--rounds", type=int, default=5, help="turns of native and Wine (default 5)")
    parser.add_argument("--runs", type=int, default=3, help="runs in each turn (default 3)")
    parser.add_argument("--mib", type=int, default=20, help="corpus size in MiB (default 20)")
    args = parser.parse_args(argv[1:])
    if args.rounds < 1 or args.runs < 1 or args.mib < 1:
        parser.error("--rounds, --runs and --mib take a positive number")

    missing = [p for p in (NATIVE_BENCH, WINE_BENCH, CEPACK, STUB) if not os.path.isfile(p)]
    if missing:
        raise BenchError("missing %s: build both trees first (make)" % ", ".join(missing))
    for tool in ("wine", "wineboot", "wineserver"):
        if shutil.which(tool) is None:
            raise BenchError("missing: " + tool)

    os.makedirs(WORK, exist_ok=True)
    corpus, setup = build_payload(args.mib)
    make_prefix()
    native_dir, wine_dir = os.path.join(WORK, "native"), os.path.join(WORK, "wine")
    for folder in (native_dir, wine_dir):
        os.makedirs(folder, exist_ok=True)

    # Native and Wine take turns, so that a change in the machine's load
    # while the bench runs falls on both sides alike.
    native, wine = [], []
    try:
        for _ in range(args.rounds):
            native += timed_runs([NATIVE_BENCH, setup, ENTRY, native_dir, str(args.runs)],
                                 "native extract_bench", os.path.join(native_dir, ENTRY), corpus)
            wine += timed_runs(["wine", WINE_BENCH, h.unix_to_windows(setup), ENTRY, h.unix_to_windows(wine_dir),
                                str(args.runs)], "extract_bench.exe under Wine",
                               os.path.join(wine_dir, ENTRY), corpus, env=wine_env())
    finally:
        h.kill_prefix()

    size = os.path.getsize(corpus)
    stream = os.path.getsize(setup) - os.path.getsize(STUB)
    native_median, wine_median = statistics.median(native), statistics.median(wine)
    ratio = wine_median / native_median
    print()
    print("Setup-side extraction of one compressed entry: %.1f MB mixed corpus, payload %.1f MB, "
          "%d runs each (medians)" % (size / 1e6, stream / 1e6, len(native)))
    print()
    print("| extraction                          | median s |   MB/s | best s |   MB/s |")
    print("|-------------------------------------|----------|--------|--------|--------|")
    for label, times in (("native (stdio file layer)          ", native),
                         ("Wine (the setup's Win32 file layer)", wine)):
        median, best = statistics.median(times), min(times)
        print("| %s | %8.3f | %6.1f | %6.3f | %6.1f |" % (label, median, size / 1e6 / median,
                                                         best, size / 1e6 / best))
    print()
    print("all runs, native: %s" % " ".join("%.3f" % s for s in native))
    print("all runs, Wine:   %s" % " ".join("%.3f" % s for s in wine))
    print("Wine / native: %.2fx of the medians (goal: at most %.2fx) %s; %.2fx of the best runs"
          % (ratio, GOAL, "- met" if ratio <= GOAL else "- NOT met", min(wine) / min(native)))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except (BenchError, h.HarnessError, subprocess.TimeoutExpired) as e:
        print("wine_extract.py: %s" % e, file=sys.stderr)
        sys.exit(1)
