"""The setup's switches under Wine: /quiet, /passive, /log, /devicewait, the
usage, a bad command line, and the exit code of every cause of failure.

Each cause is one row of CAUSES, run three ways: /quiet (no top-level window
of the setup ever appears: the UI driver lists them all through the run),
/passive (only progress windows), and interactive with /log (each message box
the run shows agrees with its log line). Every run with /log ends with one
"failed" line naming its cause, and an "end" line with the exit code.

These scenarios rewrite the App Paths entry, so they have a prefix of their
own and run one at a time among themselves.

Run one test: /usr/bin/python3 unattended_scenarios.py CauseScenarios.test_quiet
(--out-dir and --work-dir name other places; --list lists the scenarios)
"""

import os
import re
import sys
import time

import winharness as h
from winharness import listing, read
from packages import Package, cab_bytes, noise

IDOK, IDCANCEL = 1, 2
MANAGER = r"C:\CE\CEAPPMGR.EXE"
MISSING_MANAGER = r"C:\Nowhere\CEAPPMGR.EXE"
PROGRESS_TITLE = "Copying files"  # not relied on: progress windows are told by their size

NO_CONNECTION = "Can't Connect ActiveSync"
NOT_INSTALLED = "Windows CE Service:\n\nCeAppMgr.exe is not installed correctly"
NOT_FOUND = "Windows CE Service:\n\nCan not find CeAppMgr.exe"
COPY_FAILED = "Setup:\n\nCan not copy one for more file(s) needed for setup"
START_FAILED = "WinExec:\n\nCan not lunch CeAppMgr.exe"
# Followed in their boxes by the folder or file they are about.
TEMP_UNUSABLE = "The temporary folder cannot be used"
PUSH_FAILED = "The data file could not be copied to the device."

# Longest any one run may take before it counts as hung.
RUN_LIMIT = 60
# The time stamp every log line begins with.
STAMP = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} ")


CODES = h.setup_exit_codes()


class Cause:
    """One cause of an exit code: how the run is set up, the code, the words
    of its log line, and the message box an interactive run shows (None:
    none). `box` is the one message box the interactive run shows, when a
    later failure of the same run shows one and the cause itself none.
    `answer` is what the interactive run answers the welcome dialog with,
    when it gets that far."""

    def __init__(self, name, code, words, message=None, caption="SETUP", package=None, app_paths=MANAGER,
                 device=True, settings=None, temp=None, args="", answer="I agree", box=None):
        self.name, self.code, self.words = name, CODES[code], words
        self.message, self.caption = message, caption
        self.box = box or message
        self.package = package or Package()
        self.app_paths, self.device, self.settings, self.temp = app_paths, device, settings, temp
        self.args, self.answer = args, answer


def missing_temp():
    """A TEMP that names no folder: the run cannot make its own in it."""
    return (r"C:\e2e\unattended_no_such_folder\\", os.path.join(h.PREFIX, "drive_c", "e2e", "nothing"))


class NoDataFile(Package):
    def entries(self):
        return [e for e in super().entries() if e[0] != "demo.zdx"]


CAUSES = [
    Cause("success", "Success", "end: exit code 0"),
    Cause("no_device", "NoDevice", "no device is connected", message=NO_CONNECTION, caption="Demo App",
          device=False, args="/devicewait 1"),
    Cause("damaged", "DamagedSetup", "the setup file is damaged or cannot be read", package=NoDataFile()),
    # Nothing has happened yet: the run ends there, with its own box.
    Cause("temp_folder", "TempFolder", "the temporary folder cannot be used", temp="missing",
          message=TEMP_UNUSABLE),
    # Said in its box; the welcome dialog follows.
    Cause("push_failed", "PushFailed", "the data file could not be copied to the device",
          message=PUSH_FAILED, settings={"CESETUP_RAPI_CREATE_FAIL": "1"}),
    Cause("not_installed", "ManagerNotInstalled", "the application manager is not installed",
          message=NOT_INSTALLED, app_paths=False),
    Cause("not_found", "ManagerNotFound", "the application manager cannot be found", message=NOT_FOUND,
          app_paths=None),
    Cause("staging_failed", "StagingFailed", "the files for the application manager could not be staged",
          message=COPY_FAILED, package=Package(cabs=["Demo.mips.CAB"])),
    Cause("start_failed", "ManagerStartFailed", "the application manager could not be started",
          message=START_FAILED, app_paths=MISSING_MANAGER),
]
DECLINED = Cause("declined", "Declined", "the user did not agree to the licence", answer="I do not agree")
BAD_SWITCH = Cause("bad_switch", "BadCommandLine", "the command line is not understood",
                   message="Unknown switch: /frobnicate", caption="Setup", args="/frobnicate")


class Outcome:
    def __init__(self):
        self.exit_code = None
        self.windows = []   # (title, width, height) of every window of the setup shown
        self.messages = []  # (caption, texts) of every message box answered
        self.welcome = False


class UnattendedRuns(h.Scenarios):
    programs = ("setup.exe", "uidriver.exe", "rapi.dll", "ceappmgr.exe")

    @classmethod
    def prepare(cls, display):
        stand_in = os.path.join(h.WIN32_DIR, "ceappmgr.exe")
        h.install_file(stand_in, MANAGER)
        cls.app_paths = "unset"

    def set_app_paths(self, value):
        """App Paths as the cause wants it: a path, None (no default value) or
        False (no key); imported only when it changes."""
        if value == type(self).app_paths:
            return
        if value is False:
            h.set_app_paths(self.display, present=False)
        else:
            h.set_app_paths(self.display, value)
        type(self).app_paths = value

    def make_run(self, cause, mode, exe_name="setup.exe"):
        self.set_app_paths(cause.app_paths)
        name = "unattended_%s_%s" % (cause.name, mode)
        h.clear_dir(os.path.join(os.path.dirname(h.windows_to_unix(MANAGER)), "Demo"))
        temp = missing_temp() if cause.temp == "missing" else None
        setup = h.Run(name, cause.package.entries(), exe_name=exe_name, device=cause.device, temp=temp,
                      settings=cause.settings)
        setup.log_unix = os.path.join(setup.dir, "setup.log")
        setup.log_win = h.unix_to_windows(setup.log_unix)
        return setup

    def drive(self, run, setup, args, answer="I agree", wide=False):
        """Runs the setup to its end, noting every top-level window it shows;
        message boxes are answered with OK, the welcome dialog with `answer`."""
        outcome = Outcome()
        seen = set()
        if wide:
            run.start_wide(setup.exe, args)
        else:
            run.start(setup.exe, args)
        deadline = time.monotonic() + RUN_LIMIT
        while True:
            windows = run.windows()
            code = run.wait_exit(0.1)
            for window in windows:
                # Hidden windows (the system's own, a dialog not yet shown)
                # never reach the screen: only a shown one counts, once.
                if window.hwnd in seen or not window.visible:
                    continue
                seen.add(window.hwnd)
                outcome.windows.append((window.title, window.width, window.height))
                if window.cls != "#32770":
                    continue
                if run.button(window, "I agree"):
                    outcome.welcome = True
                    run.click(run.button(window, answer))
                elif run.button(window, "OK") and code is None:
                    texts = [c.text for c in run.children(window) if c.cls.lower() == "static" and c.text]
                    outcome.messages.append((window.title, texts))
                    run.press(window, IDOK)
            if code is not None:
                outcome.exit_code = code
                return outcome
            if time.monotonic() > deadline:
                self.fail("the setup did not end within %d s (windows so far: %r)" % (RUN_LIMIT, outcome.windows))

    def log_lines(self, setup):
        data = read(setup.log_unix)
        self.assertTrue(data.startswith(b"\xef\xbb\xbf"), "the log begins with the UTF-8 mark")
        lines = data[3:].decode("utf-8").split("\r\n")
        self.assertEqual(lines[-1], "", "every line ends with CR LF")
        for line in lines[:-1]:
            self.assertRegex(line, STAMP)
        return [STAMP.sub("", line) for line in lines[:-1]]

    def check_log_names_cause(self, cause, lines, message_seen=None):
        failed = [line for line in lines if line.startswith("failed")]
        if cause.code == 0:
            self.assertEqual(failed, [], lines)
        else:
            self.assertGreaterEqual(len(failed), 1, lines)
            self.assertTrue(failed[0].startswith("failed, exit code %d: %s" % (cause.code, cause.words)),
                            failed[0])
            if cause.message:
                self.assertIn(" ".join(cause.message.split()), failed[0])
        self.assertEqual(lines[-1], "end: exit code %d" % cause.code, lines)

    def is_progress(self, entry):
        """A progress window: the small untitled dialog of IDD_PROGRESS, not
        the welcome dialog and not a message box."""
        title, width, height = entry
        return width < 400 and height < 150 and title == ""


class CauseScenarios(UnattendedRuns):
    def test_quiet(self):
        """/quiet: no window at all, ever; the cause's own code; one failed line naming it."""
        for cause in CAUSES + [BAD_SWITCH]:
            with self.subTest(cause=cause.name):
                setup = self.make_run(cause, "quiet")
                args = "/quiet %s /log \"%s\"" % (cause.args, setup.log_win)
                with setup.open(self.display) as run:
                    outcome = self.drive(run, setup, args)
                    if cause.code == 0:
                        setup.manager_lines(wait_for_result=True, wait=60)
                self.assertEqual(outcome.windows, [], "a quiet run showed windows")
                self.assertEqual(outcome.exit_code, cause.code)
                self.check_log_names_cause(cause, self.log_lines(setup))

    def test_passive(self):
        """/passive: progress windows only, never a dialog or a message box."""
        for cause in CAUSES:
            with self.subTest(cause=cause.name):
                setup = self.make_run(cause, "passive")
                args = "/passive %s /log=\"%s\"" % (cause.args, setup.log_win)
                with setup.open(self.display) as run:
                    outcome = self.drive(run, setup, args)
                    if cause.code == 0:
                        setup.manager_lines(wait_for_result=True, wait=60)
                others = [w for w in outcome.windows if not self.is_progress(w)]
                self.assertEqual(others, [], "a passive run showed more than progress windows")
                self.assertFalse(outcome.welcome)
                self.assertEqual(outcome.exit_code, cause.code)
                self.check_log_names_cause(cause, self.log_lines(setup))

    def test_interactive_with_log(self):
        """Interactive with /log: the message box the run shows is the one its
        log line quotes, and the exit code is the cause's."""
        for cause in CAUSES + [DECLINED, BAD_SWITCH]:
            with self.subTest(cause=cause.name):
                setup = self.make_run(cause, "interactive")
                args = "%s /log \"%s\"" % (cause.args, setup.log_win)
                with setup.open(self.display) as run:
                    outcome = self.drive(run, setup, args, answer=cause.answer)
                    if cause.code == 0:
                        setup.manager_lines(wait_for_result=True, wait=60)
                self.assertEqual(outcome.exit_code, cause.code)
                lines = self.log_lines(setup)
                self.check_log_names_cause(cause, lines)
                if cause.box is None:
                    self.assertEqual(outcome.messages, [])
                else:
                    self.assertEqual(len(outcome.messages), 1, outcome.messages)
                    caption, texts = outcome.messages[0]
                    self.assertEqual(caption, cause.caption)
                    self.assertTrue(any(text.startswith(cause.box) for text in texts), texts)
                    # The box's own text is on a failed line of the log, its
                    # line breaks folded (up to the usage's first tab, which
                    # the log writes as '?').
                    shown = re.sub(r"[\r\n]+", " ", texts[0]).split("\t")[0]
                    self.assertTrue(any(line.startswith("failed") and shown in line for line in lines),
                                    (shown, lines))


class LogScenarios(UnattendedRuns):
    def test_success_log_line_by_line(self):
        """A 12 MB, three-CAB setup with /quiet /log: no window, exit 0, the
        data file pushed, the CABs staged and the manager started, and the
        log tells each step in order."""
        package = Package()
        big = {name: noise(4 * 1024 * 1024, name) for name in package.cabs}

        class Big(Package):
            def entries(self):
                return [(n, big.get(n, data), c) for n, data, c in package.entries()]

        cause = Cause("big", "Success", "", package=Big())
        setup = self.make_run(cause, "quiet")
        with setup.open(self.display) as run:
            outcome = self.drive(run, setup, "/quiet /log %s" % setup.log_win)
            manager = setup.manager_lines(wait_for_result=True, wait=120)
        self.assertEqual(outcome.windows, [])
        self.assertEqual(outcome.exit_code, 0)
        self.assertEqual(read(setup.device_file("demo.zdx")), b"device data " * 50)
        self.assertEqual(listing(setup.staging()), sorted(["Setup.ini"] + package.cabs))
        for name in package.cabs:
            self.assertEqual(read(os.path.join(setup.staging(), name)), big[name], name)
        self.assertEqual(manager[-1], "result ok", manager)

        lines = self.log_lines(setup)
        staging = setup.temp_win + "Demo"
        expected = [
            r"setup \S+ started: .*setup\.exe\" /quiet /log .*setup\.log",
            r"mode: quiet \(no window\)",
            r"working folder: .*",
            r"extracted: setup\.ini \(\d+ bytes\)",
            r"extracted: setup\.bmp \(\d+ bytes\)",
            r"package: Demo App",
            r"extracted: demo\.zdx \(600 bytes\)",
            r"device connected",
            r"pushed: \\windows\\demo\.zdx \(600 bytes\)",
            r"licence accepted by the command line",
            r"staging folder: " + re.escape(staging),
            r"extracted: Setup\.ini \(\d+ bytes\)",
        ] + [r"extracted: %s \(%d bytes\)" % (re.escape(n), 4 * 1024 * 1024) for n in package.cabs] + [
            r"starting the application manager: \"%s\" \"%s\\Setup\.ini\"" % (re.escape(MANAGER),
                                                                             re.escape(staging)),
            r"end: exit code 0",
        ]
        self.assertEqual(len(lines), len(expected), lines)
        for line, pattern in zip(lines, expected):
            self.assertRegex(line, "^" + pattern + "$")
        self.assertFalse(any("licence" in line.lower() and "accepted" not in line for line in lines))

    def test_log_appends(self):
        """A second run adds its lines after the first run's, and the mark stays the one at the start."""
        cause = CAUSES[0]
        setup = self.make_run(cause, "append")
        for _ in range(2):
            with setup.open(self.display) as run:
                self.drive(run, setup, "/quiet /log %s" % setup.log_win)
                setup.manager_lines(wait_for_result=True, wait=60)
        lines = self.log_lines(setup)
        self.assertEqual(sum(1 for line in lines if line.startswith("setup ")), 2, lines)
        self.assertEqual(sum(1 for line in lines if line == "end: exit code 0"), 2, lines)
        self.assertNotIn(b"\xef\xbb\xbf", read(setup.log_unix)[3:])


    def test_log_that_cannot_be_written(self):
        """A log in a folder that is not there is given up: the install
        still runs to its end, with the exit code of a run with switches."""
        setup = self.make_run(CAUSES[0], "no_log_folder")
        with setup.open(self.display) as run:
            outcome = self.drive(run, setup, r"/quiet /log C:\no_such_folder\x.log")
            manager = setup.manager_lines(wait_for_result=True, wait=60)
        self.assertEqual(outcome.windows, [])
        self.assertEqual(outcome.exit_code, 0)
        self.assertEqual(manager[-1], "result ok", manager)
        self.assertFalse(os.path.exists(os.path.join(h.PREFIX, "drive_c", "no_such_folder")))


class SwitchScenarios(UnattendedRuns):
    def test_odd_spellings(self):
        """Upper case, '-' for '/', /name=value with blanks, a path the ANSI
        code page cannot spell, /devicewait=N: each is understood."""
        rows = [
            ("upper_dash", "-QUIET -LOG {log}", "unattended.log", False),
            ("equals_blank", "/Quiet \"/log={log}\"", os.path.join("a b", "x.log"), False),
            ("non_ascii", "/quiet /log {log}", "журнал-日志.log", True),
            ("device_wait", "/passive /DeviceWait=5 /LOG={log}", "wait.log", False),
        ]
        for label, template, log_name, wide in rows:
            with self.subTest(row=label):
                setup = self.make_run(CAUSES[0], label)
                setup.log_unix = os.path.join(setup.dir, log_name)
                os.makedirs(os.path.dirname(setup.log_unix), exist_ok=True)
                log_win = h.unix_to_windows(setup.log_unix)
                args = template.format(log=('"%s"' % log_win) if " " in log_win and "/log=" not in template
                                       else log_win)
                with setup.open(self.display) as run:
                    outcome = self.drive(run, setup, args, wide=wide)
                    setup.manager_lines(wait_for_result=True, wait=60)
                self.assertEqual(outcome.exit_code, 0)
                self.assertFalse(outcome.welcome)
                lines = self.log_lines(setup)
                self.assertEqual(lines[-1], "end: exit code 0")
                if wide:
                    self.assertIn(log_name, lines[0])

    def test_bad_command_lines(self):
        """Each fault of the command line: its message names it, the code is
        the bad-command-line one, and nothing is unpacked or pushed."""
        rows = [
            ("unknown", "/frobnicate", "Unknown switch: /frobnicate"),
            ("no_prefix", "quiet", "Unknown switch: quiet"),
            ("missing_value", "/log", "The switch needs a value: /log"),
            ("bad_wait", "/devicewait soon", "The switch has a value that cannot be used: /devicewait"),
            ("unexpected_value", "/passive=yes", "The switch takes no value: /passive=yes"),
        ]
        for label, args, message in rows:
            with self.subTest(row=label):
                setup = self.make_run(CAUSES[0], "bad_" + label)
                with setup.open(self.display) as run:
                    outcome = self.drive(run, setup, args)
                self.assertEqual(outcome.exit_code, CODES["BadCommandLine"])
                self.assertEqual(len(outcome.messages), 1, outcome.messages)
                self.assertEqual(outcome.messages[0][0], "Setup")
                self.assertTrue(outcome.messages[0][1][0].startswith(message), outcome.messages)
                self.assertEqual(listing(setup.temp), [])
                self.assertEqual(h.read_lines(setup.rapi_log), [])

    def test_help(self):
        """/? shows the usage and ends with 0; with /quiet nothing is shown."""
        for label, args, shown in (("help", "/?", True), ("help_quiet", "/help /quiet", False)):
            with self.subTest(row=label):
                setup = self.make_run(CAUSES[0], label)
                with setup.open(self.display) as run:
                    outcome = self.drive(run, setup, args)
                self.assertEqual(outcome.exit_code, 0)
                self.assertEqual(len(outcome.messages), 1 if shown else 0, outcome.messages)
                if shown:
                    usage = "\n".join(outcome.messages[0][1])
                    self.assertIn("/quiet", usage)
                    self.assertIn("accepts the licence", usage)
                self.assertEqual(listing(setup.temp), [])


if __name__ == "__main__":
    sys.exit(h.scenario_main(sys.argv))
