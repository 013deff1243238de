"""The welcome dialog and the hand-off to the application manager under Wine.

Each test packs a package, runs setup.exe in a prefix of its own (not the one
of the other scenarios: these tests rewrite the App Paths entry of the
application manager) with its own temporary folder and emulated device, and
checks what the dialog shows, what was staged and how the application
manager stand-in (out/win32/ceappmgr.exe) was started.

Run one test: /usr/bin/python3 handoff_scenarios.py HandOffScenarios.test_agree_pocket_pc
(--out-dir and --work-dir name other places; --list lists the scenarios)
"""

import os
import sys
import time

import winharness as h
from winharness import listing, read
from packages import LOGO_LEFT, LOGO_RIGHT, LOGO_SIZE, LOGO_TOP, Package, cab_bytes, logo_bmp, setup_ini
import setup_resources

IDOK, IDCANCEL = 1, 2
IDC_WELCOME_TEXT, IDC_LICENCE_TEXT = 1000, 1002
VK_RETURN, VK_ESCAPE = 0x0D, 0x1B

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


def hand_off_run(name, package, exe_name="setup.exe"):
    """One run of a package, with nothing staged beside either manager by an earlier run."""
    for folder in (os.path.dirname(h.windows_to_unix(MANAGER)),
                   os.path.dirname(h.windows_to_unix(PLAIN_MANAGER))):
        h.clear_dir(os.path.join(folder, package.cab_base))
    setup = h.Run("handoff_" + name, package.entries(), exe_name=exe_name, cab=package.cab_base)
    setup.package = package
    return setup


class HandOffScenarios(h.Scenarios):
    programs = ("setup.exe", "uidriver.exe", "ceappmgr.exe")

    @classmethod
    def prepare(cls, display):
        stand_in = os.path.join(h.WIN32_DIR, "ceappmgr.exe")
        for target in (MANAGER, PLAIN_MANAGER, DECOY):
            h.install_file(stand_in, target)
        # Windows 98 for one program only, so the other runs keep the NT family.
        h.regedit(display, "[HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\%s]\n\"Version\"=\"win98\"\n" % WIN98_EXE)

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
        with setup.open(self.display) as run:
            dialog = self.open_dialog(run, setup)
            if how == "click":
                run.click(run.button(dialog, "I agree"))
            elif how == "enter":
                run.key(dialog, VK_RETURN)
            if message is not None:
                self.answer_message(run, message)
            self.finish(run, dialog)
            if message is None:
                # Closing the run ends every process of the prefix: let the
                # application manager it started write its last line first.
                setup.manager_lines(wait_for_result=True, wait=60)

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
        h.set_app_paths(self.display, MANAGER)
        setup = hand_off_run("pocket_pc", Package())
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
        h.set_app_paths(self.display, PLAIN_MANAGER)
        setup = hand_off_run("ipaq", Package(machine=4))
        self.agree_and_expect(setup)
        self.check_staged(setup, ["Demo.arm.CAB"])
        self.check_started_once(setup, PLAIN_MANAGER, setup.temp_win + "Demo")

    def test_agree_four_cabs_in_order_under_stored_names(self):
        """Kind 6: four CABs, requested in the order mips, sh3, arm, e100 and
        written under the names the archive stores, whatever their case."""
        h.set_app_paths(self.display, PLAIN_MANAGER)
        stored = ["demo.E100.cab", "DEMO.ARM.CAB", "Demo.sh3.Cab", "demo.mips.cab"]
        package = Package(machine=6, cabs=stored)
        package.listed = list(reversed(stored))  # CabFiles names what is stored
        package.ini = package.setup_ini(6, package.listed)
        setup = hand_off_run("four_cabs", package)
        self.agree_and_expect(setup)
        self.check_staged(setup, stored)
        staged = [os.path.join(setup.staging(), n) for n in reversed(stored)]
        times = [os.stat(p).st_mtime_ns for p in staged]
        self.assertEqual(times, sorted(times), "not extracted in the order mips, sh3, arm, e100")
        self.check_started_once(setup, PLAIN_MANAGER, setup.temp_win + "Demo")

    def test_windows_98_stages_beside_the_manager(self):
        h.set_app_paths(self.display, PLAIN_MANAGER)
        setup = hand_off_run("win98", Package(), exe_name=WIN98_EXE)
        self.agree_and_expect(setup)
        beside = os.path.join(os.path.dirname(h.windows_to_unix(PLAIN_MANAGER)), "Demo")
        self.assertEqual(listing(setup.staging()), [], "staged in the temporary directory")
        self.assertEqual(listing(beside), sorted(["Setup.ini"] + setup.package.listed))
        for name in setup.package.listed:
            self.assertEqual(read(os.path.join(beside, name)), cab_bytes(name), name)
        self.check_started_once(setup, PLAIN_MANAGER, r"C:\CE\Demo")

    def test_windows_98_with_a_quoted_app_paths_value(self):
        # The staging folder comes from the path inside the quotes.
        h.set_app_paths(self.display, '"%s"' % PLAIN_MANAGER)
        setup = hand_off_run("win98_quoted", Package(), exe_name=WIN98_EXE)
        self.agree_and_expect(setup)
        beside = os.path.join(os.path.dirname(h.windows_to_unix(PLAIN_MANAGER)), "Demo")
        self.assertEqual(listing(beside), sorted(["Setup.ini"] + setup.package.listed))
        self.check_started_once(setup, '"%s"' % PLAIN_MANAGER, r"C:\CE\Demo")

    def test_temp_dir_of_240_characters_stages_and_starts(self):
        # The command line holds the longest staging path the setup builds.
        h.set_app_paths(self.display, MANAGER)
        setup = hand_off_run("temp_240", Package())
        folder = setup.temp_win + "t" * (240 - len(setup.temp_win) - 1) + "\\"
        self.assertEqual(len(folder), 240)
        setup.temp_win, setup.temp = folder, h.windows_to_unix(folder.rstrip("\\"))
        os.makedirs(setup.temp)
        setup.env.update({"TEMP": folder, "TMP": folder})
        self.agree_and_expect(setup)
        self.check_staged(setup, setup.package.listed)
        self.check_started_once(setup, MANAGER, folder + "Demo")
        self.assertEqual(listing(setup.temp), ["Demo"])

    def test_setup_ends_while_the_manager_is_still_coming_up(self):
        """The hand-off starts the application manager and lets it run: the
        setup has exited while the stand-in still waits at its gate, and the
        stand-in then does its work."""
        h.set_app_paths(self.display, MANAGER)
        setup = hand_off_run("no_wait", Package())
        gate = os.path.join(setup.dir, "gate")
        setup.env["CESETUP_APPMGR_GATE"] = gate
        # Within one run: closing it ends whatever still runs in the prefix.
        with setup.open(self.display) as run:
            dialog = self.open_dialog(run, setup)
            run.click(run.button(dialog, "I agree"))
            self.finish(run, dialog)
            deadline = time.monotonic() + 30
            while not any(line.startswith("waiting ") for line in setup.manager_lines()):
                self.assertLess(time.monotonic(), deadline, "the manager was never started")
                time.sleep(0.2)
            self.assertFalse(any(line.startswith("result") for line in setup.manager_lines()),
                             "the manager got past its gate before the setup ended")
            with open(gate, "w"):
                pass
            self.check_started_once(setup, MANAGER, setup.temp_win + "Demo")

    def test_progress_windows_of_the_hand_off_are_owned_by_the_dialog(self):
        # CABs large enough that their extraction can be watched.
        h.set_app_paths(self.display, MANAGER)
        package = Package()
        big = {name: os.urandom(3 * 1024 * 1024) for name in package.cabs}
        plain_entries = package.entries
        package.entries = lambda: [(n, big.get(n, d), c) for n, d, c in plain_entries()]
        setup = hand_off_run("progress_owner", package)
        with setup.open(self.display) as run:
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
        h.set_app_paths(self.display, MANAGER)
        package = Package(cab_base="Solo", name="Solo")
        package.ini = setup_ini([("Name", "Solo")], "SETUPDISK", package.listed, "Solo")
        data = b"solo device data " * 40
        plain_entries = package.entries
        package.entries = lambda: [e for e in plain_entries() if e[0] != "demo.zdx"] + [("Solo", data, True)]
        setup = hand_off_run("name_only", package)
        self.agree_and_expect(setup)
        self.check_staged(setup, package.listed)
        self.check_started_once(setup, MANAGER, setup.temp_win + "Solo")
        self.assertEqual(read(os.path.join(setup.device, "windows", "Solo")), data)

    def test_quoted_app_paths_value_is_not_quoted_again(self):
        h.set_app_paths(self.display, '"%s"' % MANAGER)
        setup = hand_off_run("quoted", Package())
        self.agree_and_expect(setup)
        self.check_staged(setup, setup.package.listed)
        self.check_started_once(setup, '"%s"' % MANAGER, setup.temp_win + "Demo")

    def test_enter_acts_as_i_agree(self):
        h.set_app_paths(self.display, MANAGER)
        setup = hand_off_run("enter", Package())
        self.agree_and_expect(setup, how="enter")
        self.check_staged(setup, setup.package.listed)
        self.check_started_once(setup, MANAGER, setup.temp_win + "Demo")

    # -- failures: one message each, the dialog closes, exit 0, no start

    def test_no_app_paths_key(self):
        h.set_app_paths(self.display, present=False)
        setup = hand_off_run("no_key", Package())
        self.agree_and_expect(setup, NOT_INSTALLED)
        self.assertFalse(os.path.exists(setup.staging()), "a staging directory was made")
        self.check_not_started(setup)

    def test_app_paths_key_without_default_value(self):
        h.set_app_paths(self.display)
        setup = hand_off_run("no_value", Package())
        self.agree_and_expect(setup, NOT_FOUND)
        self.assertFalse(os.path.exists(setup.staging()), "a staging directory was made")
        self.check_not_started(setup)

    def test_package_missing_one_cab(self):
        h.set_app_paths(self.display, MANAGER)
        package = Package(cabs=["Demo.mips.CAB", "Demo.arm.CAB"])
        setup = hand_off_run("missing_cab", package)
        self.agree_and_expect(setup, COPY_FAILED)
        self.check_staged(setup, ["Demo.mips.CAB", "Demo.arm.CAB"])
        self.check_not_started(setup)

    def test_start_that_fails(self):
        h.set_app_paths(self.display, r"C:\Nowhere\CEAPPMGR.EXE")
        setup = hand_off_run("start_fails", Package())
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
                h.set_app_paths(self.display, value)
                setup = hand_off_run("bad_value_" + label.replace(" ", "_"), Package(), exe_name=exe)
                self.agree_and_expect(setup, NOT_FOUND)
                self.assertFalse(os.path.exists(setup.staging()), "a staging directory was made")
                self.check_not_started(setup)

    # -- declining

    def test_decline_escape_and_close_box_stage_nothing(self):
        h.set_app_paths(self.display, MANAGER)
        for how in ("I do not agree", "escape", "close box"):
            with self.subTest(how):
                setup = hand_off_run("decline_" + how.replace(" ", "_"), Package())
                with setup.open(self.display) as run:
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
        h.set_app_paths(self.display, MANAGER)
        setup = hand_off_run("look", Package())
        with setup.open(self.display) as run:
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
        h.set_app_paths(self.display, MANAGER)
        damaged = logo_bmp()[:14 + 40 + 20]  # the colour table is cut short
        for label, logo in (("missing", None), ("damaged", damaged)):
            with self.subTest(label):
                setup = hand_off_run("logo_" + label, Package(logo=logo))
                with setup.open(self.display) as run:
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
    sys.exit(h.scenario_main(sys.argv))
