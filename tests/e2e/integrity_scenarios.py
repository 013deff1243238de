"""The setup under Wine against damage and half-done work: a setup damaged in
transit, a device that fails at any call of the copy over a good earlier
copy, a CAB value that names another run's own folder, temporary folders it
cannot use, and values too long for their fields.

What must hold: a damaged setup writes nothing anywhere and says so; the
device holds under the data file's name its earlier copy byte for byte or
the whole new one, and no temporary; no package value reaches what another
run made; an unusable temporary folder is named before the welcome dialog.

Run one test: /usr/bin/python3 integrity_scenarios.py IntegrityScenarios.test_damaged_data_file
(--out-dir and --work-dir name other places; --list lists the scenarios)
"""

import contextlib
import os
import random
import struct
import sys
import time

import fault_scenarios as f
import winharness as h
from winharness import listing, read
from packages import faulty_ini, mixed_bytes, noise, red_bmp, SUFFIXES

IDOK = 1
CHUNK = 4096
DAMAGE_SEED = 2500
COPIES_PER_TARGET = 24
# Damaged setups run side by side, each with its own driver and folders.
BATCH = 6
DATA = mixed_bytes(60000, 25)
GOOD = noise(28000, "good copy")  # what the device holds before each push
RUN_FOLDER_PREFIX = "~cs"


# ---------------------------------------------------------------- packages

def package_folder(name, ini=None, data=DATA, cab="Demo"):
    """A package folder as a publisher has it: Setup.ini, the logo, the
    data file and three CABs."""
    folder = os.path.join(h.scenario_dir("integrity_" + name), "package")
    os.makedirs(folder)
    files = {"Setup.ini": ini or faulty_ini(cab=cab), "Setup.bmp": red_bmp(8, 4, state_size=False),
             "faulty.zdx": data}
    for suffix in SUFFIXES[1]:
        files["%s.%s.CAB" % (cab, suffix)] = b"MSCF" + noise(3000, suffix)
    for file_name, content in files.items():
        with open(os.path.join(folder, file_name), "wb") as out:
            out.write(content)
    return folder


def built_setup(name, **package):
    """`cepack build` of a package folder: a setup that carries its digest."""
    folder = package_folder(name, **package)
    return read(h.cepack_build(folder, os.path.join(os.path.dirname(folder), "built.exe")))


def regions(exe):
    """Where each damage target lies in a setup's payload: (start, end) of
    the named entries' blocks and of the directory with the count."""
    count = struct.unpack_from("<i", exe, len(exe) - 4)[0]
    directory = len(exe) - 4 - 36 * count
    records = [(struct.unpack_from("<I", exe, directory + 36 * i)[0],
                exe[directory + 36 * i + 4:directory + 36 * (i + 1)].split(b"\0")[0].decode("latin-1"))
               for i in range(count)]
    assert records[-1][1] == "~payload.crc", records
    out = {"directory": (directory, len(exe))}
    block = directory - sum(size for size, _ in records)
    for size, entry in records:
        out[entry] = (block, block + size)
        block += size
    return out


def damage(exe, span, rnd):
    """One random byte flipped, or a run of 2 to 16 bytes overwritten, inside
    `span`; never the bytes that were there."""
    start, end = span
    copy = bytearray(exe)
    if rnd.random() < 0.5:
        at = rnd.randrange(start, end)
        bits = rnd.randrange(1, 256)
        copy[at] ^= bits
        return bytes(copy), "byte %d ^ 0x%02x" % (at, bits)
    length = rnd.randrange(2, min(16, end - start) + 1)
    at = rnd.randrange(start, end - length + 1)
    while True:
        run = rnd.randbytes(length)
        if run != exe[at:at + length]:
            break
    copy[at:at + length] = run
    return bytes(copy), "%d bytes at %d overwritten" % (length, at)


# ---------------------------------------------------------------- runs side by side

def drive_together(test, runs, agree=False):
    """Starts every run's setup, then answers whatever each shows until all
    have ended: message boxes with OK (their texts noted), the welcome
    dialog as `agree` says. Returns one f.Outcome per run."""
    outcomes = [f.Outcome() for _ in runs]
    seen = [set() for _ in runs]
    for run in runs:
        run.start()
    deadline = time.monotonic() + f.RUN_LIMIT + 10 * len(runs)
    while any(o.exit_code is None for o in outcomes):
        test.assertLess(time.monotonic(), deadline, "a setup did not end: %r" %
                        [(o.exit_code, o.messages) for o in outcomes])
        for run, outcome, known in zip(runs, outcomes, seen):
            if outcome.exit_code is not None:
                continue
            code = run.wait_exit(0.05)
            if code is not None:
                outcome.exit_code = code
                continue
            for window in run.windows():
                if not window.visible or window.cls != "#32770" or window.hwnd in known:
                    continue
                if run.button(window, "I agree"):
                    known.add(window.hwnd)
                    outcome.welcome = True
                    run.click(run.button(window, "I agree" if agree else "I do not agree"))
                elif run.button(window, "OK"):
                    known.add(window.hwnd)
                    outcome.messages.append(f.message_of(run, window))
                    run.press(window, IDOK)
    return outcomes


class IntegrityScenarios(f.FaultRuns):
    # -------------------------------------------------------- the damage table

    def damaged_copies(self, target):
        """COPIES_PER_TARGET seeded damaged copies of one target: each is
        refused before it writes anything, by the setup and by cepack verify."""
        whole = built_setup("whole_" + target.replace(".", "_"))
        span = regions(whole)[target]
        rnd = random.Random("%d %s" % (DAMAGE_SEED, target))
        print("%s: seed %d, bytes %d..%d" % (target, DAMAGE_SEED, span[0], span[1]), file=sys.stderr)
        copies = [damage(whole, span, rnd) for _ in range(COPIES_PER_TARGET)]

        cepack = h.cepack_path()
        for i in range(0, len(copies), BATCH):
            batch = copies[i:i + BATCH]
            setups = []
            for j, (exe, what) in enumerate(batch):
                setup = f.fault_run("damaged_%s_%d" % (target.replace(".", "_"), i + j), exe_bytes=exe)
                setup.plant()
                setups.append(setup)
            roots = [os.path.join(h.PREFIX, "drive_c")] + [s.dir for s in setups]
            skip = [p for s in setups for p in (s.temp, s.device, s.rapi_log, s.manager_log)]
            with contextlib.ExitStack() as stack:
                runs = [stack.enter_context(s.open(self.display, cwd=h.unix_to_windows(s.dir),
                                                   install=(k == 0)))
                        for k, s in enumerate(setups)]
                before = h.snapshot(roots, skip)
                outcomes = drive_together(self, runs)
            after = h.snapshot(roots, skip)
            changed = sorted(p for p in set(before) | set(after) if before.get(p) != after.get(p))
            self.assertEqual(changed, [], "written outside the runs' own folders")

            for (exe, what), setup, outcome in zip(batch, setups, outcomes):
                with self.subTest(copy=what):
                    self.assertFalse(outcome.welcome, "a damaged setup went on to its dialog")
                    self.assert_message_about(outcome, f.DAMAGED, h.unix_to_windows(setup.exe))
                    self.assertEqual(outcome.exit_code, f.SETUP_EXIT_DAMAGED)
                    self.assertEqual(setup.calls(), [], "the device was asked for")
                    self.assertEqual(listing(os.path.join(setup.device, "windows")), ["earlier.txt"])
                    self.assertEqual(listing(setup.temp), ["Demo", "earlier.txt"])
                    self.assertEqual(listing(setup.staging()), ["earlier.txt"])
                    self.assertEqual(h.read_lines(setup.manager_log), [])
                    setup.check_kept(self)
                    code, output = h.run_tool([cepack, "verify", setup.exe])
                    self.assertNotEqual(code, 0, output)
                    self.assertIn("damaged in transit: download or copy it again", output)
                    if target != "directory":
                        self.assertIn("(%s)" % target, output)

    def test_damaged_data_file(self):
        self.damaged_copies("faulty.zdx")

    def test_damaged_cab(self):
        self.damaged_copies("Demo.arm.CAB")

    def test_damaged_directory(self):
        self.damaged_copies("directory")

    def test_damaged_setup_ini(self):
        self.damaged_copies("Setup.ini")

    def test_damaged_setup_bmp(self):
        self.damaged_copies("Setup.bmp")

    # -------------------------------------------------------- the device copy

    def test_device_failure_at_any_call_keeps_a_whole_copy(self):
        # A good copy on the device, and the device failing at one call of
        # the push: under the data file's name the device then holds that
        # copy byte for byte, or the whole new one, and nothing beside it.
        new = noise(3 * CHUNK + 100, "new copy")
        size = len(new)
        earlier, whole_new = "earlier", "new"
        cases = [
            ("create", {"CESETUP_RAPI_CREATE_FAIL": "1"}, earlier),
            ("first_write", {"CESETUP_RAPI_WRITE_FAIL_AFTER": "0"}, earlier),
            ("write_after_1", {"CESETUP_RAPI_WRITE_FAIL_AFTER": "1"}, earlier),
            ("write_at_chunk_end", {"CESETUP_RAPI_WRITE_FAIL_AFTER": str(CHUNK)}, earlier),
            ("write_after_5000", {"CESETUP_RAPI_WRITE_FAIL_AFTER": "5000"}, earlier),
            ("last_byte", {"CESETUP_RAPI_WRITE_FAIL_AFTER": str(size - 1)}, earlier),
            ("short_write", {"CESETUP_RAPI_SHORT_WRITE_AFTER": "5000"}, earlier),
            ("close", {"CESETUP_RAPI_CLOSE_FAIL": "1"}, earlier),
            ("every_move", {"CESETUP_RAPI_MOVE_FAIL": "1"}, earlier),
            ("setting_aside", {"CESETUP_RAPI_MOVE_FAIL_AT": "1"}, earlier),
            ("moving_in", {"CESETUP_RAPI_MOVE_FAIL_AT": "2"}, earlier),
            ("attributes", {"CESETUP_RAPI_ATTRIBUTES_FAIL": "1"}, earlier),
            # The earlier copy cannot be removed once the new one is in
            # place: the new copy stays, and so does the set-aside one, which
            # the next run removes (no device call can do better).
            ("removing_the_earlier", {"CESETUP_RAPI_DELETE_FAIL": "1"}, whole_new),
        ]
        for label, settings, expected in cases:
            with self.subTest(label):
                entries = [e if e[0] != "faulty.zdx" else ("faulty.zdx", new, True) for e in f.faulty_entries()]
                setup = f.fault_run("push_" + label, entries, settings=settings)
                os.makedirs(os.path.dirname(setup.device_file("faulty.zdx")), exist_ok=True)
                with open(setup.device_file("faulty.zdx"), "wb") as out:
                    out.write(GOOD)
                outcome = self.run_setup(setup)
                self.assertTrue(outcome.welcome)
                self.assertEqual(outcome.exit_code, 0)
                self.assertEqual(setup.calls()[-1], "CeRapiUninit")
                on_device = read(setup.device_file("faulty.zdx"))
                if expected == earlier:
                    self.assertEqual(on_device, GOOD, "the earlier copy changed")
                    self.assert_message_about(outcome, f.PUSH_FAILED, "\\windows\\faulty.zdx")
                    self.assertEqual(listing(os.path.join(setup.device, "windows")),
                                     ["earlier.txt", "faulty.zdx"], "a temporary left")
                else:
                    self.assertEqual(on_device, new, "the new copy is not whole")
                    self.assertEqual(outcome.messages, [])
                    self.assertEqual(listing(os.path.join(setup.device, "windows")),
                                     ["earlier.txt", "faulty.zdx", "faulty.zdx~old"])
                    self.assertEqual(read(setup.device_file("faulty.zdx~old")), GOOD)

        # The run after the one that could not remove the set-aside copy
        # removes it and puts its own whole copy in place.
        with self.subTest("the next run"):
            setup = f.fault_run("push_next_run", f.faulty_entries())
            os.makedirs(os.path.dirname(setup.device_file("faulty.zdx")), exist_ok=True)
            for name, content in (("faulty.zdx", new), ("faulty.zdx~old", GOOD)):
                with open(setup.device_file(name), "wb") as out:
                    out.write(content)
            outcome = self.run_setup(setup)
            self.assertEqual((outcome.exit_code, outcome.messages), (0, []))
            self.assertEqual(read(setup.device_file("faulty.zdx")), noise(6000, "data"))
            self.assertEqual(listing(os.path.join(setup.device, "windows")), ["earlier.txt", "faulty.zdx"])

    # -------------------------------------------------------- the run folder

    def test_cab_of_the_run_folder_form_stages_nothing(self):
        # Setup A holds its run folder while its push pauses; setup B, in the
        # same temporary folder, names that very folder as its CAB value and
        # agrees. B stages nothing (the copy-failure message), A's folder
        # keeps exactly A's files, and A then ends as it would alone.
        temp_win, temp = h.windows_temp_dir("run_folder_form")
        alpha = f.fault_run("run_folder_alpha", f.faulty_entries(data_size=200 * 1024),
                            settings={"CESETUP_RAPI_PAUSE_AFTER": str(CHUNK), "CESETUP_RAPI_PAUSE_MS": "30000"})
        betas = []
        for label in ("as_made", "other_case"):
            beta = f.fault_run("run_folder_beta_" + label, [])
            betas.append((label, beta))
        for setup in [alpha] + [b for _, b in betas]:
            setup.env.update({"TEMP": temp_win, "TMP": temp_win})
        # Closing any run ends every process of the prefix: every driver is
        # opened first and closed once A has ended.
        with contextlib.ExitStack() as stack:
            run_a = stack.enter_context(alpha.open(self.display))
            beta_runs = [stack.enter_context(b.open(self.display, install=False)) for _, b in betas]
            run_a.start()
            deadline = time.monotonic() + 30
            while not any("pause" in c for c in alpha.calls()):
                self.assertLess(time.monotonic(), deadline, "A's push never reached its pause")
                time.sleep(0.05)
            folders = [n for n in os.listdir(temp) if n.lower().startswith(RUN_FOLDER_PREFIX)]
            self.assertEqual(len(folders), 1, os.listdir(temp))
            run_folder = folders[0]
            # Beside its data file, A's folder holds what A's own workers
            # decode for its hand-off while the push waits: wait for them,
            # so that the folder stands still before B runs.
            held = sorted(["faulty.zdx", "Setup.ini"] + ["Demo.%s.CAB" % s for s in SUFFIXES[1]])
            deadline = time.monotonic() + 60
            while listing(os.path.join(temp, run_folder)) != held:
                self.assertLess(time.monotonic(), deadline, listing(os.path.join(temp, run_folder)))
                time.sleep(0.1)

            for (label, beta), run_b, cab in zip(betas, beta_runs, (run_folder, run_folder.upper())):
                with self.subTest(label):
                    entries = [("Setup.ini", faulty_ini(name="Beta", zdx="b.zdx", cab=cab), False),
                               ("Setup.bmp", red_bmp(8, 4, state_size=False), True),
                               ("b.zdx", noise(3000, "beta"), True)]
                    entries += [("%s.%s.CAB" % (cab, s), b"MSCF" + noise(3000, s), True) for s in SUFFIXES[1]]
                    h.build_payload(entries, beta.exe)
                    [outcome] = drive_together(self, [run_b], agree=True)
                    self.assertEqual(outcome.exit_code, 0)
                    self.assertTrue(outcome.welcome)
                    self.assert_one_message(outcome, f.COPY_FAILED, "SETUP")
                    self.assertEqual(read(beta.device_file("b.zdx")), noise(3000, "beta"))
                    self.assertEqual(h.read_lines(beta.manager_log), [], "the application manager was started")
                    self.assertEqual(listing(os.path.join(temp, run_folder)), held, "A's folder was touched")

            self.assertTrue(any("pause" in c for c in alpha.calls()))
            dialog = run_a.wait_dialog_with_button("I agree", timeout=90)
            self.assertIsNotNone(dialog, "A never reached its welcome dialog")
            run_a.click(run_a.button(dialog, "I do not agree"))
            self.assertEqual(run_a.wait_exit(20), 0)
        self.assertEqual(read(alpha.device_file("faulty.zdx")), noise(200 * 1024, "data"))
        self.assertEqual(listing(temp), [], "a run folder or a staging folder was left")

    # -------------------------------------------------------- the temporary folder

    def test_temp_folder_unusable_is_named(self):
        # Each way the temporary folder cannot be used: named once, before
        # the welcome dialog, exit 12, the device never asked for, nothing
        # left behind.
        def missing(setup):
            os.rmdir(setup.temp)

        def read_only(setup):
            f.mount_tmpfs(self, setup.temp, 64 * 1024, read_only=True)

        def full(setup):
            f.mount_tmpfs(self, setup.temp, 64 * 1024)
            f.fill(os.path.join(setup.temp, "filler.bin"))

        def unspellable(setup):
            folder = os.path.join(setup.temp, "\u30bb\u30c3\u30c8\u30a2\u30c3\u30d7")
            os.makedirs(folder)
            setup.temp_win = h.unix_to_windows(folder)
            setup.temp = folder
            setup.env.update({"TEMP": setup.temp_win, "TMP": setup.temp_win})

        cases = [("missing", missing), ("read_only", read_only), ("full", full), ("unspellable", unspellable)]
        for label, prepare in cases:
            with self.subTest(label):
                setup = f.fault_run("temp_" + label, f.faulty_entries())
                prepare(setup)
                before = sorted(os.listdir(setup.temp)) if os.path.isdir(setup.temp) else None
                with setup.open(self.display, cwd=h.unix_to_windows(setup.dir)) as run:
                    [outcome] = drive_together(self, [run])
                self.assertFalse(outcome.welcome)
                self.assert_message_about(outcome, f.TEMP_UNUSABLE, setup.temp_win)
                self.assertEqual(outcome.exit_code, f.SETUP_EXIT_TEMP_FOLDER)
                self.assertEqual(setup.calls(), [])
                after = sorted(os.listdir(setup.temp)) if os.path.isdir(setup.temp) else None
                self.assertEqual(after, before, "left in the temporary folder")

    # -------------------------------------------------------- values too long

    def test_long_values_are_refused_not_cut(self):
        # A ZDX of 60 characters and a CAB of 70: nothing is pushed under
        # the cut name, nothing staged under it, and no folder of it is left.
        zdx = "z" * 50 + "0123456789"
        cab = "c" * 60 + "0123456789"
        cut_cab = cab[:63]
        entries = [("Setup.ini", faulty_ini(zdx=zdx, cab=cab), False),
                   ("Setup.bmp", red_bmp(8, 4, state_size=False), True)]
        setup = f.fault_run("long_values", entries)
        outcome = self.run_setup(setup, agree=True)
        self.assertEqual(outcome.exit_code, 0)
        self.assertTrue(outcome.welcome)
        self.assert_one_message(outcome, f.COPY_FAILED, "SETUP")
        self.assertEqual(setup.calls(), ["CeRapiInitEx connected", "CeRapiUninit"], "something was pushed")
        self.assertEqual(listing(setup.temp), ["Demo", "earlier.txt"], "a folder of the cut name was left")
        self.assertFalse(os.path.exists(os.path.join(setup.temp, cut_cab)))
        self.assertEqual(h.read_lines(setup.manager_log), [])

        # cepack refuses both when it builds and when it verifies.
        folder = package_folder("long_values", ini=faulty_ini(zdx=zdx, cab=cab))
        code, output = h.run_tool([h.cepack_path(), "build", folder, "-o",
                                   os.path.join(os.path.dirname(folder), "refused.exe")])
        self.assertNotEqual(code, 0, output)
        for key in ("ZDX", "CAB"):
            self.assertIn(key, output)
        code, output = h.run_tool([h.cepack_path(), "verify", setup.exe])
        self.assertNotEqual(code, 0, output)
        for key in ("ZDX", "CAB"):
            self.assertIn(key, output)


if __name__ == "__main__":
    sys.exit(h.scenario_main(sys.argv, verbosity=2))
