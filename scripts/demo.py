#!/usr/bin/env python3
"""`make demo`: packs the example package and runs its setup under Wine.

Steps:
 1. assemble build/demo/package from examples/demo, with one cabinet per
    processor family made by gcab from examples/cabs/common and
    examples/cabs/<family>, under the names its Setup.ini lists in CabFiles;
 2. `cepack build` it into out/demo/<Name>-setup.exe and `cepack verify` that;
 3. run the setup in the Wine prefix build/demo/prefix with the device
    emulator (rapi.dll in system32) and the application-manager stand-in
    (ceappmgr.exe, registered under App Paths as CEAPPMGR.EXE);
 4. print what reached the device, what was staged and what the application
    manager was handed and installed.

With a display ($DISPLAY set, CI not "true", DEMO_AUTO not "1") the windows
open on it for you to click through, and the demo waits until the setup has
ended. Otherwise it runs on a virtual display of its own, answers "I agree",
and saves a screenshot of each stage under out/demo/.

usage: demo.py              the whole demo
       demo.py --assemble DIR   step 1 alone: write the complete example
                                package folder to DIR (no Wine; out/bin/cepack
                                reads its CabFiles list)

Environment: CESETUP_OUT_DIR (the build output, default <repo>/out),
DEMO_AUTO=1 (run unattended even with a display).
Exit status 0 when every step worked, 1 with a message naming the step that
did not.
"""

import os
import shutil
import struct
import subprocess
import sys
import time

import winharness as h
from winharness import read
# The console lines and the package reading `cepack try` uses: one reading of
# a package for both.
from winharness.report import RunError, calls_in_order, fresh_dir, say, step
from winharness.report import package_settings as try_package_settings

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.abspath(os.environ.get("CESETUP_OUT_DIR") or os.path.join(REPO, "out"))
WORK = os.path.join(REPO, "build", "demo")
EXAMPLE = os.path.join(REPO, "examples", "demo")
CAB_SOURCES = os.path.join(REPO, "examples", "cabs")
SHOTS = os.path.join(OUT, "demo")


# The demo's prefix lies under build/demo, apart from the one the tests use.
h.configure(out_dir=OUT, work_dir=WORK)

# Where the stand-in goes: a folder with a blank in its name, as on a real PC.
MANAGER = r"C:\Program Files\Windows CE Services\CEAPPMGR.EXE"
TEMP_UNIX = os.path.join(h.PREFIX, "drive_c", "demo", "temp")
IDOK = 1
IDC_LICENCE_TEXT = 1002
LICENCE_GREEN = (0, 255, 0)
NOTEPAD_TOP = 490


class DemoError(Exception):
    pass


def run_tool(cmd, what):
    """Runs a command, shows its output, and stops the demo when it fails."""
    result = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    for line in result.stdout.splitlines():
        say("    " + line)
    if result.returncode != 0:
        raise DemoError("%s failed (exit status %d): %s" % (what, result.returncode, " ".join(cmd)))
    return result.stdout


def shown(path):
    """A path as the demo prints it: relative to the repository when inside it."""
    path = os.path.abspath(path)
    return os.path.relpath(path, REPO) if path.startswith(REPO + os.sep) else path


# ---------------------------------------------------------------- the package

def package_settings(folder):
    """[AppInfo] with the setup's own defaults and the CabFiles list, as
    `cepack list --settings` prints them for `cepack try`; the demo needs a
    list to make cabinets for."""
    cepack = os.path.join(h.BIN_DIR, "cepack")
    if not os.path.isfile(cepack):
        raise DemoError("missing: %s (run `make`)" % cepack)
    try:
        settings = try_package_settings(folder, cepack)
    except RunError as error:
        raise DemoError(str(error))
    if not settings["cabs"]:
        raise DemoError(os.path.join(folder, "Setup.ini") + ": [CEAppManager] Component names no section with CabFiles")
    return settings


def assemble_package(folder):
    """examples/demo plus one gcab cabinet per CabFiles name ("Base.family.CAB"),
    written to `folder` (which is replaced)."""
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(EXAMPLE, folder)
    settings = package_settings(folder)
    common = os.path.join(CAB_SOURCES, "common")
    for cab in settings["cabs"]:
        parts = cab.split(".")
        family = parts[-2].lower() if len(parts) >= 3 else ""
        own = os.path.join(CAB_SOURCES, family)
        if not family or not os.path.isdir(own):
            raise DemoError("no cabinet sources for %s (looked in %s)" % (cab, own))
        files = [os.path.join(d, n) for d in (common, own) if os.path.isdir(d) for n in sorted(os.listdir(d))]
        out = os.path.join(folder, cab)
        subprocess.run(["gcab", "-c", "-z", "-n", out] + files, check=True)
        say("    %-16s %6d bytes  gcab from %s" % (cab, os.path.getsize(out),
                                                  ", ".join(os.path.relpath(f, REPO) for f in files)))
    return settings


# ---------------------------------------------------------------- the prefix

def register_manager(display):
    """Installs the stand-in where the App Paths entry says the application
    manager is, and sets where Notepad opens: below the folder window, which
    Wine opens at the top left, on the screenshot after the hand-off."""
    notepad = "\n[HKEY_CURRENT_USER\\Software\\Microsoft\\Notepad]\n"
    for name, value in (("iWindowPosX", 0), ("iWindowPosY", NOTEPAD_TOP), ("iWindowPosDX", 1000),
                        ("iWindowPosDY", 768 - NOTEPAD_TOP - 8)):
        notepad += '"%s"=dword:%08x\n' % (name, value)
    h.register_manager(display, MANAGER, also=notepad)


# ---------------------------------------------------------------- the logo

def bitmap_pixel(data, x, y):
    """Colour (r, g, b) at (x, y), top row first, of a paletted 1/4/8-bit BMP."""
    size = struct.unpack_from("<I", data, 14)[0]
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    used = struct.unpack_from("<I", data, 46)[0]
    colours = used or (1 << bits)
    table = 14 + size
    offset = table + 4 * colours
    stride = ((width * bits + 31) // 32) * 4
    row = (height - 1 - y) if height > 0 else y
    bit = x * bits
    byte = data[offset + row * stride + bit // 8]
    index = (byte >> (8 - bits - bit % 8)) & ((1 << bits) - 1)
    b, g, r = data[table + 4 * index:table + 4 * index + 3]
    return r, g, b


def logo_points(data):
    """Corners and centre of the logo with their colours in the file."""
    width, height = struct.unpack_from("<ii", data, 18)
    height = abs(height)
    points = [(0, 0), (width - 1, 0), (width // 2, height // 2), (0, height - 1), (width - 1, height - 1),
              (width // 2, height // 5)]
    return [(x, y, bitmap_pixel(data, x, y)) for x, y in points]


def green_in(image, dialog, rect):
    left, top, right, bottom = (rect[0] - dialog.rect[0], rect[1] - dialog.rect[1],
                                rect[2] - dialog.rect[0], rect[3] - dialog.rect[1])
    return sum(1 for y in range(max(top, 0), min(bottom, image.height))
               for x in range(max(left, 0), min(right, image.width)) if image.pixel(x, y) == LICENCE_GREEN)


# ---------------------------------------------------------------- one run

class Demo:
    def __init__(self, settings, exe, package_dir):
        self.settings = settings
        self.exe = exe
        self.package_dir = package_dir
        self.device = fresh_dir(os.path.join(WORK, "device"))
        fresh_dir(TEMP_UNIX)
        self.temp_win = h.unix_to_windows(TEMP_UNIX) + "\\"
        self.rapi_log = os.path.join(WORK, "rapi.log")
        self.manager_log = os.path.join(WORK, "ceappmgr.log")
        for log in (self.rapi_log, self.manager_log):
            if os.path.exists(log):
                os.remove(log)
        self.staging = os.path.join(TEMP_UNIX, settings["cab"])
        self.exit_code = None
        self.display = None
        self.viewers = []

    def env(self, automatic):
        env = {"TEMP": self.temp_win, "TMP": self.temp_win, "CESETUP_DEVICE_DIR": self.device,
               "CESETUP_RAPI_LOG": self.rapi_log, "CESETUP_APPMGR_LOG": self.manager_log}
        # Slow the copy down, and hold it still after its first chunk (4096
        # bytes, or the whole of a smaller file): by then the progress window
        # has had its first progress message and has drawn itself, so it can
        # be seen, and screenshot, for a while.
        size = os.path.getsize(os.path.join(self.package_dir, self.settings["data"]))
        env.update({"CESETUP_RAPI_WRITE_DELAY_MS": "300", "CESETUP_RAPI_PAUSE_AFTER": str(min(4096, size)),
                    "CESETUP_RAPI_PAUSE_MS": "2500" if automatic else "3000"})
        return env

    def manager_lines(self, wait):
        return h.manager_log_lines(self.manager_log, wait)

    # -- unattended

    def run_automatic(self, display):
        self.display = display
        os.makedirs(SHOTS, exist_ok=True)
        for name in os.listdir(SHOTS):
            if name.endswith(".png"):
                os.remove(os.path.join(SHOTS, name))
        try:
            self.drive(display)
        finally:
            self.end_viewers()

    def drive(self, display):
        with h.Run(env=self.env(True)).open(display) as run:
            run.start(self.exe)
            self.shoot_progress(run)
            dialog = run.wait_dialog_with_button("I agree", timeout=90)
            if dialog is None:
                raise DemoError("the welcome dialog never appeared; windows: %r" % run.windows())
            say("    welcome dialog: %r" % dialog.title)
            self.shoot_welcome(run, dialog)
            run.click(run.button(dialog, "I agree"))
            say('    pressed "I agree"')
            message = self.wait_hand_off(run, dialog)
            self.exit_code = run.wait_exit(60)
            if self.exit_code is None:
                raise DemoError("the setup did not end after the welcome dialog closed")
            say("    the setup ended with exit code %d" % self.exit_code)
            lines = self.manager_lines(30) if message is None else h.read_lines(self.manager_log)
            if message is None:
                self.shoot_after(run)
        if message:
            text = " ".join(part for part in message.splitlines() if part.strip())
            raise DemoError("the hand-off reported: " + text)
        if self.exit_code != 0:
            raise DemoError("the setup ended with exit code %d" % self.exit_code)
        if not any(line == "result ok" for line in lines):
            raise DemoError("the application manager did not install the package: %r" % lines)

    def shoot_progress(self, run):
        deadline = time.monotonic() + 90
        while not any("pause" in line for line in h.read_lines(self.rapi_log)):
            if time.monotonic() > deadline:
                raise DemoError("the copy to the device never started; device log: %r"
                                % h.read_lines(self.rapi_log))
            time.sleep(0.05)
        windows = [w for w in run.windows() if w.visible and w.cls == "#32770"]
        if not windows:
            raise DemoError("no progress window while the data file was copied")
        path = os.path.join(SHOTS, "1-progress-window.png")
        run.screenshot(path, windows[0])
        say("    progress window of the copy to the device: " + shown(path))

    def shoot_welcome(self, run, dialog):
        """Screenshots the dialog until it has painted, then checks the logo
        at client (7, 5) against the colours of Setup.bmp."""
        points = logo_points(read(os.path.join(self.package_dir, "Setup.bmp")))
        origin_x = dialog.client[0] - dialog.rect[0] + 7
        origin_y = dialog.client[1] - dialog.rect[1] + 5
        licence = [c for c in run.children(dialog) if c.id == IDC_LICENCE_TEXT]
        path = os.path.join(SHOTS, "2-welcome-dialog.png")
        deadline = time.monotonic() + 20
        while True:
            image = run.screenshot(path, dialog)
            seen = [(x, y, image.pixel(origin_x + x, origin_y + y)) for x, y, _ in points]
            painted = not licence or green_in(image, dialog, licence[0].rect) > 50
            if (painted and seen == points) or time.monotonic() > deadline:
                break
            time.sleep(0.3)
        say("    welcome dialog: " + shown(path))
        if seen != points:
            raise DemoError("the logo is not in the welcome dialog at (7, 5): expected %r, saw %r"
                            % (points, seen))
        say("    the logo is drawn at (7, 5): its corners and centre match Setup.bmp")

    def wait_hand_off(self, run, dialog):
        """Waits for the dialog to close; answers a SETUP message box if one comes."""
        deadline = time.monotonic() + 60
        message = None
        while time.monotonic() < deadline:
            box = run.wait_window("#32770", "SETUP", timeout=0.5)
            if box is not None:
                message = "\n".join(c.text for c in run.children(box) if c.cls.lower() == "static" and c.text)
                path = os.path.join(SHOTS, "3-hand-off-message.png")
                run.screenshot(path, box)
                say("    the hand-off showed a message: " + shown(path))
                run.press(box, IDOK)
                run.wait_gone(box, 10)
            if run.wait_gone(dialog, 1):
                return message
        raise DemoError("the welcome dialog stayed open after \"I agree\"")

    def shoot_after(self, run):
        """The staging folder in a folder window and the application manager's
        log in Notepad, both inside the prefix's desktop."""
        desktop = run.pixel(1020, 760)
        env = h.wine_env(self.display.env)
        for cmd in (["wine", "explorer", h.unix_to_windows(self.staging)],
                    ["wine", "notepad", h.unix_to_windows(self.manager_log)]):
            self.viewers.append(subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL,
                                                 stderr=subprocess.DEVNULL))
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if run.pixel(300, 240) != desktop and run.pixel(500, NOTEPAD_TOP + 130) != desktop:
                break
            time.sleep(0.3)
        time.sleep(1.5)  # let both finish painting
        path = os.path.join(SHOTS, "3-after-hand-off.png")
        run.screenshot(path)
        say("    the staging folder and the application manager's log: " + shown(path))

    def end_viewers(self):
        """After the prefix was ended (which ends them): collect the wine processes."""
        for viewer in self.viewers:
            try:
                viewer.wait(timeout=10)
            except subprocess.TimeoutExpired:
                viewer.kill()
                viewer.wait()
        self.viewers = []

    # -- with the user

    def run_interactive(self, display):
        with h.Run(env=self.env(False)).open(display) as run:
            run.start(self.exe)
            say("    The setup runs in the Wine desktop window on your display: watch the copy")
            say('    to the device, read the welcome dialog and choose "I agree" (or not).')
            say("    The demo goes on when the setup has ended (Ctrl-C stops it).")
            while self.exit_code is None:
                self.exit_code = run.wait_exit(240)
            say("    the setup ended with exit code %d" % self.exit_code)
            started = any(line == "start" for line in self.manager_lines(1))
            if started:
                self.manager_lines(30)

    # -- what happened

    def report(self):
        step("Pushed to the device (emulated: %s)" % shown(self.device))
        install_dir = os.path.join(self.device, "windows", "AppMgr")
        pushed = []
        for root, dirs, files in os.walk(self.device):
            dirs[:] = sorted(d for d in dirs if os.path.join(root, d) != install_dir)
            for name in sorted(files):
                pushed.append(os.path.join(root, name))
        data = os.path.join(self.package_dir, self.settings["data"])
        for path in pushed:
            device_path = "\\" + os.path.relpath(path, self.device).replace("/", "\\")
            same = os.path.isfile(data) and read(path) == read(data)
            say("    %-28s %7d bytes%s" % (device_path, os.path.getsize(path),
                                          "  (the package's %s, byte for byte)" % self.settings["data"]
                                          if same else ""))
        if not pushed:
            say("    nothing")
        calls = calls_in_order(h.read_lines(self.rapi_log))
        if calls:
            say("    device calls: " + "; ".join(calls))

        step("Staged for the application manager (%s)" % h.unix_to_windows(self.staging))
        staged = sorted(os.listdir(self.staging)) if os.path.isdir(self.staging) else []
        for name in staged:
            path = os.path.join(self.staging, name)
            source = os.path.join(self.package_dir, name)
            same = os.path.isfile(source) and read(path) == read(source)
            say("    %-28s %7d bytes%s" % (name, os.path.getsize(path),
                                          "  (as packed)" if same else "  (DIFFERS from the package)"))
        if not staged:
            say("    nothing")

        step("Handed to the application manager (stand-in log %s)" % shown(self.manager_log))
        lines = h.read_lines(self.manager_log)
        if not lines:
            say("    it was not started")
        installed = []
        for line in lines:
            if line.startswith("cmdline "):
                say("    command line: " + line[len("cmdline "):])
            elif line.startswith(("component ", "cab ", "result ")):
                say("    " + line)
            elif line.startswith("installed "):
                parts = line.split(" ", 2)
                installed.append(parts[1])
                where = self.device_path(parts[2]) if len(parts) > 2 else "?"
                say("    installed %s to %s" % (parts[1], where))
        for name in installed:
            path = os.path.join(self.device, "windows", "AppMgr", "Install", name)
            if not os.path.isfile(path):
                continue
            say("    %s holds:" % name)
            listing = subprocess.run(["gcab", "-l", path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     text=True).stdout
            for entry in listing.splitlines():
                fields = entry.split()
                if len(fields) >= 4 and fields[1].isdigit():  # name, size, date, time, attributes
                    say("        %-14s %6s bytes  %s %s" % (fields[0], fields[1], fields[2], fields[3]))
                else:
                    say("        " + entry)
        return staged, installed

    def device_path(self, windows_path):
        """A Windows path inside the emulated device folder as the device names it."""
        try:
            unix = h.windows_to_unix(windows_path)
        except h.HarnessError:
            return windows_path
        if not unix.startswith(self.device + os.sep):
            return windows_path
        return "\\" + os.path.relpath(unix, self.device).replace("/", "\\")

    def check(self, staged, installed):
        """The end state of an "I agree" run: every file where it belongs, unchanged."""
        data = self.settings["data"]
        on_device = os.path.join(self.device, "windows", data)
        if not os.path.isfile(on_device) or read(on_device) != read(os.path.join(self.package_dir, data)):
            raise DemoError("the device does not hold the package's %s" % data)
        wanted = sorted(["Setup.ini"] + self.settings["cabs"])
        if staged != wanted:
            raise DemoError("staged %r, expected %r" % (staged, wanted))
        for name in staged:
            if read(os.path.join(self.staging, name)) != read(os.path.join(self.package_dir, name)):
                raise DemoError("the staged %s differs from the package's" % name)
        if installed != self.settings["cabs"]:
            raise DemoError("the application manager installed %r, expected %r"
                            % (installed, self.settings["cabs"]))


# ---------------------------------------------------------------- main

def automatic_wanted():
    return (os.environ.get("DEMO_AUTO") == "1" or os.environ.get("CI") == "true"
            or not os.environ.get("DISPLAY"))


def check_tools(automatic):
    missing = []
    for path in (os.path.join(h.BIN_DIR, "cepack"),) + tuple(
            os.path.join(h.WIN32_DIR, n) for n in ("setup.exe", "rapi.dll", "ceappmgr.exe", "uidriver.exe")):
        if not os.path.isfile(path):
            missing.append(path + " (run `make`)")
    for tool in ("gcab", "wine", "wineserver", "wineboot") + (("Xvfb",) if automatic else ()):
        if shutil.which(tool) is None:
            missing.append(tool + " (scripts/install-deps.sh installs it)")
    if missing:
        raise DemoError("missing: " + "; ".join(missing))


def main(argv):
    if argv[1:2] == ["--assemble"]:
        if len(argv) != 3:
            print("usage: demo.py [--assemble DIR]", file=sys.stderr)
            return 2
        if shutil.which("gcab") is None:
            raise DemoError("missing: gcab (scripts/install-deps.sh installs it)")
        folder = os.path.abspath(argv[2])
        if os.path.exists(folder) and (not os.path.isdir(folder) or os.listdir(folder)):
            raise DemoError(folder + ": exists and is not an empty folder")
        step("Assembling the example package in " + shown(folder))
        assemble_package(folder)
        return 0
    if len(argv) != 1:
        print("usage: demo.py [--assemble DIR]", file=sys.stderr)
        return 2
    automatic = automatic_wanted()
    check_tools(automatic)

    step("Assembling the example package in " + shown(os.path.join(WORK, "package")))
    os.makedirs(WORK, exist_ok=True)
    package_dir = os.path.join(WORK, "package")
    settings = assemble_package(package_dir)

    cepack = os.path.join(h.BIN_DIR, "cepack")
    os.makedirs(SHOTS, exist_ok=True)
    stem = "".join(c for c in settings["name"] if c.isalnum()) or "package"
    exe = os.path.join(SHOTS, stem + "-setup.exe")
    step("Packing: cepack build")
    run_tool([cepack, "build", package_dir, "-o", exe], "cepack build")
    step("Checking: cepack verify")
    run_tool([cepack, "verify", exe], "cepack verify")

    step("Preparing the Wine prefix " + shown(h.PREFIX))
    if not os.path.isdir(h.system32()):
        say("    making it (once; this takes a minute)")
        h.make_prefix()
    h.kill_prefix()
    if automatic:
        # The virtual display of the harness, even when a real one is there.
        os.environ.pop("DISPLAY", None)
    display = h.Display()
    try:
        register_manager(display)
        say("    device emulator: C:\\windows\\system32\\rapi.dll")
        say("    application manager stand-in: %s (App Paths CEAPPMGR.EXE)" % MANAGER)
        demo = Demo(settings, exe, package_dir)
        try:
            if automatic:
                step("Running %s unattended on a virtual display" % shown(exe))
                demo.run_automatic(display)
            else:
                step("Running %s on your display (%s)" % (shown(exe), os.environ["DISPLAY"]))
                demo.run_interactive(display)
        except DemoError:
            demo.report()  # what got through before the failure
            raise
        staged, installed = demo.report()
        if automatic:
            demo.check(staged, installed)
    finally:
        h.kill_prefix()
        display.stop()
    step("Done")
    say("    setup program: " + shown(exe))
    if automatic:
        shots = sorted(n for n in os.listdir(SHOTS) if n.endswith(".png"))
        say("    screenshots in %s: %s" % (shown(SHOTS), ", ".join(shots)))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except DemoError as error:
        print("demo: " + str(error), file=sys.stderr)
        sys.exit(1)
    except (h.HarnessError, subprocess.CalledProcessError, subprocess.TimeoutExpired, OSError) as error:
        print("demo: " + str(error), file=sys.stderr)
        sys.exit(1)
    except KeyboardInterrupt:
        h.kill_prefix()
        print("demo: stopped", file=sys.stderr)
        sys.exit(130)
