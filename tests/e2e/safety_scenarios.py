"""The setup under Wine against packages and machines that would make it harm
the device or the PC: damaged, missing or stale data files, Setup.ini values
that are paths or device names, two setups at once, very large Setup.ini
files and directories, no device answering, a folder the ANSI code page
cannot spell, and a signed setup with an archive appended after its
certificate table.

Every run goes through the fault harness (fault_scenarios.py): it must end
by itself within its bound, write nothing outside the temporary, staging and
device folders, and leave every file that was there before as it was.

Run one test: /usr/bin/python3 safety_scenarios.py SafetyScenarios.test_two_setups_at_once
(--out-dir and --work-dir name other places; --list lists the scenarios)
"""

import contextlib
import functools
import os
import subprocess
import sys
import time

import pefile

import fault_scenarios as f
import winharness as h
from winharness import read
from packages import faulty_blocks as blocks, faulty_ini, noise

GOOD = noise(28000, "good copy")  # what the device holds before each run
STATES_4_GB = b"\xff\xff\xff\xff"
ini = functools.partial(faulty_ini, zdx="d.zdx")


def package_run(name, raw_blocks, settings=None):
    return f.fault_run(name, blocks=raw_blocks, settings=settings)


def plant(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)


def pushed(setup):
    return [c for c in setup.calls() if c.startswith("CeCreateFile")]


class SafetyScenarios(f.FaultRuns):
    def expect_welcome_and_nothing_pushed(self, setup, outcome):
        self.assertTrue(outcome.welcome, "the welcome dialog follows, as when the device refuses the file")
        self.assertEqual(outcome.exit_code, 0)
        self.assertEqual(pushed(setup), [], "a file was pushed")
        self.assertEqual(setup.calls(), ["CeRapiInitEx connected", "CeRapiUninit"])

    def test_damaged_or_missing_data_file_keeps_the_device_copy(self):
        stream = h.compress(noise(200000, "data"))
        cases = [
            ("cut_stream", [("d.zdx", stream[:len(stream) // 3])], None),
            ("missing_entry_stale_file", [], b"left in the temporary folder by another run"),
            ("1_kb_stating_4_gb", [("d.zdx", STATES_4_GB + noise(1020, "1k"))], None),
            ("2_mb_stating_4_gb", [("d.zdx", STATES_4_GB + noise(2 * 1024 * 1024 - 4, "2m"))], None),
        ]
        for label, data_blocks, stale in cases:
            with self.subTest(label):
                setup = package_run("data_" + label, blocks(ini(), data_blocks))
                plant(setup.device_file("d.zdx"), GOOD)
                if stale is not None:
                    plant(os.path.join(setup.temp, "d.zdx"), stale)
                outcome = self.run_setup(setup)
                self.assertEqual(outcome.messages, [])
                self.expect_welcome_and_nothing_pushed(setup, outcome)
                self.assertEqual(read(setup.device_file("d.zdx")), GOOD, "the device's good copy was replaced")
                left = sorted(os.listdir(setup.temp))
                self.assertEqual(left, sorted(["Demo", "earlier.txt"] + (["d.zdx"] if stale else [])))
                if stale is not None:
                    self.assertEqual(read(os.path.join(setup.temp, "d.zdx")), stale)

    def test_data_file_values_that_are_not_plain_names(self):
        # Paths out of the temporary folder, device names and wildcards: none
        # is read, written or pushed, and nothing hangs.
        stream = h.compress(noise(5000, "named"))
        cases = [("..\\secret.txt", None), ("..\\..\\windows\\win.ini", None)]
        cases += [(name, name) for name in ("COM1", "CON", "LPT1", "PRN", "NUL", "CONIN$", "a*b?")]
        for value, entry in cases:
            with self.subTest(value):
                label = "".join(c if c.isalnum() else "_" for c in value)
                data_blocks = [(entry, stream)] if entry else []
                setup = package_run("zdx_" + label, blocks(ini(zdx=value), data_blocks))
                secret = b"a file of the PC outside the payload"
                for folder in (setup.temp, os.path.dirname(setup.temp.rstrip("/"))):
                    plant(os.path.join(folder, "secret.txt"), secret)
                outcome = self.run_setup(setup)
                self.assertEqual(outcome.messages, [])
                self.expect_welcome_and_nothing_pushed(setup, outcome)
                found = [os.path.join(d, n) for d, _, names in os.walk(setup.device) for n in names]
                self.assertEqual(found, [setup.device_file("earlier.txt")])

    def test_cab_values_that_are_not_plain_names(self):
        # The CAB value names the staging folder: a path out of the temporary
        # folder or a device name stages nothing anywhere.
        victim = os.path.join(h.PREFIX, "drive_c", "e2e", "victimdir")
        evil = os.path.join(h.PREFIX, "drive_c", "evil")
        for value in ("..\\victimdir", "..\\..\\evil", "CON", "Demo."):
            with self.subTest(value):
                plant(os.path.join(victim, "Setup.ini"), b"[the victim's own]\r\n")
                h.clear_dir(evil)
                label = "".join(c if c.isalnum() else "_" for c in value)
                setup = package_run("cab_" + label,
                                    blocks(ini(cab=value), [("d.zdx", h.compress(b"data"))]))
                outcome = self.run_setup(setup, agree=True)
                self.assertEqual(outcome.exit_code, 0)
                self.assert_one_message(outcome, f.COPY_FAILED, "SETUP")
                self.assertEqual(read(os.path.join(victim, "Setup.ini")), b"[the victim's own]\r\n")
                self.assertFalse(os.path.exists(evil), "C:\\evil was made")
                self.assertEqual(sorted(os.listdir(setup.temp)), ["Demo", "earlier.txt"])
                self.assertEqual(h.read_lines(setup.manager_log), [])

    def test_two_setups_at_once(self):
        # Two packages started together in one temporary folder: each reads
        # its own settings, pushes its own data file and hands off its own
        # CABs. Three pairs, since a collision depends on the timing.
        temp_win, temp = h.windows_temp_dir("two_at_once")
        for pair in range(3):
            with self.subTest(pair=pair):
                runs = []
                for who in ("Alpha", "Beta"):
                    setup = package_run("pair%d_%s" % (pair, who), blocks(
                        ini(name=who, zdx=who + ".zdx", cab=who + "Cab"),
                        [(who + ".zdx", h.compress(noise(50000, who)))], cab=who + "Cab"))
                    setup.env.update({"TEMP": temp_win, "TMP": temp_win})
                    runs.append((who, setup))
                with contextlib.ExitStack() as stack:
                    drivers = []
                    for i, (who, setup) in enumerate(runs):
                        run = stack.enter_context(setup.open(self.display, install=(i == 0)))
                        drivers.append(run)
                    for run, (who, setup) in zip(drivers, runs):
                        run.start()
                    for run, (who, setup) in zip(drivers, runs):
                        dialog = run.wait_dialog_with_button("I agree", timeout=30)
                        self.assertIsNotNone(dialog, who + ": no welcome dialog")
                        self.assertEqual(dialog.title, who + " for Windows CE Setup")
                        run.click(run.button(dialog, "I agree"))
                    for run, (who, setup) in zip(drivers, runs):
                        self.assertEqual(run.wait_exit(30), 0, who)
                        self.assertIsNone(run.wait_window("#32770", "SETUP", timeout=0.1), who)
                    # Closing a run ends every process of the prefix, the
                    # application-manager stand-ins included: wait for their
                    # last lines while they may still write them.
                    for who, setup in runs:
                        self.assertIn("result ok", setup.manager_lines(wait_for_result=True, wait=60),
                                      who)
                for who, setup in runs:
                    self.assertEqual(read(setup.device_file(who + ".zdx")), noise(50000, who), who)
                    staged = sorted(os.listdir(os.path.join(temp, who + "Cab")))
                    self.assertEqual(staged, sorted(["Setup.ini"] + ["%sCab.%s.CAB" % (who, s)
                                                                     for s in ("mips", "sh3", "arm")]))
                self.assertEqual(sorted(os.listdir(temp)), ["AlphaCab", "BetaCab"], "nothing else stays")

    def test_large_setup_ini_and_many_records_reach_the_dialog(self):
        # Within the run's bound: a stored copy that drew the bar once per
        # byte took most of a minute for 412,925 bytes and many minutes for
        # 8 MB, and a directory read one record at a time took about as long
        # for some million records. The times are printed.
        def big_ini(size):
            text = ini(extra="".join(";%07d %s\r\n" % (i, "x" * 40) for i in range(size // 60)))
            return text + b";" * (size - len(text) - 2) + b"\r\n"

        small = ini()
        data = [("d.zdx", h.compress(noise(3000, "d")))]
        self.assertEqual(len(big_ini(412925)), 412925)
        many = blocks(small, data) + [("r%07d" % i, b"") for i in range(3000000)]
        cases = [("setup_ini_1_kb", blocks(small, data)),
                 ("setup_ini_412925_bytes", blocks(big_ini(412925), data)),
                 ("setup_ini_8_mb", blocks(big_ini(8 * 1024 * 1024), data)),
                 ("3000000_empty_records", many)]
        for label, raw in cases:
            with self.subTest(label):
                setup = package_run("large_" + label, raw)
                started = time.monotonic()
                outcome = self.run_setup(setup)
                print("  %s: %.1f s from start to exit" % (label, time.monotonic() - started), file=sys.stderr)
                self.assertTrue(outcome.welcome)
                self.assertEqual(outcome.messages, [])
                self.assertEqual(read(setup.device_file("d.zdx")), noise(3000, "d"))

    def test_progress_window_while_no_device_answers(self):
        setup = package_run("waiting", blocks(ini(), [("d.zdx", h.compress(b"data"))]))
        setup.env["CESETUP_DEVICE_DIR"] = None
        with setup.open(self.display) as run:
            run.start()
            deadline = time.monotonic() + 10
            while "CeRapiInitEx no-device" not in setup.calls():
                self.assertLess(time.monotonic(), deadline, "the device was never asked for")
                time.sleep(0.05)
            # The window is up before the device is asked for; the room is
            # for a machine so busy that the driver itself is slow to look.
            # The connection lasts ten seconds, so eight still fall inside it.
            window = run.wait_window("#32770", "", timeout=8)
            self.assertIsNotNone(window, "no progress window while the device is awaited; windows: %r"
                                 % [(w.cls, w.title, w.visible) for w in run.windows()])
            self.assertEqual(window.owner, 0)
            # Screenshots until the window has painted its text: on a busy
            # machine that can take a while after the window appears.
            deadline = time.monotonic() + 8
            while True:
                image = run.screenshot(h.artifact_path("waiting-for-the-device.png"), window)
                red = sum(1 for y in range(image.height) for x in range(image.width)
                          if image.pixel(x, y) == (255, 0, 0))
                if red > 20 or time.monotonic() > deadline:
                    break
                time.sleep(0.2)
            self.assertGreater(red, 20, "no red \"Please wait...\" in the window")
            # The rest of the connection's ten seconds, with room for a busy machine.
            box = run.wait_window("#32770", "Faulty", timeout=60)
            self.assertIsNotNone(box, "no \"Can't Connect ActiveSync\" message")
            self.assertNotIn(window.hwnd, [w.hwnd for w in run.windows()], "the progress window stayed")
            self.assertIn(f.NO_CONNECTION, [c.text for c in run.children(box)])
            run.press(box, f.IDOK)
            self.assertEqual(run.wait_exit(20), -1)
        self.assertEqual(os.listdir(setup.temp), [])

    def test_setup_in_a_folder_the_code_page_cannot_spell(self):
        data = noise(9000, "unicode")
        setup = package_run("unicode", blocks(ini(), [("d.zdx", h.compress(data))]))
        folder = os.path.join(setup.dir, "\u30bb\u30c3\u30c8\u30a2\u30c3\u30d7")
        os.makedirs(folder)
        exe = os.path.join(folder, "setup.exe")
        os.replace(setup.exe, exe)
        with setup.open(self.display) as run:
            run.start_wide(exe)
            dialog = run.wait_dialog_with_button("I agree", timeout=30)
            self.assertIsNotNone(dialog, "no welcome dialog")
            self.assertEqual(dialog.title, "Faulty for Windows CE Setup")
            run.click(run.button(dialog, "I do not agree"))
            self.assertEqual(run.wait_exit(20), 0)
        self.assertEqual(read(setup.device_file("d.zdx")), data)

    def test_archive_after_the_certificate_table_is_not_the_payload(self):
        data = noise(4000, "signed")
        setup = package_run("after_table", blocks(ini(), [("d.zdx", h.compress(data))]))
        table = b"\x10\x00\x00\x00\x00\x02\x02\x00" + b"\xc5" * 8  # a WIN_CERTIFICATE header and bytes
        image = pefile.PE(setup.exe)
        security = image.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
        security.VirtualAddress, security.Size = os.path.getsize(setup.exe), len(table)
        exe = image.write()
        image.close()
        appended = h.archive_bytes([("Setup.ini", ini(name="Evil", zdx="evil.zdx"), False),
                                    ("evil.zdx", b"not from the publisher", True)])
        with open(setup.exe, "wb") as out:
            out.write(bytes(exe) + table + appended)
        outcome = self.run_setup(setup)
        self.assertTrue(outcome.welcome)
        self.assertEqual(read(setup.device_file("d.zdx")), data)
        self.assertFalse(os.path.exists(setup.device_file("evil.zdx")))
        listing = subprocess.run([h.cepack_path(), "list", setup.exe], stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT).stdout.decode("latin-1")
        self.assertIn("d.zdx", listing)
        self.assertNotIn("evil.zdx", listing)


if __name__ == "__main__":
    sys.exit(h.scenario_main(sys.argv, verbosity=2))
