"""The setup under Wine with things going wrong around it: a full temporary
folder or device, a read-only staging folder, a device that refuses or breaks
off the copy, no RAPI library, an application manager that is not there, and
setups cut short or with bytes changed in their payload.

Every run must end by itself within a bounded time, show at most the one
message that its failure calls for (or none), end with the exit code it calls
for, write nothing outside the temporary, staging and device folders, and
leave every file that was there before (other than those it is meant to
replace) as it was.

Run one test: /usr/bin/python3 fault_scenarios.py FaultScenarios.test_read_only_staging
(--out-dir and --work-dir name other places; --list lists the scenarios)
"""

import os
import random
import struct
import subprocess
import sys
import time

import winharness as h
from winharness import read
from packages import faulty_entries, noise

IDOK = 1
CHUNK = 4096
NO_CONNECTION = "Can't Connect ActiveSync"
COPY_FAILED = "Setup:\n\nCan not copy one for more file(s) needed for setup"
START_FAILED = "WinExec:\n\nCan not lunch CeAppMgr.exe"
PUSH_FAILED = "The data file could not be copied to the device."
TEMP_UNUSABLE = "The temporary folder cannot be used"
DAMAGED = "The setup file is damaged; download it again."
SETUP_EXIT_DAMAGED = 11
SETUP_EXIT_TEMP_FOLDER = 12
HANDOFF_MESSAGES = (COPY_FAILED, START_FAILED)

MANAGER = r"C:\CE\CEAPPMGR.EXE"
MISSING_MANAGER = r"C:\Nowhere\CEAPPMGR.EXE"

# Seeds of the damaged-payload runs; printed so that a failure can be rerun.
TRUNCATE_SEED = 7001
FLIP_SEED = 7002
DAMAGED_RUNS = 10

# Longest any one run may take before it counts as hung.
RUN_LIMIT = 40


# ---------------------------------------------------------------- the folders

def mount_tmpfs(test, path, size, read_only=False):
    """A size-limited (or read-only) file system on `path`; skips the test
    when this machine does not allow mounting."""
    os.makedirs(path, exist_ok=True)
    options = "size=%d" % size + (",ro" if read_only else "")
    try:
        result = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", path],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    except OSError as error:
        test.skipTest("cannot mount a tmpfs here (%s)" % error)
    if result.returncode != 0:
        test.skipTest("cannot mount a tmpfs here (%s)" % result.stdout.decode(errors="replace").strip())
    test.addCleanup(subprocess.run, ["umount", "-l", path], stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL)


def unmount_stale(path):
    """A mount left by a run that was killed before its clean-up."""
    if os.path.ismount(path):
        subprocess.run(["umount", "-l", path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def fill(path):
    """Writes zeros to `path` until its file system is full."""
    with open(path, "wb", buffering=0) as f:
        try:
            while True:
                f.write(b"\0" * CHUNK)
        except OSError:
            pass


def structure_bytes(exe):
    """The payload bytes that steer the reader, by kind: the records' sizes,
    the records' names (with their NUL), the count, the stated lengths at the
    front of the compressed blocks, and the stored Setup.ini."""
    count = struct.unpack_from("<i", exe, len(exe) - 4)[0]
    directory = len(exe) - 4 - 36 * count
    groups = {"size": [], "name": [], "count": list(range(len(exe) - 4, len(exe))), "stated length": [],
              "Setup.ini": []}
    records = []
    for i in range(count):
        at = directory + 36 * i
        records.append((at, struct.unpack_from("<I", exe, at)[0], exe[at + 4:at + 36].split(b"\0")[0]))
    block = directory - sum(size for _, size, _ in records)
    for at, size, name in records:
        groups["size"] += range(at, at + 4)
        groups["name"] += range(at + 4, at + 4 + len(name) + 1)
        if name.lower() == b"setup.ini":
            groups["Setup.ini"] += range(block, block + size)
        else:
            groups["stated length"] += range(block, block + min(4, size))
        block += size
    return groups


def fault_run(name, entries=None, exe_bytes=None, blocks=None, settings=None):
    """One run of a package with its own folder, temporary folder and device
    (h.Run), after the mounts a killed run may have left there are gone.
    Without a payload of its own it packs the fault package."""
    temp_unix = os.path.join(h.PREFIX, "drive_c", "e2e", "fault_" + name)
    for path in (os.path.join(temp_unix, "Demo"), temp_unix,
                 os.path.join(h.WORK_DIR, "runs", "fault_" + name, "device")):
        unmount_stale(path)
    if exe_bytes is None and blocks is None:
        entries = entries or faulty_entries()
    return h.Run("fault_" + name, entries, blocks=blocks, exe_bytes=exe_bytes, settings=settings)


# ---------------------------------------------------------------- one run

class Outcome:
    def __init__(self):
        self.exit_code = None
        self.messages = []  # (caption, texts) of every message box seen
        self.welcome = False


def message_of(run, window):
    texts = [c.text for c in run.children(window) if c.visible and c.cls.lower() == "static" and c.text]
    return window.title, texts


def drive(test, run, setup, agree):
    """Runs the setup to its end: every message box is noted and dismissed
    with OK, the welcome dialog answered. Fails when it does not end in time."""
    outcome = Outcome()
    seen = set()
    run.start(setup.exe)
    deadline = time.monotonic() + RUN_LIMIT
    while True:
        code = run.wait_exit(0.2)
        if code is not None:
            outcome.exit_code = code
            return outcome
        if time.monotonic() > deadline:
            test.fail("the setup did not end within %d s (messages so far: %r)" %
                      (RUN_LIMIT, outcome.messages))
        for window in run.windows():
            if not window.visible or window.cls != "#32770" or window.hwnd in seen:
                continue
            if run.button(window, "I agree"):
                seen.add(window.hwnd)
                outcome.welcome = True
                run.click(run.button(window, "I agree" if agree else "I do not agree"))
            elif run.button(window, "OK"):
                seen.add(window.hwnd)
                outcome.messages.append(message_of(run, window))
                run.press(window, IDOK)


# ---------------------------------------------------------------- scenarios

class FaultRuns(h.Scenarios):
    """What the fault and safety scenarios share: the stand-in registered
    under App Paths, whole runs with the folders outside the run watched,
    and the check of the one message a failure shows."""

    programs = ("setup.exe", "uidriver.exe", "rapi.dll", "ceappmgr.exe")

    @classmethod
    def prepare(cls, display):
        h.register_manager(display, MANAGER)

    def run_setup(self, setup, agree=False, install=True, before=None):
        """One whole run, with the folders outside the run's own watched."""
        setup.plant()
        # The run's own folder is its current directory, so a file written
        # "here" is seen too.
        with setup.open(self.display, cwd=h.unix_to_windows(setup.dir), install=install) as run:
            if before:
                before()
            watched = setup.watched()
            outcome = drive(self, run, setup, agree)
        after = setup.watched()
        changed = sorted(p for p in set(watched) | set(after) if watched.get(p) != after.get(p))
        self.assertEqual(changed, [], "written outside the temporary, staging and device folders")
        setup.check_kept(self)
        return outcome

    def assert_one_message(self, outcome, text, caption):
        self.assertEqual(len(outcome.messages), 1, outcome.messages)
        got_caption, texts = outcome.messages[0]
        self.assertEqual(got_caption, caption)
        self.assertIn(text, texts)

    def assert_message_about(self, outcome, text, subject):
        """The one box captioned SETUP that begins with `text` and names
        `subject` (a file or folder, compared ignoring case and a final
        backslash) on a line of its own. The driver reads texts in the ANSI
        code page, so a character it cannot spell is compared as "?"."""
        self.assertEqual(len(outcome.messages), 1, outcome.messages)
        caption, texts = outcome.messages[0]
        self.assertEqual(caption, "SETUP")
        self.assertTrue(texts and texts[0].startswith(text), texts)
        lines = [line.rstrip("\\").lower() for line in texts[0].split("\n")]
        spelled = subject.encode("cp1252", errors="replace").decode("cp1252")
        self.assertIn(spelled.rstrip("\\").lower(), lines, texts)


class FaultScenarios(FaultRuns):
    def test_temp_full_during_extraction(self):
        # 64 KB of temporary space and a data file of 200 KB: the extraction
        # stops where the space ends. With the space used up from the start,
        # not even Setup.ini lands. Either way the temporary folder is named
        # as the cause before any window of the setup, the run's folder goes,
        # and the device is not even asked for.
        for label, full_from_start in (("fills_during_data_file", False), ("full_from_start", True)):
            with self.subTest(label):
                setup = fault_run("temp_full_" + label, faulty_entries(data_size=200 * 1024))
                mount_tmpfs(self, setup.temp, 64 * 1024)
                if full_from_start:
                    fill(os.path.join(setup.temp, "filler.bin"))
                outcome = self.run_setup(setup)
                self.assertFalse(outcome.welcome, "the welcome dialog opened")
                self.assert_message_about(outcome, TEMP_UNUSABLE, h.unix_to_windows(setup.temp))
                self.assertEqual(outcome.exit_code, SETUP_EXIT_TEMP_FOLDER)
                self.assertEqual(setup.calls(), [], "the device was asked for")
                self.assertFalse(os.path.exists(setup.device_file("faulty.zdx")))
                left = sorted(os.listdir(setup.temp))
                self.assertEqual(left, ["Demo", "earlier.txt"] + (["filler.bin"] if full_from_start else []))

    def test_temp_full_during_handoff(self):
        # The data file fits; the CAB files staged under the temporary folder
        # do not: the copy-failure message, and no application manager.
        setup = fault_run("temp_full_handoff", faulty_entries(data_size=4000, cab_size=40 * 1024))
        mount_tmpfs(self, setup.temp, 64 * 1024)
        outcome = self.run_setup(setup, agree=True)
        self.assertEqual(outcome.exit_code, 0)
        self.assert_one_message(outcome, COPY_FAILED, "SETUP")
        self.assertEqual(read(setup.device_file("faulty.zdx")), noise(4000, "data"))
        self.assertFalse(os.path.exists(os.path.join(setup.temp, "faulty.zdx")))
        # A CAB that came out incomplete takes what this run staged with it:
        # no half-written package is left for the application manager (a file
        # of an earlier run stays).
        staged = os.listdir(setup.staging()) if os.path.isdir(setup.staging()) else []
        self.assertEqual([n for n in staged if n != "earlier.txt"], [], "left in the staging folder")
        self.assertEqual(h.read_lines(setup.manager_log), [], "the application manager was started")

    def test_device_full_during_push(self):
        # The device's storage ends part-way through the copy: the failure is
        # said, and nothing of the cut copy stays on the device.
        setup = fault_run("device_full", faulty_entries(data_size=200 * 1024))
        mount_tmpfs(self, setup.device, 64 * 1024)
        outcome = self.run_setup(setup)
        self.assertTrue(outcome.welcome)
        self.assert_message_about(outcome, PUSH_FAILED, "\\windows\\faulty.zdx")
        self.assertEqual(outcome.exit_code, 0)
        calls = setup.calls()
        self.assertIn("failed", " ".join(c for c in calls if c.startswith("CeWriteFile")), calls)
        self.assertEqual(calls[-1], "CeRapiUninit")
        self.assertEqual(h.listing(os.path.join(setup.device, "windows")), ["earlier.txt"], "a copy or a temporary left")
        self.assertFalse(os.path.exists(os.path.join(setup.temp, "faulty.zdx")))

    def test_read_only_staging(self):
        # The staging folder exists but takes no file.
        setup = fault_run("read_only_staging")
        mount_tmpfs(self, setup.staging(), 16 * 1024, read_only=True)
        outcome = self.run_setup(setup, agree=True)
        self.assertEqual(outcome.exit_code, 0)
        self.assert_one_message(outcome, COPY_FAILED, "SETUP")
        self.assertEqual(os.listdir(setup.staging()), [])
        self.assertEqual(h.read_lines(setup.manager_log), [], "the application manager was started")

    def test_device_rejects_or_breaks_off_the_copy(self):
        # Whether the device refuses the file or breaks off after 5000 bytes,
        # the failure is said once, the welcome dialog follows, and nothing of
        # the copy stays on the device.
        data = noise(3 * CHUNK + 100, "data")
        cases = [
            ("rejects", {"CESETUP_RAPI_CREATE_FAIL": "1"}),
            ("mid_copy", {"CESETUP_RAPI_WRITE_FAIL_AFTER": "5000"}),
        ]
        for label, settings in cases:
            with self.subTest(label):
                setup = fault_run("device_" + label, faulty_entries(data_size=len(data)), settings=settings)
                outcome = self.run_setup(setup)
                self.assertTrue(outcome.welcome, "the welcome dialog opens whatever the push did")
                self.assert_message_about(outcome, PUSH_FAILED, "\\windows\\faulty.zdx")
                self.assertEqual(outcome.exit_code, 0)
                self.assertEqual(setup.calls()[-1], "CeRapiUninit")
                self.assertEqual(h.listing(os.path.join(setup.device, "windows")), ["earlier.txt"], "a copy or a temporary left")
                self.assertFalse(os.path.exists(os.path.join(setup.temp, "faulty.zdx")))

    def test_rapi_library_absent(self):
        setup = fault_run("no_rapi")
        installed = os.path.join(h.system32(), "rapi.dll")

        def remove_library():
            if os.path.exists(installed):
                os.remove(installed)

        try:
            outcome = self.run_setup(setup, install=False, before=remove_library)
        finally:
            h.install_standins()
        self.assertEqual(outcome.exit_code, -1)
        self.assertFalse(outcome.welcome)
        self.assert_one_message(outcome, NO_CONNECTION, "Faulty")
        # The run's own folder, data file included, is gone on the -1 path too.
        self.assertEqual(sorted(os.listdir(setup.temp)), ["Demo", "earlier.txt"])
        self.assertEqual(setup.calls(), [], "no emulator was loaded")

    def test_app_manager_path_names_missing_program(self):
        setup = fault_run("missing_manager")
        h.set_app_paths(self.display, MISSING_MANAGER)
        try:
            outcome = self.run_setup(setup, agree=True)
        finally:
            h.set_app_paths(self.display, MANAGER)
        self.assertEqual(outcome.exit_code, 0)
        self.assert_one_message(outcome, START_FAILED, "SETUP")
        # Staging was done before the start failed.
        staged = sorted(os.listdir(setup.staging()))
        self.assertEqual(staged, ["Demo.arm.CAB", "Demo.mips.CAB", "Demo.sh3.CAB", "Setup.ini", "earlier.txt"])

    def damaged_runs(self, label, seed, damage, agree):
        whole = read(h.build_payload(faulty_entries(), os.path.join(h.scenario_dir("fault_" + label), "whole.exe")))
        stub = os.path.getsize(os.path.join(h.WIN32_DIR, "setup.exe"))
        rnd = random.Random(seed)
        print("%s: seed %d, payload bytes %d..%d" % (label, seed, stub, len(whole)), file=sys.stderr)
        for i in range(DAMAGED_RUNS):
            exe, what = damage(whole, stub, rnd)
            with self.subTest(run=i, damage=what):
                print("  run %d: %s" % (i, what), file=sys.stderr)
                setup = fault_run("%s_%d" % (label, i), exe_bytes=exe)
                outcome = self.run_setup(setup, agree=agree)
                print("    exit %s, messages %r" % (outcome.exit_code, [t for _, t in outcome.messages]),
                      file=sys.stderr)
                # A damaged payload still ends in the welcome dialog: every
                # extraction result before it is ignored, and a device is there.
                self.assertTrue(outcome.welcome, what)
                self.assertEqual(outcome.exit_code, 0, what)
                if not agree:
                    self.assertEqual(outcome.messages, [], what)
                self.assertLessEqual(len(outcome.messages), 1, outcome.messages)
                for caption, texts in outcome.messages:
                    self.assertEqual(caption, "SETUP", what)
                    self.assertTrue(any(t in texts for t in HANDOFF_MESSAGES), (what, texts))

    def test_truncated_setup(self):
        def truncate(whole, stub, rnd):
            cut = rnd.randrange(stub, len(whole))
            return whole[:cut], "cut to %d bytes" % cut

        self.damaged_runs("truncated", TRUNCATE_SEED, truncate, agree=False)

    def test_flipped_payload_bytes(self):
        def flip(whole, stub, rnd):
            # Every other flip lands on a byte that decides where or how much
            # is read: a record's size or name, the count, a stream's stated
            # length, or Setup.ini; the others anywhere in the payload.
            if rnd.random() < 0.5:
                groups = structure_bytes(whole)
                kind = rnd.choice(sorted(groups))
                at = rnd.choice(groups[kind])
            else:
                kind, at = "data", rnd.randrange(stub, len(whole))
            bit = 1 << rnd.randrange(8)
            exe = bytearray(whole)
            exe[at] ^= bit
            return bytes(exe), "%s byte %d ^ 0x%02x" % (kind, at, bit)

        # "I agree": damaged CAB blocks and directory records reach the hand-off too.
        self.damaged_runs("flipped", FLIP_SEED, flip, agree=True)


if __name__ == "__main__":
    sys.exit(h.scenario_main(sys.argv, verbosity=2))
