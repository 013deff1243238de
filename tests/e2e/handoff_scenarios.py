"""The welcome dialog and the hand-off to the application manager under Wine.

Each test packs a package, runs setup.exe in a prefix of its own (not the one
of the other scenarios: these tests rewrite the App Paths entry of the
application manager) with its own temporary folder and emulated device, and
checks what the dialog shows, what was staged and how the application
manager stand-in (out/win32/ceappmgr.exe) was started.

Run one test: python3 handoff_scenarios.py HandOffScenarios.test_agree_pocket_pc
"""

import os
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402
import setup_resources  # noqa: E402

IDOK, IDCANCEL = 1, 2
IDC_WELCOME_TEXT, IDC_LICENCE_TEXT = 1000, 1002
VK_RETURN, VK_ESCAPE = 0x0D, 0x1B

APP_PATHS = r"HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\CEAPPMGR.EXE"
# Where the stand-in is installed: a folder with a blank, as on a real PC.
MANAGER = r"C:\Program Files\Windows CE Services\CEAPPMGR.EXE"
# A second install without blanks, for the Windows 98 scenario and others.
PLAIN_MANAGER = r"C:\CE\CEAPPMGR.EXE"
# What an unquoted start of MANAGER would run instead: a decoy that logs too.
DECOY = r"C:\Program.exe"
WIN98_EXE = "setup98.exe"

NOT_INSTALLED = "Windows CE Service:\n\nCeAppMgr.exe is not installed correctly"
NOT_FOUND = "Windows CE Service:\n\nCan not find CeAppMgr.exe"
COPY_FAILED = "Setup:\n\nCan not copy one for more file(s) needed for setup"
START_FAILED = "WinExec:\n\nCan not lunch CeAppMgr.exe"

SUFFIXES = {1: ["mips", "sh3", "arm"], 4: ["arm"], 6: ["mips", "sh3", "arm", "e100"]}
DISPLAY_NAMES = {1: "Pocket PC", 4: "iPaq", 6: "E10X/PocketPC"}


# ---------------------------------------------------------------- packages

def logo_bmp():
    """A 24 x 16 4-bit logo with a 16-entry colour table: red left half, blue
    right half, a yellow top row. Colours are pure so that no display mode
    dithers them."""
    width, height = 24, 16
    table = [(0, 0, 0), (255, 0, 0), (0, 0, 255), (255, 255, 0)] + [(0, 0, 0)] * 12
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in table)
    rows = []
    for y in range(height):  # top row first here; stored bottom-up below
        if y == 0:
            indexes = [3] * width
        else:
            indexes = [1] * (width // 2) + [2] * (width // 2)
        packed = bytes((indexes[x] << 4) | indexes[x + 1] for x in range(0, width, 2))
        rows.append(packed.ljust((len(packed) + 3) & ~3, b"\0"))
    bits = b"".join(reversed(rows))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, len(bits), 0, 0, 16, 0)
    offset = 14 + len(info) + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(bits), 0, 0, offset)
    return header + info + palette + bits


LOGO_SIZE = (24, 16)
LOGO_TOP = (255, 255, 0)
LOGO_LEFT = (255, 0, 0)
LOGO_RIGHT = (0, 0, 255)


def cab_bytes(name):
    """Stand-in CAB contents, different for every name and long enough to
    take the decoder through more than one ring of its window."""
    seed = name.encode("latin-1")
    out = bytearray(b"MSCF")
    i = 0
    while len(out) < 6000:
        out += seed + struct.pack("<I", i * 2654435761 & 0xFFFFFFFF)
        i += 1
    return bytes(out)


def setup_ini(cab_base, machine, cab_names, name="Demo App", version="2.5"):
    lines = ["[AppInfo]", "Name=" + name, "Ver=" + version, "CAB=" + cab_base, "ZDX=demo.zdx"]
    if machine is not None:
        lines.append("Machine=%d" % machine)
    lines += ["", "[CEAppManager]", "Version=1.0", "Component=SETUPDISK", "",
              "[SETUPDISK]", "Description=Demo App", "CabFiles=" + ",".join(cab_names), ""]
    return "\r\n".join(lines).encode("latin-1")


class Package:
    """Entries of one payload; `cabs` are the stored names, in archive order."""

    def __init__(self, machine=None, cab_base="Demo", cabs=None, logo=True, name="Demo App"):
        kind = machine if machine is not None else 1
        self.name = name
        self.cab_base = cab_base
        self.kind = kind
        self.cabs = cabs if cabs is not None else ["%s.%s.CAB" % (cab_base, s) for s in SUFFIXES[kind]]
        self.listed = ["%s.%s.CAB" % (cab_base, s) for s in SUFFIXES[kind]]
        self.ini = setup_ini(cab_base, machine, self.listed, name=name)
        self.logo = logo_bmp() if logo is True else logo

    def entries(self):
        entries = [("Setup.ini", self.ini, False)]
        if self.logo is not None:
            entries.append(("Setup.bmp", self.logo, True))
        entries.append(("demo.zdx", b"device data " * 50, True))
        entries += [(cab, cab_bytes(cab), True) for cab in self.cabs]
        return entries


# ---------------------------------------------------------------- the prefix

def regedit(text):
    """Imports a .reg text into the prefix. The wineserver that this starts
    lingers and the runs after it join it, so it gets the test display: a
    desktop started without one would leave every later window unseen."""
    path = os.path.join(h.WORK_DIR, "handoff.reg")
    os.makedirs(h.WORK_DIR, exist_ok=True)
    with open(path, "w", encoding="latin-1", newline="\r\n") as f:
        f.write("REGEDIT4\n\n" + text + "\n")
    subprocess.run(["wine", "regedit", "/S", h.unix_to_windows(path)],
                   env=h.wine_env(HandOffScenarios.display.env),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120, check=True)


def reg_string(value):
    return '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'


def set_app_paths(default=None, present=True):
    """Replaces the App Paths key: absent, without a default value, or with one."""
    text = "[-%s]\n" % APP_PATHS
    if present:
        text += "\n[%s]\n" % APP_PATHS
        text += ("@=%s\n" % reg_string(default)) if default is not None else '"Path"="C:\\\\CE"\n'
    regedit(text)


def install_managers():
    stand_in = os.path.join(h.WIN32_DIR, "ceappmgr.exe")
    if not os.path.isfile(stand_in):
        raise AssertionError("missing %s: build the win32 tree first" % stand_in)
    for target in (MANAGER, PLAIN_MANAGER, DECOY):
        h.install_file(stand_in, target)
    # Windows 98 for one program only, so the other runs keep the NT family.
    regedit("[HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\%s]\n\"Version\"=\"win98\"\n" % WIN98_EXE)


# ---------------------------------------------------------------- one run

class HandOffRun:
    """One run of a package: its folder, temporary directory, device and logs."""

    def __init__(self, test, name, package, exe_name="setup.exe"):
        self.test = test
        self.package = package
        self.dir = h.scenario_dir("handoff_" + name)
        self.exe = h.build_payload(package.entries(), os.path.join(self.dir, exe_name))
        self.temp_win, self.temp = h.windows_temp_dir("handoff_" + name)
        self.device = os.path.join(self.dir, "device")
        self.manager_log = os.path.join(self.dir, "ceappmgr.log")
        self.env = {"TEMP": self.temp_win, "TMP": self.temp_win, "CESETUP_DEVICE_DIR": self.device,
                    "CESETUP_RAPI_LOG": os.path.join(self.dir, "rapi.log"),
                    "CESETUP_APPMGR_LOG": self.manager_log}
        for folder in (os.path.dirname(h.windows_to_unix(MANAGER)),
                       os.path.dirname(h.windows_to_unix(PLAIN_MANAGER))):
            clear_dir(os.path.join(folder, package.cab_base))

    def staging(self):
        return os.path.join(self.temp, self.package.cab_base)

    def manager_lines(self, wait_for_result):
        """The stand-in's log; when asked, waits for it to finish its work,
        since the setup does not wait for it."""
        deadline = time.monotonic() + 30
        while wait_for_result and time.monotonic() < deadline:
            if any(line.startswith("result") for line in h.read_lines(self.manager_log)):
                break
            time.sleep(0.2)
        return h.read_lines(self.manager_log)


def clear_dir(path):
    if os.path.isdir(path):
        for name in os.listdir(path):
            os.remove(os.path.join(path, name))
        os.rmdir(path)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def listing(folder):
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


class HandOffScenarios(unittest.TestCase):
    display = None

    @classmethod
    def setUpClass(cls):
        if not h.have_wine():
            raise unittest.SkipTest("wine is not installed")
        for name in ("setup.exe", "uidriver.exe", "ceappmgr.exe"):
            if not os.path.isfile(os.path.join(h.WIN32_DIR, name)):
                raise AssertionError("missing %s: build the win32 tree first" % name)
        if not os.path.isdir(h.system32()):
            h.make_prefix()
        cls.display = h.Display()
        install_managers()

    @classmethod
    def tearDownClass(cls):
        if cls.display:
            cls.display.stop()

    # -- helpers

    def open_dialog(self, run, setup):
        run.start(setup.exe)
        title = setup.package.name + " for Windows CE Setup"
        dialog = run.wait_window("#32770", title, timeout=40)
        self.assertIsNotNone(dialog, "no welcome dialog titled %r; windows: %r" % (title, run.windows()))
        return dialog

    def answer_message(self, run, expected):
        """Waits for the hand-off's one message box, checks it and presses OK."""
        box = run.wait_window("#32770", "SETUP", timeout=30)
        self.assertIsNotNone(box, "no SETUP message box; windows: %r" % run.windows())
        texts = [c.text for c in run.children(box) if c.cls.lower() == "static"]
        self.assertIn(expected, texts)
        self.assertEqual(run.icon(box), "error", "a hand-off message shows the error icon")
        self.assertEqual(box.owner, 0, "a hand-off message has no owner window")
        run.press(box, IDOK)
        self.assertTrue(run.wait_gone(box, 10), "the message box stayed")

    def finish(self, run, dialog):
        self.assertTrue(run.wait_gone(dialog, 30), "the welcome dialog stayed open")
        self.assertIsNone(run.wait_window("#32770", "SETUP", timeout=0.5), "a second message box")
        self.assertEqual(run.wait_exit(30), 0)

    def agree_and_expect(self, setup, message=None, how="click"):
        with h.Run(self.display, env=setup.env) as run:
            dialog = self.open_dialog(run, setup)
            if how == "click":
                run.click(run.button(dialog, "I agree"))
            elif how == "enter":
                run.key(dialog, VK_RETURN)
            if message is not None:
                self.answer_message(run, message)
            self.finish(run, dialog)

    def check_staged(self, setup, names):
        """The staging directory holds Setup.ini and `names`, byte for byte."""
        staging = setup.staging()
        self.assertEqual(listing(staging), sorted(["Setup.ini"] + names))
        self.assertEqual(read(os.path.join(staging, "Setup.ini")), setup.package.ini)
        for name in names:
            self.assertEqual(read(os.path.join(staging, name)), cab_bytes(name), name)

    def check_started_once(self, setup, manager, staging_win):
        lines = setup.manager_lines(wait_for_result=True)
        starts = [line for line in lines if line == "start"]
        self.assertEqual(len(starts), 1, lines)
        quoted = manager if manager.startswith('"') else '"%s"' % manager
        self.assertIn('cmdline %s "%s\\Setup.ini"' % (quoted, staging_win), lines)
        self.assertIn("module " + manager.strip('"'), lines)
        self.assertIn("show 5", lines, "the application manager is started with SW_SHOW")
        self.assertEqual(lines[-1], "result ok", lines)
        return lines

    def check_not_started(self, setup):
        # The setup has exited; a started stand-in would have logged by now.
        time.sleep(1.0)
        self.assertEqual(setup.manager_lines(wait_for_result=False), [])

    # -- "I agree"

    def test_agree_pocket_pc(self):
        """No Machine key: kind 1 stages Setup.ini and the mips, sh3 and arm
        CABs; the manager under Program Files is started once, quoted."""
        set_app_paths(MANAGER)
        setup = HandOffRun(self, "pocket_pc", Package())
        self.agree_and_expect(setup)
        self.check_staged(setup, setup.package.listed)
        lines = self.check_started_once(setup, MANAGER, setup.temp_win + "Demo")
        installed = [line.split(" ")[1] for line in lines if line.startswith("installed ")]
        self.assertEqual(installed, setup.package.listed)
        for name in installed:
            self.assertEqual(read(os.path.join(setup.device, "windows", "AppMgr", "Install", name)),
                             cab_bytes(name))
        self.assertNotIn("Setup.bmp", [n for n in os.listdir(setup.temp)])

    def test_agree_ipaq_stages_arm_alone(self):
        set_app_paths(PLAIN_MANAGER)
        setup = HandOffRun(self, "ipaq", Package(machine=4))
        self.agree_and_expect(setup)
        self.check_staged(setup, ["Demo.arm.CAB"])
        self.check_started_once(setup, PLAIN_MANAGER, setup.temp_win + "Demo")

    def test_agree_four_cabs_in_order_under_stored_names(self):
        """Kind 6: four CABs, requested in the order mips, sh3, arm, e100 and
        written under the names the archive stores, whatever their case."""
        set_app_paths(PLAIN_MANAGER)
        stored = ["demo.E100.cab", "DEMO.ARM.CAB", "Demo.sh3.Cab", "demo.mips.cab"]
        package = Package(machine=6, cabs=stored)
        package.listed = list(reversed(stored))  # CabFiles names what is stored
        package.ini = setup_ini("Demo", 6, package.listed)
        setup = HandOffRun(self, "four_cabs", package)
        self.agree_and_expect(setup)
        self.check_staged(setup, stored)
        staged = [os.path.join(setup.staging(), n) for n in reversed(stored)]
        times = [os.stat(p).st_mtime_ns for p in staged]
        self.assertEqual(times, sorted(times), "not extracted in the order mips, sh3, arm, e100")
        self.check_started_once(setup, PLAIN_MANAGER, setup.temp_win + "Demo")

    def test_windows_98_stages_beside_the_manager(self):
        set_app_paths(PLAIN_MANAGER)
        setup = HandOffRun(self, "win98", Package(), exe_name=WIN98_EXE)
        self.agree_and_expect(setup)
        beside = os.path.join(os.path.dirname(h.windows_to_unix(PLAIN_MANAGER)), "Demo")
        self.assertEqual(listing(setup.staging()), [], "staged in the temporary directory")
        self.assertEqual(listing(beside), sorted(["Setup.ini"] + setup.package.listed))
        for name in setup.package.listed:
            self.assertEqual(read(os.path.join(beside, name)), cab_bytes(name), name)
        self.check_started_once(setup, PLAIN_MANAGER, r"C:\CE\Demo")

    def test_windows_98_with_a_quoted_app_paths_value(self):
        # The staging folder comes from the path inside the quotes.
        set_app_paths('"%s"' % PLAIN_MANAGER)
        setup = HandOffRun(self, "win98_quoted", Package(), exe_name=WIN98_EXE)
        self.agree_and_expect(setup)
        beside = os.path.join(os.path.dirname(h.windows_to_unix(PLAIN_MANAGER)), "Demo")
        self.assertEqual(listing(beside), sorted(["Setup.ini"] + setup.package.listed))
        self.check_started_once(setup, '"%s"' % PLAIN_MANAGER, r"C:\CE\Demo")

    def test_temp_dir_of_240_characters_stages_and_starts(self):
        # The command line holds the longest staging path the setup builds.
        set_app_paths(MANAGER)
        setup = HandOffRun(self, "temp_240", Package())
        folder = setup.temp_win + "t" * (240 - len(setup.temp_win) - 1) + "\\"
        self.assertEqual(len(folder), 240)
        setup.temp_win, setup.temp = folder, h.windows_to_unix(folder.rstrip("\\"))
        os.makedirs(setup.temp)
        setup.env.update({"TEMP": folder, "TMP": folder})
        self.agree_and_expect(setup)
        self.check_staged(setup, setup.package.listed)
        self.check_started_once(setup, MANAGER, folder + "Demo")
        self.assertEqual(listing(setup.temp), ["Demo"])

    def test_progress_windows_of_the_hand_off_are_owned_by_the_dialog(self):
        # CABs large enough that their extraction can be watched.
        set_app_paths(MANAGER)
        package = Package()
        big = {name: os.urandom(3 * 1024 * 1024) for name in package.cabs}
        plain_entries = package.entries
        package.entries = lambda: [(n, big.get(n, d), c) for n, d, c in plain_entries()]
        setup = HandOffRun(self, "progress_owner", package)
        with h.Run(self.display, env=setup.env) as run:
            dialog = self.open_dialog(run, setup)
            run.click(run.button(dialog, "I agree"))
            progress = run.wait_window("#32770", "", timeout=20)
            self.assertIsNotNone(progress, "no progress window during the hand-off")
            self.assertEqual(progress.owner, dialog.hwnd, "the hand-off's progress window is owned by the dialog")
            self.finish(run, dialog)
        for name in package.cabs:
            self.assertEqual(read(os.path.join(setup.staging(), name)), big[name], name)

    def test_name_only_package_hands_off(self):
        # With Name alone, the data file and the staging folder both take its
        # value: the data file lies in the run's own folder, so the staging
        # folder can still be made.
        set_app_paths(MANAGER)
        package = Package(cab_base="Solo", name="Solo")
        package.ini = ("[AppInfo]\r\nName=Solo\r\n\r\n[CEAppManager]\r\nVersion=1.0\r\n"
                       "Component=SETUPDISK\r\n\r\n[SETUPDISK]\r\nDescription=Solo\r\nCabFiles=%s\r\n"
                       % ",".join(package.listed)).encode("latin-1")
        data = b"solo device data " * 40
        plain_entries = package.entries
        package.entries = lambda: [e for e in plain_entries() if e[0] != "demo.zdx"] + [("Solo", data, True)]
        setup = HandOffRun(self, "name_only", package)
        self.agree_and_expect(setup)
        self.check_staged(setup, package.listed)
        self.check_started_once(setup, MANAGER, setup.temp_win + "Solo")
        self.assertEqual(read(os.path.join(setup.device, "windows", "Solo")), data)

    def test_quoted_app_paths_value_is_not_quoted_again(self):
        set_app_paths('"%s"' % MANAGER)
        setup = HandOffRun(self, "quoted", Package())
        self.agree_and_expect(setup)
        self.check_staged(setup, setup.package.listed)
        self.check_started_once(setup, '"%s"' % MANAGER, setup.temp_win + "Demo")

    def test_enter_acts_as_i_agree(self):
        set_app_paths(MANAGER)
        setup = HandOffRun(self, "enter", Package())
        self.agree_and_expect(setup, how="enter")
        self.check_staged(setup, setup.package.listed)
        self.check_started_once(setup, MANAGER, setup.temp_win + "Demo")

    # -- failures: one message each, the dialog closes, exit 0, no start

    def test_no_app_paths_key(self):
        set_app_paths(present=False)
        setup = HandOffRun(self, "no_key", Package())
        self.agree_and_expect(setup, NOT_INSTALLED)
        self.assertFalse(os.path.exists(setup.staging()), "a staging directory was made")
        self.check_not_started(setup)

    def test_app_paths_key_without_default_value(self):
        set_app_paths(default=None)
        setup = HandOffRun(self, "no_value", Package())
        self.agree_and_expect(setup, NOT_FOUND)
        self.assertFalse(os.path.exists(setup.staging()), "a staging directory was made")
        self.check_not_started(setup)

    def test_package_missing_one_cab(self):
        set_app_paths(MANAGER)
        package = Package(cabs=["Demo.mips.CAB", "Demo.arm.CAB"])
        setup = HandOffRun(self, "missing_cab", package)
        self.agree_and_expect(setup, COPY_FAILED)
        self.check_staged(setup, ["Demo.mips.CAB", "Demo.arm.CAB"])
        self.check_not_started(setup)

    def test_start_that_fails(self):
        set_app_paths(r"C:\Nowhere\CEAPPMGR.EXE")
        setup = HandOffRun(self, "start_fails", Package())
        self.agree_and_expect(setup, START_FAILED)
        self.check_staged(setup, setup.package.listed)
        self.check_not_started(setup)

    def test_app_paths_value_that_gives_no_program_is_refused(self):
        """A value too long for the 260-byte buffer, and on Windows 98 one too
        short to end in CEAPPMGR.EXE: refused as not found, nothing staged."""
        long_value = "C:\\" + "x" * 290 + "\\CEAPPMGR.EXE"
        cases = (("too long", long_value, "setup.exe"), ("short on 98", r"C:\CE.EXE", WIN98_EXE))
        for label, value, exe in cases:
            with self.subTest(label):
                set_app_paths(value)
                setup = HandOffRun(self, "bad_value_" + label.replace(" ", "_"), Package(), exe_name=exe)
                self.agree_and_expect(setup, NOT_FOUND)
                self.assertFalse(os.path.exists(setup.staging()), "a staging directory was made")
                self.check_not_started(setup)

    # -- declining

    def test_decline_escape_and_close_box_stage_nothing(self):
        set_app_paths(MANAGER)
        for how in ("I do not agree", "escape", "close box"):
            with self.subTest(how):
                setup = HandOffRun(self, "decline_" + how.replace(" ", "_"), Package())
                with h.Run(self.display, env=setup.env) as run:
                    dialog = self.open_dialog(run, setup)
                    if how == "escape":
                        run.key(dialog, VK_ESCAPE)
                    elif how == "close box":
                        run.close_box(dialog)
                    else:
                        run.click(run.button(dialog, how))
                    self.finish(run, dialog)
                self.assertFalse(os.path.exists(setup.staging()), "something was staged")
                self.check_not_started(setup)

    # -- the dialog itself

    def dialog_controls(self, run, dialog):
        return {c.id: c for c in run.children(dialog)}

    def test_dialog_texts_place_and_logo(self):
        set_app_paths(MANAGER)
        setup = HandOffRun(self, "look", Package())
        with h.Run(self.display, env=setup.env) as run:
            dialog = self.open_dialog(run, setup)
            controls = self.dialog_controls(run, dialog)
            welcome = controls[IDC_WELCOME_TEXT].text
            head = ("Wecome to Demo App version 2.5 Setup.\n\n"
                    "Setup will install Demo App onto your Pocket PC.\n"
                    "Please ensure your Pocket PC is connected and turned on.\n")
            self.assertTrue(welcome.startswith(head), welcome)
            notice = welcome[len(head):]
            self.assertTrue(notice and "\n" not in notice, "publisher notice: %r" % notice)

            statics = [c.text for c in run.children(dialog) if c.id in (-1, 65535)]
            self.assertIn(setup_resources.support_text(), statics)

            licence = controls[IDC_LICENCE_TEXT].text
            self.assertTrue(licence.startswith("***IMPORTANT-READ CAREFULLY***\r\n"), licence[:60])
            self.assertIn('the manufacturer of Demo App ("SOFTWARE").', licence)

            screen = run.screen()
            expected_left = int((screen[0] - dialog.width) / 2)
            expected_top = int((screen[1] - dialog.height - 27) / 2)
            self.assertEqual(dialog.rect[:2], (expected_left, expected_top))

            image = self.wait_logo(run, dialog, present=True)
            # The licence box: black behind green text.
            box = controls[IDC_LICENCE_TEXT].rect
            colours = self.colours_in(image, dialog, box)
            self.assertGreater(colours.get((0, 0, 0), 0), colours.get((0, 255, 0), 0))
            self.assertGreater(colours.get((0, 255, 0), 0), 50, "no green text")
            welcome_box = controls[IDC_WELCOME_TEXT].rect
            self.assertNotIn((0, 255, 0), self.colours_in(image, dialog, welcome_box))
            run.click(run.button(dialog, "I do not agree"))
            self.finish(run, dialog)

    def test_missing_or_damaged_logo_shows_none(self):
        set_app_paths(MANAGER)
        damaged = logo_bmp()[:14 + 40 + 20]  # the colour table is cut short
        for label, logo in (("missing", None), ("damaged", damaged)):
            with self.subTest(label):
                setup = HandOffRun(self, "logo_" + label, Package(logo=logo))
                with h.Run(self.display, env=setup.env) as run:
                    dialog = self.open_dialog(run, setup)
                    self.wait_logo(run, dialog, present=False, name="welcome_no_logo_%s.png" % label)
                    run.click(run.button(dialog, "I do not agree"))
                    self.finish(run, dialog)
                self.assertNotIn("Setup.bmp", os.listdir(setup.temp))

    def logo_origin(self, dialog):
        """Screen pixel of client (7, 5), relative to the window's rectangle."""
        return dialog.client[0] - dialog.rect[0] + 7, dialog.client[1] - dialog.rect[1] + 5

    def wait_logo(self, run, dialog, present, name=None):
        """Screenshots the dialog until it has painted (green licence text in
        its box) and, with a logo, until the logo is drawn; checks the strip
        left of the texts. The screenshot is kept under test-artifacts."""
        x, y = self.logo_origin(dialog)
        w, hgt = LOGO_SIZE
        licence = self.dialog_controls(run, dialog)[IDC_LICENCE_TEXT].rect
        name = name or ("welcome_with_logo.png" if present else "welcome_no_logo.png")
        deadline = time.monotonic() + 15
        settled = 0
        while True:
            image = run.screenshot(h.artifact_path(name), dialog)
            logo = (image.pixel(x, y), image.pixel(x + w - 1, y + 1), image.pixel(x, y + hgt - 1),
                    image.pixel(x + w - 1, y + hgt - 1))
            painted = self.colours_in(image, dialog, licence).get((0, 255, 0), 0) > 50
            done = painted and (logo == (LOGO_TOP, LOGO_RIGHT, LOGO_LEFT, LOGO_RIGHT) or not present)
            # Without a logo, look twice: a logo posted after the paint would
            # show on the second look.
            settled = settled + 1 if done else 0
            if settled >= (1 if present else 2) or time.monotonic() > deadline:
                break
            time.sleep(0.3)
        self.assertTrue(painted, "the dialog never painted its licence box")
        if present:
            self.assertEqual(logo, (LOGO_TOP, LOGO_RIGHT, LOGO_LEFT, LOGO_RIGHT), "logo not at (7, 5)")
            outside = (image.pixel(x + w, y + 2), image.pixel(x - 1, y + 2), image.pixel(x + 2, y + hgt))
            background = image.pixel(x + 60, y + 100)
            self.assertEqual(outside, (background,) * 3, "logo larger than its bitmap")
        else:
            strip = self.colours_in(image, dialog, None, (x - 7, y - 5, x + 100, y + 100))
            self.assertEqual(len(strip), 1, "the logo strip is not plain: %r" % strip)
        return image

    def colours_in(self, image, dialog, screen_rect, local=None):
        """{colour: count} inside a child's screen rectangle (or a rectangle
        relative to the dialog's window rectangle)."""
        if local is None:
            l, t, r, b = screen_rect
            local = (l - dialog.rect[0], t - dialog.rect[1], r - dialog.rect[0], b - dialog.rect[1])
        counts = {}
        for yy in range(max(local[1], 0), min(local[3], image.height)):
            for xx in range(max(local[0], 0), min(local[2], image.width)):
                colour = image.pixel(xx, yy)
                counts[colour] = counts.get(colour, 0) + 1
        return counts


if __name__ == "__main__":
    unittest.main()
