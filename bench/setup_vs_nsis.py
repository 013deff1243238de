#!/usr/bin/env python3
"""The user's wait, end to end under Wine: our setup against NSIS installers.

Makes a package of three uncompressed CAB files (gcab, from this machine's
shared libraries and documentation), a device data file and a logo, about
12.7 MB in all (bench/cab_package.py); packs it with `cepack build` into our
setup and with Debian's `makensis` into NSIS installers of the same
files, zlib and LZMA, each once with a licence page and once silent. Then
it times, under Wine on a virtual display, every installer started by the
same UI driver with the same settings and a fresh temporary folder of its
own (TEMP and TMP), like against like:

  - our setup from its start to its exit: the unpacking, the push of the
    data file to the emulated device, the welcome dialog (answered with
    "I agree" as soon as it shows), the staging of Setup.ini and the three
    CAB files and the start of the application-manager stand-in;
  - each NSIS installer with a licence page, answered with "I Agree" as
    soon as it shows, installing into a folder under that temporary
    folder and closing by itself when done: the race against our dialog;
  - our setup run with /quiet, and each NSIS installer run silently (/S):
    the race of the unattended installs;
  - two floors, what Wine itself costs: a Win32 program that exits at once
    (bench/win32/floor_trivial_win32.cpp), and one that shows a dialog,
    takes "I agree" and copies the package's files as they are
    (bench/win32/floor_agree_win32.cpp).

Each turn runs every installer once in a shuffled order (the seed is
printed). Prints a Markdown table of the medians, each one's ratio to ours
and to the dialog-and-copy floor, and the download sizes. Every run is
checked: our staging folder, the NSIS folders and the floor's copy hold the
package's files byte for byte.

usage: setup_vs_nsis.py [--rounds N] [--mb N] [--seed N] [--baseline-stub SETUP.EXE [--baseline-name NAME]]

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
import random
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
FLOOR_TRIVIAL = os.path.join(h.WIN32_DIR, "floor_trivial.exe")
FLOOR_AGREE = os.path.join(h.WIN32_DIR, "floor_agree.exe")
MANAGER = r"C:\CE\CEAPPMGR.EXE"


class BenchError(Exception):
    pass


def run(cmd, what, **kw):
    done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600, **kw)
    if done.returncode != 0:
        raise BenchError("%s failed (exit %d):\n%s" % (what, done.returncode, done.stdout.decode("latin-1")))
    return done.stdout.decode("latin-1")


# What the NSIS installers with a page show: a licence about as long as the
# one our setup shows when the package brings none.
LICENCE = ("Bench Tool licence\r\n\r\n" + "This software is provided as it is, without any warranty. "
           "You may install it on the devices you own or manage. " * 12 + "\r\n")


def nsis_script(files, compressor, out_exe, licence=None):
    lines = ['Name "Bench Tool"', 'OutFile "%s"' % out_exe, "SetCompressor /FINAL %s" % compressor,
             "RequestExecutionLevel user", 'InstallDir "$TEMP\\nsisbench"']
    if licence:
        # The classic interface: the licence page, then the progress page,
        # which closes by itself when the files are in place.
        lines += ['LicenseData "%s"' % licence, "Page license", "Page instfiles",
                  "AutoCloseWindow true", "ShowInstDetails nevershow"]
    else:
        lines += ["SilentInstall silent"]
    lines += ["Section", '  SetOutPath "$INSTDIR"']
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
    setups["ours-quiet"] = ours
    licence = os.path.join(work, "nsis-licence.txt")
    with open(licence, "w", newline="") as f:
        f.write(LICENCE)
    for compressor in ("zlib", "lzma"):
        for kind, page in (("", licence), ("-silent", None)):
            name = "nsis-%s%s" % (compressor, kind)
            exe = os.path.join(work, name + ".exe")
            script = os.path.join(work, name + ".nsi")
            with open(script, "w") as f:
                f.write(nsis_script(files, compressor, exe, page))
            run(["makensis", "-V2", script], "makensis " + name)
            setups[name] = exe
    return package, files, setups


def prepare_prefix(display):
    if not os.path.isdir(os.path.join(h.PREFIX, "drive_c", "windows", "system32")):
        print("making the Wine prefix %s (once)" % h.PREFIX, flush=True)
        h.make_prefix()
    h.install_standins()
    h.register_manager(display, MANAGER)


def fresh_env(name, turn):
    """The same settings for every installer of a turn: a fresh temporary
    folder of its own (TEMP and TMP), the emulated device, no logs. The
    prefix's default temporary folder holds what earlier runs left, and an
    installer given it pays for that; none is."""
    temp_win, temp = h.windows_temp_dir("bench_%s_%d" % (name, turn))
    device = os.path.join(WORK, "device-%s" % name)
    shutil.rmtree(device, ignore_errors=True)
    env = {"TEMP": temp_win, "TMP": temp_win, "CESETUP_DEVICE_DIR": device, "CESETUP_RAPI_LOG": None,
           "CESETUP_APPMGR_LOG": None}
    return env, temp_win, temp


def time_dialog_run(display, name, turn, command, caption, env, button="I agree"):
    """Seconds from the start of `command` to its exit, its dialog answered
    with `button` (IDOK) as soon as it shows. Returns (seconds, caption).
    The first turn finds the dialog by its button and learns its caption;
    later turns wait for that caption in the driver, which looks every few
    milliseconds, so that no installer pays for the harness's polling."""
    with h.Run(env=env).open(display) as r:
        start = time.monotonic()
        r._call("start " + command)
        if caption:
            dialog = r.wait_window("#32770", caption, timeout=60)
        else:
            dialog = r.wait_dialog_with_button(button, timeout=60)
        if dialog is None:
            raise BenchError("%s: the dialog never appeared" % name)
        r.press(dialog, 1)  # IDOK: "I agree"
        code = r.wait_exit(120)
        seconds = time.monotonic() - start
    if code != 0:
        raise BenchError("%s exited with %s" % (name, code))
    return seconds, dialog.title


def time_plain_run(display, name, command, env):
    """Seconds from the start of `command` to its exit, nothing answered."""
    with h.Run(env=env).open(display) as r:
        start = time.monotonic()
        r._call("start " + command)
        code = r.wait_exit(120)
        seconds = time.monotonic() - start
    if code != 0:
        raise BenchError("%s exited with %s" % (name, code))
    return seconds


def one_turn(display, name, exe, turn, captions, package, files, staged):
    """Times one run of installer `name` and checks what it left."""
    env, temp_win, temp = fresh_env(name, turn)
    quoted = '"%s"' % h.unix_to_windows(exe)
    names = [os.path.basename(f) for f in files]
    if name.startswith("nsis"):
        # /D= must come last and unquoted; it sets the folder with or without /S.
        dest_win = temp_win + "nsis"
        if name.endswith("-silent"):
            seconds = time_plain_run(display, name, "%s /S /D=%s" % (quoted, dest_win), env)
        else:
            seconds, captions[name] = time_dialog_run(display, name, turn, "%s /D=%s" % (quoted, dest_win),
                                                      captions.get(name), env, button="I Agree")
        check_same(os.path.join(temp, "nsis"), package, names, name)
    elif name == "ours-quiet":
        seconds = time_plain_run(display, name, quoted + " /quiet", env)
        check_same(staged_folder(temp), package, staged, name)
    elif name == "floor-trivial":
        seconds = time_plain_run(display, name, quoted, env)
    elif name == "floor-agree":
        command = quoted + " floor " + " ".join('"%s"' % h.unix_to_windows(f) for f in files)
        seconds, captions[name] = time_dialog_run(display, name, turn, command, captions.get(name), env)
        check_same(os.path.join(temp, "floor"), package, names, name)
    else:
        seconds, captions[name] = time_dialog_run(display, name, turn, quoted, captions.get(name), env)
        check_same(staged_folder(temp), package, staged, name)
    return seconds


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
    parser.add_argument("--rounds", type=int, default=8, help="turns of every installer (default 8)")
    parser.add_argument("--mb", type=float, default=12.5, help="size of the three CAB files together (default 12.5)")
    parser.add_argument("--seed", type=int, default=None, help="the seed of the turns' order (default: from the clock)")
    parser.add_argument("--baseline-stub", help="another setup.exe to time over the same package")
    parser.add_argument("--baseline-name", help="what the table calls it (a commit, say)")
    args = parser.parse_args(argv[1:])
    if args.rounds < 1 or args.mb <= 0:
        parser.error("--rounds and --mb take a positive number")
    missing = [p for p in (CEPACK, STUB, FLOOR_TRIVIAL, FLOOR_AGREE, os.path.join(h.WIN32_DIR, "uidriver.exe"))
               if not os.path.isfile(p)]
    if missing:
        raise BenchError("missing %s: build both trees first (make)" % ", ".join(missing))
    for tool in ("wine", "wineserver", "gcab", "makensis", "Xvfb"):
        if shutil.which(tool) is None and not (tool == "Xvfb" and os.environ.get("DISPLAY")):
            raise BenchError("missing: %s (scripts/install-deps.sh installs it)" % tool)
    seed = args.seed if args.seed is not None else int(time.time()) % 100000
    shuffle = random.Random(seed)

    os.makedirs(WORK, exist_ok=True)
    package, files, setups = prepare(args, WORK)
    setups["floor-trivial"] = FLOOR_TRIVIAL
    setups["floor-agree"] = FLOOR_AGREE
    total = sum(os.path.getsize(f) for f in files)
    staged = ["Setup.ini"] + ["%s.%s.CAB" % (cab_package.NAME, s) for s in cab_package.SUFFIXES]
    times = {name: [] for name in setups}
    captions = {}
    with h.Display() as display:
        try:
            prepare_prefix(display)
            # One run of each first, not counted: the prefix and the page cache
            # warm up. Every turn then runs each installer once, in an order
            # of its own, so that no installer always follows the same one.
            for turn in range(args.rounds + 1):
                order = list(setups)
                if turn > 0:
                    shuffle.shuffle(order)
                for name in order:
                    seconds = one_turn(display, name, setups[name], turn, captions, package, files, staged)
                    if turn > 0:
                        times[name].append(seconds)
        finally:
            h.kill_prefix()

    ours = statistics.median(times["ours"])
    floor = statistics.median(times["floor-agree"])
    print("### The whole run under Wine, against NSIS and the floor")
    print()
    print("%.1f MB package (three uncompressed CAB files, data file, logo); every installer started by the "
          "same UI driver on the same virtual display with a fresh temporary folder of its own; %d turns, "
          "each installer once per turn in a shuffled order (seed %d), after one turn not counted; "
          "medians." % (total / 1e6, args.rounds, seed))
    print()
    print("| installer | median s | min s | max s | vs ours | vs floor |")
    print("|---|---|---|---|---|---|")
    labels = {"ours": "our setup (start to exit, \"I agree\" at once)",
              "baseline": "our setup as of %s" % args.baseline_name if args.baseline_name
                          else "our setup, baseline stub",
              "ours-quiet": "our setup, /quiet (start to exit)",
              "nsis-zlib": "NSIS, zlib (licence page, \"I Agree\" at once)",
              "nsis-lzma": "NSIS, LZMA (licence page, \"I Agree\" at once)",
              "nsis-zlib-silent": "NSIS, zlib (silent, /S)", "nsis-lzma-silent": "NSIS, LZMA (silent, /S)",
              "floor-trivial": "floor: a Win32 program that exits at once",
              "floor-agree": "floor: one dialog, \"I agree\", a plain copy of the package's files"}
    for name, values in times.items():
        m = statistics.median(values)
        print("| %s | %.3f | %.3f | %.3f | %.2fx | %.2fx |" % (labels[name], m, min(values), max(values),
                                                             m / ours, m / floor))
    print()
    zlib = statistics.median(times["nsis-zlib"])
    quiet = statistics.median(times["ours-quiet"])
    zlib_silent = statistics.median(times["nsis-zlib-silent"])
    print("With its dialog answered at once, our setup takes %.2f times the time of NSIS-zlib with its "
          "licence page answered at once (goal: at most 1.00) and %.2f times the dialog-and-copy floor "
          "(goal: at most 1.80). Unattended, /quiet takes %.2f times NSIS-zlib's /S." % (
              ours / zlib, ours / floor, quiet / zlib_silent))
    if "baseline" in times:
        print("It takes %.2f times the time of %s." % (ours / statistics.median(times["baseline"]),
                                                      labels["baseline"]))
    sizes = ", ".join("%s %d bytes" % (name, os.path.getsize(setups[name]))
                      for name in ("ours", "nsis-zlib", "nsis-lzma"))
    print()
    print("Download sizes: %s (ours is %.2fx NSIS-LZMA, %.2fx NSIS-zlib)." % (
        sizes, os.path.getsize(setups["ours"]) / os.path.getsize(setups["nsis-lzma"]),
        os.path.getsize(setups["ours"]) / os.path.getsize(setups["nsis-zlib"])))
    print()
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except (BenchError, h.HarnessError, subprocess.CalledProcessError) as e:
        print("setup_vs_nsis: %s" % e, file=sys.stderr)
        sys.exit(1)
