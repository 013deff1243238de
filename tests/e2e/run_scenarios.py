"""The setup's run from start to the welcome dialog under Wine: unpacking, the
[AppInfo] rules, the device connection and the push, seen from outside.

Each test builds a package, runs setup.exe in the shared prefix with its own
temporary folder and emulated device, and checks what the run shows and leaves.
Run one test: /usr/bin/python3 run_scenarios.py RunScenarios.test_no_device
(--out-dir and --work-dir name other places; --list lists the scenarios)
"""

import os
import sys
import time

import winharness as h
from winharness import listing, read
from packages import mixed_bytes as data_bytes, red_bmp, setup_ini

IDOK = 1
CHUNK = 4096


def package(app_info, data_name, data, bmp=True):
    entries = [("Setup.ini", setup_ini(app_info), False)]
    if bmp:
        entries.append(("Setup.bmp", red_bmp(4, 2), True))
    if data_name is not None:
        entries.append((data_name, data, True))
    return entries


def trunc_div(a, b):
    """Integer division truncating toward zero, as the setup computes it."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def centred_position(screen, width, height):
    return trunc_div(screen[0] - width, 2), trunc_div(screen[1] - height - 27, 2)


class RunScenarios(h.Scenarios):
    def check_connection_ended(self, setup):
        calls = setup.calls()
        self.assertTrue(calls, "the device emulator was never called")
        self.assertTrue(calls[0].startswith("CeRapiInitEx"), calls)
        self.assertEqual(calls[-1], "CeRapiUninit", calls)
        self.assertEqual(calls.count("CeRapiUninit"), 1, calls)

    # The run up to the welcome dialog and its close by "I do not agree".
    def run_to_dialog(self, setup, before_dialog=None, screenshot=None):
        with setup.open(self.display) as run:
            run.start()
            if before_dialog:
                before_dialog(run)
            dialog = run.wait_dialog_with_button("I agree", timeout=30)
            self.assertIsNotNone(dialog, "the welcome dialog never appeared")
            if screenshot:
                time.sleep(1)  # the dialog's own loop paints it once it runs
                run.screenshot(h.artifact_path(screenshot))
            texts = [c.text for c in run.children(dialog)]
            run.click(run.button(dialog, "I do not agree"))
            self.assertEqual(run.wait_exit(20), 0)
            return dialog, texts

    def answer_push_failure(self, run):
        """The one box that says the data file did not reach the device,
        answered; the welcome dialog follows."""
        box = run.wait_window("#32770", "SETUP", timeout=30)
        self.assertIsNotNone(box, "no message that the data file could not be copied")
        self.assertTrue(any("could not be copied to the device" in c.text for c in run.children(box)))
        run.press(box, IDOK)

    def expect_no_connection(self, run, caption):
        """The "Can't Connect ActiveSync" box captioned `caption`: answered,
        after which the setup ends with -1."""
        box = run.wait_window("#32770", caption, timeout=20)
        self.assertIsNotNone(box, "no \"Can't Connect ActiveSync\" message captioned %r" % caption)
        self.assertIn("Can't Connect ActiveSync", [c.text for c in run.children(box)])
        run.press(box, IDOK)
        self.assertEqual(run.wait_exit(20), -1)

    def test_no_device(self):
        setup = h.Run("no_device", package([("Name", "Demo App"), ("ZDX", "demo.zdx")],
                                                      "demo.zdx", data_bytes(9000, 1)),
                         device=False)
        with setup.open(self.display) as run:
            run.start()
            # The connection attempt waits out its full ten seconds before
            # giving up; the limit leaves room for a busy machine.
            box = run.wait_window("#32770", "Demo App", timeout=60)
            self.assertIsNotNone(box, "no message box captioned with the package name")
            time.sleep(0.5)
            visible = [w for w in run.windows() if w.visible and w.cls == "#32770"]
            self.assertEqual([w.hwnd for w in visible], [box.hwnd], "exactly one message box")
            children = [c for c in run.children(box) if c.visible]
            buttons = [c for c in children if c.cls.lower() == "button"]
            self.assertEqual([b.text.replace("&", "") for b in buttons], ["OK"])
            self.assertIn("Can't Connect ActiveSync", [c.text for c in children])
            self.assertEqual(run.icon(box), "none", "the connection message has no icon")
            self.assertEqual(box.owner, 0, "the connection message has no owner")
            run.press(box, IDOK)
            self.assertEqual(run.wait_exit(20), -1)
        self.assertEqual(listing(setup.temp), [], "nothing of the run stays, the data file neither")
        self.assertEqual(setup.calls(), ["CeRapiInitEx no-device", "CeRapiUninit"])

    def test_connection_refused(self):
        # A device whose connection fails at once: the same message, and the
        # caption falls back to "(title)" for a Setup.ini without [AppInfo].
        setup = h.Run("refused", package(None, "(title)", b"x" * 10),
                         settings={"CESETUP_RAPI_REFUSE": "1"})
        with setup.open(self.display) as run:
            run.start()
            self.expect_no_connection(run, "(title)")
        self.assertEqual(setup.calls(), ["CeRapiInitEx refused", "CeRapiUninit"])
        self.assertEqual(listing(setup.temp), [])

    def test_device_connected(self):
        # 250 full chunks and a part: the push's bar reaches 50 percent, and the
        # emulator holds the copy still after 200 chunks for a look at it.
        # Each write takes a millisecond or more, so that the window, which
        # redraws at most about 30 times a second, is at most some 35 chunks
        # (7 percent) behind the last message when the copy stops.
        data = data_bytes(250 * CHUNK + 777, 2)
        setup = h.Run("connected", package([("Name", "Demo App"), ("ZDX", "demo.zdx")],
                                                     "demo.zdx", data),
                         settings={"CESETUP_RAPI_PAUSE_AFTER": str(200 * CHUNK),
                                   "CESETUP_RAPI_PAUSE_MS": "5000",
                                   "CESETUP_RAPI_WRITE_DELAY_MS": "1"})
        seen = {}

        def look_at_progress(run):
            deadline = time.monotonic() + 30
            while not any("pause" in c for c in setup.calls()):
                self.assertLess(time.monotonic(), deadline, "the push never reached its pause")
                time.sleep(0.05)
            every = run.windows()
            windows = [w for w in every if w.visible and w.cls == "#32770"]
            self.assertEqual(len(windows), 1, windows)
            # The input method is off for the setup: the system adds no
            # hidden window of its own for it beside the progress window.
            self.assertEqual([w.cls for w in every], ["#32770"], "the setup's top-level windows")
            seen["window"] = window = windows[0]
            seen["screen"] = run.screen()
            seen["well"] = [c for c in run.children(window) if c.id == 100]
            seen["image"] = run.screenshot(h.artifact_path("progress-window.png"), window)
            run.screenshot(h.artifact_path("progress-window-screen.png"))

        dialog, _ = self.run_to_dialog(setup, look_at_progress, screenshot="run-welcome-dialog.png")

        window = seen["window"]
        self.assertEqual(window.title, "")
        self.assertEqual(window.owner, 0, "before the welcome dialog a progress window has no owner")
        self.assertEqual(window.rect[:2], centred_position(seen["screen"], window.width, window.height))
        self.assertEqual(len(seen["well"]), 1, "the progress window has its well")
        self.check_bar(seen["image"], window, seen["well"][0], percent=(39 - 8, 39))

        self.assertEqual(read(setup.device_file("demo.zdx")), data)
        calls = setup.calls()
        self.check_connection_ended(setup)
        # Written under a new name beside the data file, then moved in whole.
        self.assertIn("CeCreateFile \\windows\\demo.zdx~new ok", calls)
        writes = [c for c in calls if c.startswith("CeWriteFile") and "pause" not in c]
        self.assertEqual(len(writes), 252, "251 data chunks and the empty end chunk")
        self.assertEqual(writes[-1], "CeWriteFile 0 ok")
        self.assertEqual(calls[-2], "CeMoveFile \\windows\\demo.zdx~new ok")
        self.assertEqual(listing(os.path.join(setup.device, "windows")), ["demo.zdx"])
        self.assertEqual(listing(setup.temp), [])

    def check_bar(self, image, window, well, percent):
        # The well has a one-pixel sunken edge; the bar lies 2 pixels inside
        # its client area. The emulator holds the push still in a wait that
        # lets Wine put the drawing on the screen, so the block is that of a
        # recent message: `percent` gives the lowest and highest it may be.
        left = well.rect[0] + 1 - window.rect[0] + 2
        top = well.rect[1] + 1 - window.rect[1] + 2
        right = well.rect[2] - 1 - window.rect[0] - 2
        bottom = well.rect[3] - 1 - window.rect[1] - 2
        width = right - left
        black = 0
        while left + black < right and image.pixel(left + black, top) == (0, 0, 0):
            black += 1
        lowest, highest = percent
        self.assertGreaterEqual(black, width * lowest // 100, "black block in a bar of %d pixels" % width)
        self.assertLessEqual(black, width * highest // 100, "black block in a bar of %d pixels" % width)
        # The left column is clear of the text, which is centred.
        column = [image.pixel(left, y) for y in range(top - 1, bottom + 1)]
        self.assertEqual(column[1:-1], [(0, 0, 0)] * (bottom - top), "full bar height")
        self.assertNotEqual(column[0], (0, 0, 0), "nothing above the bar")
        self.assertNotEqual(column[-1], (0, 0, 0), "nothing below the bar")
        self.assertNotEqual(image.pixel(left - 1, top), (0, 0, 0), "nothing left of the bar")
        red = sum(1 for y in range(top, bottom) for x in range(left, right)
                  if image.pixel(x, y) == (255, 0, 0))
        self.assertGreater(red, 20, "red \"Please wait...\" over the bar")

    def test_empty_data_file(self):
        setup = h.Run("empty", package([("Name", "Demo"), ("ZDX", "empty.zdx")],
                                                 "empty.zdx", b""))
        self.run_to_dialog(setup)
        self.assertEqual(read(setup.device_file("empty.zdx")), b"")
        self.check_connection_ended(setup)
        self.assertEqual([c for c in setup.calls() if c.startswith("CeWriteFile")], ["CeWriteFile 0 ok"])

    def test_appinfo_defaults(self):
        # Without [AppInfo] the data file is the entry "(title)"; with Name
        # alone it is the entry of that name.
        cases = [
            ("no_appinfo", None, "(title)"),
            ("name_only", [("Name", "Solo")], "Solo"),
        ]
        for label, app_info, data_name in cases:
            with self.subTest(label):
                data = data_bytes(5000, label)
                setup = h.Run(label, package(app_info, data_name, data))
                self.run_to_dialog(setup)
                self.assertEqual(os.listdir(os.path.join(setup.device, "windows")), [data_name])
                self.assertEqual(read(setup.device_file(data_name)), data)
                self.assertEqual(listing(setup.temp), [])

    def test_long_values_are_cut(self):
        # Name cut to 63 characters: the caption of the connection message.
        name = "N" * 60 + "abcdefghij"
        setup = h.Run("long_name", package([("Name", name), ("ZDX", "d.zdx")], "d.zdx", b"1"),
                         settings={"CESETUP_RAPI_REFUSE": "1"})
        with setup.open(self.display) as run:
            run.start()
            box = run.wait_window("#32770", name[:63], timeout=20)
            self.assertIsNotNone(box, "caption is not the first 63 characters of Name")
            run.press(box, IDOK)
            self.assertEqual(run.wait_exit(20), -1)

        # ZDX cut to 59 characters: no entry can carry so long a name, and the
        # file an earlier run left under the cut name is not this run's: the
        # push copies nothing.
        zdx = "z" * 55 + "0123456789.zdx"
        setup = h.Run("long_zdx", package([("Name", "Cut"), ("ZDX", zdx)], None, None))
        with open(os.path.join(setup.temp, zdx[:59]), "wb") as f:
            f.write(b"left by an earlier run")
        self.run_to_dialog(setup)
        self.assertEqual(os.listdir(os.path.join(setup.device, "windows")), [])
        self.assertEqual(setup.calls(), ["CeRapiInitEx connected", "CeRapiUninit"])
        self.assertEqual(listing(setup.temp), [zdx[:59]], "the earlier file is left as it was")

    def test_version_cut_in_welcome_text(self):
        version = "1.2.3.4.5.6.7.8.9.0"[:20].ljust(20, "x")
        setup = h.Run("long_ver", package([("Name", "Ver"), ("Ver", version)], "Ver", b"v"))
        _, texts = self.run_to_dialog(setup)
        welcome = [t for t in texts if t.startswith("Wecome to")]
        self.assertEqual(len(welcome), 1, texts)
        self.assertIn("version %s Setup." % version[:15], welcome[0])

    def test_machine_out_of_range(self):
        # A Machine outside 0..6 selects the default row, "Pocket PC".
        for machine in ("7", "-3"):
            with self.subTest(machine):
                setup = h.Run("machine_" + machine,
                                 package([("Name", "Kind"), ("Machine", machine)], "Kind", b"k"))
                _, texts = self.run_to_dialog(setup)
                welcome = [t for t in texts if t.startswith("Wecome to")]
                self.assertEqual(len(welcome), 1, texts)
                self.assertIn("onto your Pocket PC.\nPlease ensure your Pocket PC is", welcome[0])

    def test_temp_dir_unusable(self):
        # A temporary directory longer than the platform's path limit: the run
        # says so, naming the folder, before any other window, talks to no
        # device and writes nothing.
        setup = h.Run("temp_too_long", package([("Name", "T")], "T", b"t"))
        folder = "C:\\" + "\\".join(["x" * 50] * 6) + "\\"
        setup.env.update({"TEMP": folder, "TMP": folder})
        with setup.open(self.display) as run:
            run.start()
            box = run.wait_window("#32770", "SETUP", timeout=30)
            self.assertIsNotNone(box, "no message that the temporary folder cannot be used")
            text = "\n".join(c.text for c in run.children(box))
            self.assertIn("The temporary folder cannot be used", text)
            self.assertIn(folder, text)
            run.press(box, IDOK)
            self.assertEqual(run.wait_exit(20), 12)
        self.assertEqual(setup.calls(), [])

    def test_device_rejects_file(self):
        setup = h.Run("rejects", package([("Name", "Rej"), ("ZDX", "r.zdx")], "r.zdx",
                                                   data_bytes(9000, 3)),
                         settings={"CESETUP_RAPI_CREATE_FAIL": "1"})
        self.run_to_dialog(setup, self.answer_push_failure)
        self.check_connection_ended(setup)
        self.assertIn("CeCreateFile \\windows\\r.zdx~new failed", setup.calls())
        self.assertEqual(listing(os.path.join(setup.device, "windows")), [])

    def test_device_fails_mid_copy(self):
        data = data_bytes(3 * CHUNK + 100, 4)
        setup = h.Run("mid_copy", package([("Name", "Mid"), ("ZDX", "m.zdx")], "m.zdx", data),
                         settings={"CESETUP_RAPI_WRITE_FAIL_AFTER": "5000"})
        self.run_to_dialog(setup, self.answer_push_failure)
        self.check_connection_ended(setup)
        writes = [c for c in setup.calls() if c.startswith("CeWriteFile")]
        self.assertEqual(writes, ["CeWriteFile 4096 ok", "CeWriteFile 4096 failed"])
        # Nothing of the cut copy stays on the device.
        self.assertEqual(listing(os.path.join(setup.device, "windows")), [])

    def test_second_run_overwrites(self):
        temp = h.windows_temp_dir("second_run")
        first = data_bytes(20000, 5)
        second = data_bytes(300, 6)
        for label, data in (("first_run", first), ("second_run", second)):
            setup = h.Run(label, package([("Name", "Again"), ("ZDX", "a.zdx")], "a.zdx", data),
                             temp=temp)
            self.run_to_dialog(setup)
            self.assertEqual(read(setup.device_file("a.zdx")), data, label)
            self.assertEqual(listing(setup.temp), [], label)

    def test_long_temp_dir(self):
        # A 60-character temporary directory and a 31-character data file name.
        unix = os.path.join(h.PREFIX, "drive_c", "e2e", "long_temp")
        windows = h.unix_to_windows(unix) + "\\"
        folder = windows + "t" * (60 - len(windows) - 1) + "\\"
        self.assertEqual(len(folder), 60)
        temp_unix = h.windows_to_unix(folder.rstrip("\\"))
        if os.path.isdir(unix):
            import shutil
            shutil.rmtree(unix)
        os.makedirs(temp_unix)
        zdx = "d" * 27 + ".zdx"
        self.assertEqual(len(zdx), 31, "the longest entry name")
        data = data_bytes(CHUNK + 1, 7)
        setup = h.Run("long_temp", package([("Name", "Long"), ("ZDX", zdx)], zdx, data),
                         temp=(folder, temp_unix))
        self.run_to_dialog(setup)
        self.assertEqual(read(setup.device_file(zdx)), data)
        self.assertEqual(listing(temp_unix), [])

    def test_rapi_only_from_system_directory(self):
        # No RAPI.dll in system32, a working one beside the setup and in the
        # current directory: the planted copies are never loaded.
        setup = h.Run("planted", package([("Name", "Planted"), ("ZDX", "p.zdx")], "p.zdx", b"p"))
        h.install_file(os.path.join(h.WIN32_DIR, "rapi.dll"), h.unix_to_windows(
            os.path.join(setup.dir, "RAPI.dll")))
        installed = os.path.join(h.system32(), "rapi.dll")
        if os.path.exists(installed):
            os.remove(installed)
        try:
            with setup.open(self.display, cwd=h.unix_to_windows(setup.dir), install=False) as run:
                run.start()
                self.expect_no_connection(run, "Planted")
        finally:
            h.install_standins()
        self.assertEqual(setup.calls(), [], "a planted RAPI.dll was called")

    def test_rapi_without_its_exports(self):
        # A RAPI.dll in system32 that lacks the calls counts as no connection.
        setup = h.Run("no_exports", package([("Name", "Bare"), ("ZDX", "b.zdx")], "b.zdx", b"b"))
        installed = os.path.join(h.system32(), "rapi.dll")
        try:
            with open(os.path.join(h.system32(), "svrapi.dll"), "rb") as src, open(installed, "wb") as dst:
                dst.write(src.read())
            with setup.open(self.display, install=False) as run:
                run.start()
                self.expect_no_connection(run, "Bare")
        finally:
            h.install_standins()
        self.assertEqual(setup.calls(), [])


if __name__ == "__main__":
    sys.exit(h.scenario_main(sys.argv))
