#!/usr/bin/env python3
"""`cepack try SETUP.exe [--decline | --quiet | --passive] [--lang ID]`: a
publisher's own setup program run under Wine as a user with a connected
device would run it (python3 standard library only; the Wine work goes
through the winharness package, which lies beside this script when
installed and is on PYTHONPATH in the source tree). With --quiet or
--passive the setup runs with that switch and /log instead: no dialog is
answered, the windows it shows are listed, and its exit code and log are
printed.

Started by `cepack try`, which passes where things are:
    try_wine.py --programs DIR --cepack PATH SETUP.exe [--decline] [--quiet] [--passive] [--lang ID]
  --programs  the folder holding rapi.dll (the device emulator), ceappmgr.exe
              (the application-manager stand-in) and uidriver.exe
  --cepack    the cepack that started this, for `extract` and `verify`
  --lang      the user's language ("de", "pl", 1031, 0x0415): the prefix's
              processes run in its locale, so the setup picks its texts

The run:
 1. `cepack verify` the setup, and `cepack extract` its entries to compare
    with what reaches the device and the staging folder;
 2. a Wine prefix of its own under $XDG_CACHE_HOME/cepack-try (made once),
    with rapi.dll in system32 and ceappmgr.exe registered under App Paths as
    CEAPPMGR.EXE;
 3. the setup on a virtual display, its progress window and welcome dialog
    saved as screenshots, "I agree" (or "I do not agree") pressed;
 4. what was pushed to the device, what was staged for the application
    manager and what it was given.

The report functions below take their places as arguments, so other
scripts that run a setup can share them; the prefix, the stand-in's App
Paths entry and the run itself come from the harness.
Exit status 0 when the setup ran to its end, 1 otherwise.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

import winharness as h
from winharness.report import RunError as TryError, calls_in_order, fresh_dir, package_settings, say, step

# Where the stand-in goes: a folder with a blank in its name, as on a real PC.
MANAGER = r"C:\Program Files\Windows CE Services\CEAPPMGR.EXE"
IDOK, IDCANCEL = 1, 2
IDC_WELCOME_TEXT = 1000


def printable(text):
    """Names from the setup as the terminal should see them: control
    characters as escapes, as cepack prints them."""
    out = []
    for ch in text:
        code = ord(ch)
        out.append("\\x%02X" % code if code < 0x20 or 0x7F <= code <= 0x9F else ch)
    return "".join(out)


# ---------------------------------------------------------------- the report

def report_device(device, rapi_log, package_dir, settings):
    step("Pushed to the device (emulated: %s)" % device)
    install_dir = os.path.join(device, "windows", "AppMgr")
    pushed = []
    for root, dirs, files in os.walk(device):
        dirs[:] = sorted(d for d in dirs if os.path.join(root, d) != install_dir)
        pushed += [os.path.join(root, name) for name in sorted(files)]
    data = os.path.join(package_dir, settings["data"])
    for path in pushed:
        device_path = "\\" + os.path.relpath(path, device).replace("/", "\\")
        same = os.path.isfile(data) and h.read(path) == h.read(data)
        say("    %-28s %7d bytes%s" % (printable(device_path), os.path.getsize(path),
                                      "  (the package's %s, byte for byte)" % printable(settings["data"])
                                      if same else ""))
    if not pushed:
        say("    nothing")
    calls = calls_in_order(h.read_lines(rapi_log))
    if calls:
        say("    device calls: " + printable("; ".join(calls)))
    return pushed


def report_staging(staging, package_dir):
    step("Staged for the application manager (%s)" % printable(h.unix_to_windows(staging)))
    staged = sorted(os.listdir(staging)) if os.path.isdir(staging) else []
    for name in staged:
        path = os.path.join(staging, name)
        source = os.path.join(package_dir, name)
        same = os.path.isfile(source) and h.read(path) == h.read(source)
        say("    %-28s %7d bytes%s" % (printable(name), os.path.getsize(path),
                                      "  (as packed)" if same else "  (DIFFERS from the package)"))
    if not staged:
        say("    nothing")
    return staged


def device_path(device, windows_path):
    """A Windows path inside the emulated device folder as the device names it."""
    try:
        unix = h.windows_to_unix(windows_path)
    except h.HarnessError:
        return windows_path
    if not unix.startswith(device + os.sep):
        return windows_path
    return "\\" + os.path.relpath(unix, device).replace("/", "\\")


def report_manager(manager_log, device):
    step("Handed to the application manager (stand-in log %s)" % manager_log)
    lines = h.read_lines(manager_log)
    if not lines:
        say("    it was not started")
    installed = []
    for line in lines:
        if line.startswith("cmdline "):
            say("    command line: " + printable(line[len("cmdline "):]))
        elif line.startswith(("component ", "cab ", "result ")):
            say("    " + printable(line))
        elif line.startswith("installed "):
            parts = line.split(" ", 2)
            installed.append(parts[1])
            where = device_path(device, parts[2]) if len(parts) > 2 else "?"
            say("    installed %s to %s" % (printable(parts[1]), printable(where)))
    for name in installed:
        path = os.path.join(device, "windows", "AppMgr", "Install", name)
        if not os.path.isfile(path) or shutil.which("gcab") is None:
            continue
        say("    %s holds:" % printable(name))
        listing = subprocess.run(["gcab", "-l", path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 text=True, errors="replace").stdout
        for entry in listing.splitlines():
            fields = entry.split()
            if len(fields) >= 4 and fields[1].isdigit():  # name, size, date, time, attributes
                say("        %-14s %6s bytes  %s %s" % (printable(fields[0]), fields[1], fields[2], fields[3]))
            else:
                say("        " + printable(entry))
    return lines, installed


# ---------------------------------------------------------------- one run

class Trial:
    def __init__(self, args, work, settings, package_dir):
        self.args = args
        self.exe = os.path.abspath(args.setup)
        self.settings = settings
        self.package_dir = package_dir
        self.work = work
        self.device = fresh_dir(os.path.join(work, "device"))
        self.temp_unix = fresh_dir(os.path.join(h.PREFIX, "drive_c", "cepack-try", "temp"))
        self.temp_win = h.unix_to_windows(self.temp_unix) + "\\"
        stem = "".join(c for c in os.path.basename(self.exe) if c.isalnum() or c in "-_.") or "setup"
        self.shots = fresh_dir(os.path.join(work, "shots", stem))
        self.rapi_log = os.path.join(work, "rapi.log")
        self.manager_log = os.path.join(work, "ceappmgr.log")
        for log in (self.rapi_log, self.manager_log):
            if os.path.exists(log):
                os.remove(log)
        self.exit_code = None
        self.screenshots = []
        self.message = None

    def env(self):
        env = {"TEMP": self.temp_win, "TMP": self.temp_win, "CESETUP_DEVICE_DIR": self.device,
               "CESETUP_RAPI_LOG": self.rapi_log, "CESETUP_APPMGR_LOG": self.manager_log}
        # Hold the copy still after its first chunk, so the progress window
        # has drawn itself and can be saved.
        data = os.path.join(self.package_dir, self.settings["data"])
        size = os.path.getsize(data) if os.path.isfile(data) else 4096
        env.update({"CESETUP_RAPI_WRITE_DELAY_MS": "100", "CESETUP_RAPI_PAUSE_AFTER": str(max(1, min(4096, size))),
                    "CESETUP_RAPI_PAUSE_MS": "1500"})
        return env

    def shoot(self, run, name, window=None):
        path = os.path.join(self.shots, name)
        run.screenshot(path, window)
        self.screenshots.append(path)
        return path

    def run_unattended(self, display):
        """The setup with /quiet or /passive and /log: every window it shows
        is listed (with /quiet there should be none), then its exit code and
        its log."""
        switch = "/quiet" if self.args.quiet else "/passive"
        log = os.path.join(self.work, "setup.log")
        if os.path.exists(log):
            os.remove(log)
        env = {k: v for k, v in self.env().items() if not k.startswith("CESETUP_RAPI_")}
        seen = set()
        with h.Run(env=env).open(display) as run:
            run.start(self.exe, '%s /log "%s"' % (switch, h.unix_to_windows(log)))
            deadline = time.monotonic() + 300
            while self.exit_code is None:
                for window in run.windows():
                    if window.visible and window.hwnd not in seen:
                        seen.add(window.hwnd)
                        say("    window shown: %r (%d x %d)" % (printable(window.title), window.width,
                                                               window.height))
                self.exit_code = run.wait_exit(0.2)
                if self.exit_code is None and time.monotonic() > deadline:
                    raise TryError("the setup did not end within 300 s")
            if not seen:
                say("    no window was shown")
            say("    the setup ended with exit code %d" % self.exit_code)
            if self.exit_code == 0:
                self.wait_manager(30)
        step("The setup's log (%s)" % log)
        lines = h.read(log).decode("utf-8-sig", "replace").splitlines() if os.path.exists(log) else []
        for line in lines:
            say("    " + printable(line))
        if not lines:
            say("    nothing was logged")

    def run(self, display):
        self.display = display
        if self.args.quiet or self.args.passive:
            return self.run_unattended(display)
        with h.Run(env=self.env()).open(display) as run:
            run.start(self.exe)
            self.shoot_progress(run)
            dialog = self.wait_welcome(run, 90)
            if dialog is None:
                self.exit_code = run.wait_exit(1)
                if self.exit_code is not None:
                    raise TryError("the setup ended with exit code %d before its welcome dialog" % self.exit_code)
                self.shoot(run, "2-no-welcome-dialog.png")
                raise TryError("no welcome dialog appeared; windows: %r" % run.windows())
            say("    welcome dialog: %r" % printable(h.as_shown(dialog.title, display)))
            time.sleep(1.0)  # let it paint its logo and licence
            say("    welcome dialog: " + self.shoot(run, "2-welcome-dialog.png", dialog))
            # The buttons by their ids: a package's texts may word them in
            # the user's language.
            button = [c for c in run.children(dialog) if c.id == (IDCANCEL if self.args.decline else IDOK)][0]
            say("    pressing \"%s\"" % printable(h.as_shown(button.text, display)))
            run.click(button)
            self.wait_hand_off(run, dialog)
            self.exit_code = run.wait_exit(60)
            if self.exit_code is None:
                raise TryError("the setup did not end after the welcome dialog closed")
            say("    the setup ended with exit code %d" % self.exit_code)
            if not self.args.decline and self.message is None:
                self.wait_manager(30)

    def wait_welcome(self, run, timeout):
        """The dialog that holds the welcome text, or None."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for window in run.windows():
                if window.visible and window.cls == "#32770" and \
                        any(c.id == IDC_WELCOME_TEXT for c in run.children(window)):
                    return window
            if run.wait_exit(0) is not None:
                return None
            time.sleep(0.1)
        return None

    def shoot_progress(self, run):
        deadline = time.monotonic() + 90
        while not any("pause" in line for line in h.read_lines(self.rapi_log)):
            if run.wait_exit(0) is not None or time.monotonic() > deadline:
                say("    the copy to the device never started")
                return
            time.sleep(0.05)
        windows = [w for w in run.windows() if w.visible and w.cls == "#32770"]
        if windows:
            say("    progress window of the copy to the device: " +
                self.shoot(run, "1-progress-window.png", windows[0]))

    def wait_hand_off(self, run, dialog):
        """Waits for the dialog to close; answers a SETUP message box if one comes."""
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            # Another dialog with a button is the hand-off's message box,
            # whatever its caption says in the package's texts (a progress
            # window has none).
            boxes = [w for w in run.windows() if w.visible and w.cls == "#32770" and w.hwnd != dialog.hwnd and
                     any(c.cls.lower() == "button" for c in run.children(w))]
            box = boxes[0] if boxes else None
            if box is not None:
                self.message = "\n".join(h.as_shown(c.text, self.display) for c in run.children(box)
                                         if c.cls.lower() == "static" and c.text)
                say("    the hand-off showed a message: " + self.shoot(run, "3-hand-off-message.png", box))
                say("    it says: " + printable(" ".join(self.message.split())))
                run.press(box, IDOK)
                run.wait_gone(box, 10)
            if run.wait_gone(dialog, 1):
                return
        raise TryError("the welcome dialog stayed open after the button was pressed")

    def wait_manager(self, wait):
        h.manager_log_lines(self.manager_log, wait)

    def staging_dir(self):
        """TEMP\\<CAB base> as the hand-off makes it; else the one folder there."""
        named = os.path.join(self.temp_unix, self.settings["cab"])
        if os.path.isdir(named):
            return named
        folders = [os.path.join(self.temp_unix, d) for d in sorted(os.listdir(self.temp_unix))
                   if os.path.isdir(os.path.join(self.temp_unix, d))]
        return folders[0] if len(folders) == 1 else named

    def report(self):
        report_device(self.device, self.rapi_log, self.package_dir, self.settings)
        report_staging(self.staging_dir(), self.package_dir)
        report_manager(self.manager_log, self.device)


# ---------------------------------------------------------------- main

def run_cepack(cepack, args, show=True):
    done = subprocess.run([cepack] + args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          errors="replace")
    if show:
        for line in done.stdout.splitlines():
            say("    " + line)
    return done.returncode, done.stdout


def cache_dir():
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "cepack-try")


def main(argv):
    parser = argparse.ArgumentParser(prog="cepack try")
    parser.add_argument("--programs", required=True)
    parser.add_argument("--cepack", required=True)
    parser.add_argument("--decline", action="store_true")
    parser.add_argument("--quiet", action="store_true")
    parser.add_argument("--passive", action="store_true")
    parser.add_argument("--lang")
    parser.add_argument("setup")
    args = parser.parse_args(argv[1:])

    work = os.environ.get("CEPACK_TRY_WORK") or cache_dir()
    os.makedirs(work, exist_ok=True)
    h.configure(out_dir=os.path.dirname(os.path.abspath(args.programs)), work_dir=work, win32_dir=args.programs)

    missing = [t for t in ("wine", "wineserver", "wineboot") if shutil.which(t) is None]
    if shutil.which("Xvfb") is None:  # the run has a virtual display of its own
        missing.append("Xvfb")
    if missing:
        raise TryError("missing: %s (on Debian or Ubuntu: sudo apt-get install wine wine32:i386 xvfb xauth)"
                       % ", ".join(missing))

    step("Checking %s: cepack verify" % printable(args.setup))
    code, _ = run_cepack(args.cepack, ["verify", args.setup])
    if code == 2:
        raise TryError("cepack verify could not read the arguments")
    if code != 0:
        say("    (verify found problems; running the setup anyway, to show what they do)")

    with tempfile.TemporaryDirectory(prefix="cepack-try-") as unpacked:
        code, out = run_cepack(args.cepack, ["extract", args.setup, "-C", unpacked, "--quiet"], show=False)
        if code != 0:
            say("    cepack extract: " + " ".join(out.split()))
        settings = package_settings(args.setup, args.cepack)

        step("Preparing the Wine prefix " + h.PREFIX)
        if not os.path.isdir(h.system32()):
            say("    making it (once; this takes a minute)")
            h.make_prefix()
        h.kill_prefix()
        os.environ.pop("DISPLAY", None)  # always the harness's own virtual display
        display = h.Display()
        trial = None
        try:
            if args.lang:
                display = h.in_locale(display, args.lang, os.path.join(work, "locales"))
                say("    the user's language: %s (locale %s)" % (args.lang, h.unix_locale(args.lang)))
            h.register_manager(display, MANAGER)
            say("    device emulator: C:\\windows\\system32\\rapi.dll (the device is %s)" % os.path.join(work, "device"))
            say("    application manager stand-in: %s (App Paths CEAPPMGR.EXE)" % MANAGER)
            trial = Trial(args, work, settings, unpacked)
            step("Running %s on a virtual display" % printable(os.path.abspath(args.setup)))
            try:
                trial.run(display)
            finally:
                trial.report()
        finally:
            h.kill_prefix()
            getattr(display, "display", display).stop()
        step("Done")
        if trial.screenshots:
            say("    screenshots:")
            for path in trial.screenshots:
                say("      " + path)
        if trial.message:
            say("    the hand-off reported a problem (see its message above)")
    return 0 if trial.exit_code is not None else 1


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except TryError as error:
        print("cepack try: " + str(error), file=sys.stderr)
        sys.exit(1)
    except KeyboardInterrupt:
        h.kill_prefix()
        print("cepack try: stopped", file=sys.stderr)
        sys.exit(130)
    except Exception as error:  # the harness's and the system's own errors
        if isinstance(error, h.HarnessError):
            print("cepack try: " + str(error), file=sys.stderr)
            sys.exit(1)
        if isinstance(error, (subprocess.CalledProcessError, subprocess.TimeoutExpired, OSError)):
            print("cepack try: " + str(error), file=sys.stderr)
            sys.exit(1)
        raise
