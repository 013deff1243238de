#!/usr/bin/env python3
"""The user's wait, end to end under Wine: our setup against NSIS installers.

Makes a package of three uncompressed CAB files (gcab, from this machine's
shared libraries and documentation), a device data file and a logo, about
12.7 MB in all (bench/cab_package.py); packs it with `cepack build` into our
setup and with Debian's `makensis` into two NSIS installers of the same
files, one zlib and one LZMA. Then it times, in turns, under Wine on a
virtual display:

  - our setup from its start to its exit: the unpacking, the push of the
    data file to the emulated device, the welcome dialog (answered with
    "I agree" as soon as it shows), the staging of Setup.ini and the three
    CAB files and the start of the application-manager stand-in;
  - each NSIS installer, run silently (/S) into a fresh folder, from its
    start to its exit.

Prints the medians and each one's ratio to ours. Every run is checked: our
staging folder and the NSIS folders hold the package's files byte for byte.

usage: setup_vs_nsis.py [--rounds N] [--mb N] [--baseline-stub SETUP.EXE [--baseline-name NAME]]

--baseline-stub adds a row for another build of setup.exe (an earlier one,
say) over the same package, in the same turns.

Needs both builds (`make`), wine, Xvfb, gcab and makensis. Environment:
CESETUP_OUT_DIR (the build output, default <repo>/out), CESETUP_BENCH_WORK
(scratch space and the Wine prefix, default <repo>/build/bench-e2e). Exit
status 0 when every run finished and checked out, 1 otherwise, 2 on wrong
usage.
"""

import argparse
import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import time

import winharness as h

import cab_package

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.abspath(os.environ.get("CESETUP_OUT_DIR") or os.path.join(REPO, "out"))
WORK = os.path.abspath(os.environ.get("CESETUP_BENCH_WORK") or os.path.join(REPO, "build", "bench-e2e"))

# The Wine harness of the end-to-end tests, on a prefix of the bench's own.
h.configure(out_dir=OUT, work_dir=WORK)

CEPACK = os.path.join(h.BIN_DIR, "cepack")
STUB = os.path.join(h.WIN32_DIR, "setup.exe")
MANAGER = r"C:\CE\CEAPPMGR.EXE"


class BenchError(Exception):
    pass


def run(cmd, what, **kw):
    done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600, **kw)
    if done.returncode != 0:
        raise BenchError("%s failed (exit %d):\n%s" % (what, done.returncode, done.stdout.decode("latin-1")))
    return done.stdout.decode("latin-1")


def nsis_script(files, compressor, out_exe):
    lines = ['Name "Bench Tool"', 'OutFile "%s"' % out_exe, "SetCompressor /FINAL %s" % compressor,
             "SilentInstall silent", "RequestExecutionLevel user", 'InstallDir "$TEMP\\nsisbench"',
             "Section", '  SetOutPath "$INSTDIR"']
    lines += ['  File "%s"' % f for f in files]
    lines += ["SectionEnd", ""]
    return "\n".join(lines)


def prepare(args, work):
    package = os.path.join(work, "package")
    files = cab_package.make_package(package, args.mb)
    setups = {}
    ours = os.path.join(work, "ours.exe")
    run([CEPACK, "build", package, "-o", ours, "--stub", STUB, "--quiet"], "cepack build")
    setups["ours"] = ours
    if args.baseline_stub:
        base = os.path.join(work, "baseline.exe")
        # An earlier stub may carry no identity of its own: --force past that check.
        run([CEPACK, "build", package, "-o", base, "--stub", args.baseline_stub, "--quiet", "--force"],
            "cepack build (baseline stub)")
        setups["baseline"] = base
    for compressor in ("zlib", "lzma"):
        exe = os.path.join(work, "nsis-%s.exe" % compressor)
        script = os.path.join(work, "nsis-%s.nsi" % compressor)
        with open(script, "w") as f:
            f.write(nsis_script(files, compressor, exe))
        run(["makensis", "-V2", script], "makensis " + compressor)
        setups["nsis-" + compressor] = exe
    return package, files, setups


def prepare_prefix(display):
    if not os.path.isdir(os.path.join(h.PREFIX, "drive_c", "windows", "system32")):
        print("making the Wine prefix %s (once)" % h.PREFIX, flush=True)
        h.make_prefix()
    h.install_standins()
    h.register_manager(display, MANAGER)


def time_ours(display, exe, name, turn, caption):
    """Seconds from the start to the exit, "I agree" pressed at once. Returns
    (seconds, staging folder (unix), the welcome dialog's caption)."""
    temp_win, temp = h.windows_temp_dir("bench_%s_%d" % (name, turn))
    device = os.path.join(WORK, "device-%s" % name)
    shutil.rmtree(device, ignore_errors=True)
    env = {"TEMP": temp_win, "TMP": temp_win, "CESETUP_DEVICE_DIR": device, "CESETUP_RAPI_LOG": None,
           "CESETUP_APPMGR_LOG": None}
    with h.Run(env=env).open(display) as r:
        start = time.monotonic()
        r.start(exe)
        if caption:
            dialog = r.wait_window("#32770", caption, timeout=60)
        else:
            dialog = r.wait_dialog_with_button("I agree", timeout=60)
        if dialog is None:
            raise BenchError("%s: the welcome dialog never appeared" % name)
        r.press(dialog, 1)  # IDOK: "I agree"
        code = r.wait_exit(120)
        seconds = time.monotonic() - start
    if code != 0:
        raise BenchError("%s exited with %s" % (name, code))
    return seconds, temp, dialog.title


def time_nsis(display, exe, name, turn):
    dest_win = r"C:\bench\%s-%d" % (name, turn)
    dest = h.windows_to_unix(dest_win)
    shutil.rmtree(dest, ignore_errors=True)
    with h.Run().open(display) as r:
        start = time.monotonic()
        r._call('start "%s" /S /D=%s' % (h.unix_to_windows(exe), dest_win))
        code = r.wait_exit(120)
        seconds = time.monotonic() - start
    if code != 0:
        raise BenchError("%s exited with %s" % (name, code))
    return seconds, dest


def staged_folder(temp):
    """The staging folder our setup made under its temporary directory."""
    for root, dirs, names in os.walk(temp):
        if "Setup.ini" in names and any(n.upper().endswith(".CAB") for n in names):
            return root
    return None


def check_same(folder, package, names, what):
    for name in names:
        got = os.path.join(folder, name) if folder else None
        if not got or not os.path.isfile(got) or not filecmp.cmp(got, os.path.join(package, name), shallow=False):
            raise BenchError("%s: %s is not the package's" % (what, name))


def main(argv):
    parser = argparse.ArgumentParser(description="Times our setup against NSIS installers under Wine.")
    parser.add_argument("--rounds", type=int, default=7, help="turns of every installer (default 7)")
    parser.add_argument("--mb", type=float, default=12.5, help="size of the three CAB files together (default 12.5)")
    parser.add_argument("--baseline-stub", help="another setup.exe to time over the same package")
    parser.add_argument("--baseline-name", help="what the table calls it (a commit, say)")
    args = parser.parse_args(argv[1:])
    if args.rounds < 1 or args.mb <= 0:
        parser.error("--rounds and --mb take a positive number")
    missing = [p for p in (CEPACK, STUB, os.path.join(h.WIN32_DIR, "uidriver.exe")) if not os.path.isfile(p)]
    if missing:
        raise BenchError("missing %s: build both trees first (make)" % ", ".join(missing))
    for tool in ("wine", "wineserver", "gcab", "makensis", "Xvfb"):
        if shutil.which(tool) is None and not (tool == "Xvfb" and os.environ.get("DISPLAY")):
            raise BenchError("missing: %s (scripts/install-deps.sh installs it)" % tool)

    os.makedirs(WORK, exist_ok=True)
    package, files, setups = prepare(args, WORK)
    total = sum(os.path.getsize(f) for f in files)
    names = [os.path.basename(f) for f in files]
    staged = ["Setup.ini"] + ["%s.%s.CAB" % (cab_package.NAME, s) for s in cab_package.SUFFIXES]
    times = {name: [] for name in setups}
    captions = {}
    with h.Display() as display:
        try:
            prepare_prefix(display)
            # One run of each first, not counted: the prefix and the page cache warm up.
            for turn in range(args.rounds + 1):
                for name, exe in setups.items():
                    if name.startswith("nsis"):
                        seconds, dest = time_nsis(display, exe, name, turn)
                        check_same(dest, package, names, name)
                    else:
                        seconds, temp, captions[name] = time_ours(display, exe, name, turn, captions.get(name))
                        check_same(staged_folder(temp), package, staged, name)
                    if turn > 0:
                        times[name].append(seconds)
        finally:
            h.kill_prefix()

    ours = statistics.median(times["ours"])
    print()
    print("Time to exit under Wine: %.1f MB package (three uncompressed CAB files, data file, logo), "
          "%d interleaved runs each, medians" % (total / 1e6, args.rounds))
    print()
    print("| installer | median s | min s | max s | vs ours |")
    print("|---|---|---|---|---|")
    labels = {"ours": "our setup (start to exit, \"I agree\" at once)",
              "baseline": "our setup as of %s" % args.baseline_name if args.baseline_name
                          else "our setup, baseline stub",
              "nsis-zlib": "NSIS, zlib (silent)", "nsis-lzma": "NSIS, LZMA (silent)"}
    for name, values in times.items():
        m = statistics.median(values)
        print("| %s | %.3f | %.3f | %.3f | %.2fx |" % (labels[name], m, min(values), max(values), m / ours))
    if "baseline" in times:
        print()
        print("Our setup takes %.2f times the time of %s." % (ours / statistics.median(times["baseline"]),
                                                           labels["baseline"]))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except (BenchError, h.HarnessError, subprocess.CalledProcessError) as e:
        print("setup_vs_nsis: %s" % e, file=sys.stderr)
        sys.exit(1)
