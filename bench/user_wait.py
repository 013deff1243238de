#!/usr/bin/env python3
"""The wait after "I agree", and the welcome dialog's responsiveness meanwhile.

Makes a package of three uncompressed CAB files of about 50 MB together
(bench/cab_package.py), packs it with `cepack build`, and runs the setup
under Wine on a virtual display. Each run shows the welcome dialog, lets the
user "read" for a while (0 s: "I agree" as soon as it shows; 2 s: a short
read), then presses "I agree" and measures, in the UI driver, the time from
the press to the application-manager stand-in's start (the first line of
its log). While the user reads, the driver sends the dialog a message every
50 ms and times its reply: the dialog's message loop must keep answering
while the setup works behind it.

usage: user_wait.py [--rounds N] [--mb N] [--baseline-stub SETUP.EXE [--baseline-name NAME]]

Prints a Markdown table. Every run is checked: the staging folder holds the
package's Setup.ini and CAB files byte for byte. Exit status 0 when every
run finished and checked out, 1 otherwise, 2 on wrong usage. Environment as
bench/setup_vs_nsis.py (CESETUP_BENCH_WORK defaults to
<repo>/build/bench-wait).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
os.environ.setdefault("CESETUP_BENCH_WORK", os.path.join(REPO, "build", "bench-wait"))
import setup_vs_nsis as race
import cab_package

h = race.h
READS = (0.0, 2.0)
PING_INTERVAL = 0.05


def one_run(display, name, exe, read, turn, caption):
    """Returns (wait seconds, [ping seconds while reading], caption)."""
    env, temp_win, temp = race.fresh_env("%s_%d" % (name, int(read * 10)), turn)
    log_win = temp_win + "ceappmgr.log"
    env["CESETUP_APPMGR_LOG"] = log_win
    pings = []
    with h.Run(env=env).open(display) as r:
        r._call('start "%s"' % h.unix_to_windows(exe))
        if caption:
            dialog = r.wait_window("#32770", caption, timeout=60)
        else:
            dialog = r.wait_dialog_with_button("I agree", timeout=60)
        if dialog is None:
            raise race.BenchError("%s: the welcome dialog never appeared" % name)
        end = time.monotonic() + read
        while time.monotonic() < end:
            value, _ = r._call("ping 0x%x" % dialog.hwnd)
            pings.append(int(value) / 1e6)
            time.sleep(PING_INTERVAL)
        value, _ = r._call("agree-wait 0x%x 1 %s 120000" % (dialog.hwnd, log_win), timeout=150)
        wait = int(value) / 1e6
        code = r.wait_exit(120)
    if code != 0:
        raise race.BenchError("%s exited with %s" % (name, code))
    return wait, pings, dialog.title, temp


def main(argv):
    parser = argparse.ArgumentParser(description="Times the wait after \"I agree\" under Wine.")
    parser.add_argument("--rounds", type=int, default=5, help="runs of each case (default 5)")
    parser.add_argument("--mb", type=float, default=50, help="size of the three CAB files together (default 50)")
    parser.add_argument("--baseline-stub", help="another setup.exe to time over the same package")
    parser.add_argument("--baseline-name", help="what the table calls it (a commit, say)")
    args = parser.parse_args(argv[1:])
    if args.rounds < 1 or args.mb <= 0:
        parser.error("--rounds and --mb take a positive number")
    work = race.WORK
    os.makedirs(work, exist_ok=True)
    package = os.path.join(work, "package")
    files = cab_package.make_package(package, args.mb)
    setups = {"ours": os.path.join(work, "ours.exe")}
    race.run([race.CEPACK, "build", package, "-o", setups["ours"], "--stub", race.STUB, "--quiet"], "cepack build")
    if args.baseline_stub:
        setups["baseline"] = os.path.join(work, "baseline.exe")
        race.run([race.CEPACK, "build", package, "-o", setups["baseline"], "--stub", args.baseline_stub,
                  "--quiet", "--force"], "cepack build (baseline stub)")
    cabs = sum(os.path.getsize(f) for f in files if f.upper().endswith(".CAB"))
    staged = ["Setup.ini"] + ["%s.%s.CAB" % (cab_package.NAME, s) for s in cab_package.SUFFIXES]
    waits = {(n, r): [] for n in setups for r in READS}
    pings = {(n, r): [] for n in setups for r in READS}
    captions = {}
    with h.Display() as display:
        try:
            race.prepare_prefix(display)
            for turn in range(args.rounds + 1):  # the first turn warms up, not counted
                for read in READS:
                    for name, exe in setups.items():
                        wait, ping, captions[name], temp = one_run(display, name, exe, read, turn,
                                                                   captions.get(name))
                        race.check_same(race.staged_folder(temp), package, staged, name)
                        if turn > 0:
                            waits[(name, read)].append(wait)
                            pings[(name, read)].extend(ping)
        finally:
            h.kill_prefix()

    labels = {"ours": "our setup", "baseline": "our setup as of %s" % (args.baseline_name or "the baseline")}
    print("### The wait after \"I agree\"")
    print()
    print("%.1f MB of CAB files (three, uncompressed) in a %.1f MB package; from the press of \"I agree\" to "
          "the application manager's start, timed in the UI driver; %d runs each after one not counted, "
          "medians. While the user reads, the driver sends the dialog a message every %d ms and times the "
          "reply." % (cabs / 1e6, sum(os.path.getsize(f) for f in files) / 1e6, args.rounds,
                      PING_INTERVAL * 1000))
    print()
    print("| setup | reads for | wait median s | min s | max s | dialog replies: median ms | max ms |")
    print("|---|---|---|---|---|---|---|")
    for (name, read), values in waits.items():
        p = pings[(name, read)]
        reply = ("%.2f | %.2f" % (statistics.median(p) * 1000, max(p) * 1000)) if p else "- | -"
        print("| %s | %.0f s | %.3f | %.3f | %.3f | %s |" % (labels[name], read, statistics.median(values),
                                                            min(values), max(values), reply))
    print()
    print("Goal: at most 0.250 s after a 2 s read.")
    print()
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except (race.BenchError, h.HarnessError, subprocess.CalledProcessError) as e:
        print("user_wait: %s" % e, file=sys.stderr)
        sys.exit(1)
