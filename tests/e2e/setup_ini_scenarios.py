"""Setup.ini as the setup reads it and as `cepack verify` reads it, side by side
under Wine.

- A table of INI texts read by profile_probe.exe (the setup's own profile calls,
  defaults and capacities) and by `cepack verify` on a setup built from each:
  Name, Ver and Machine must agree.
- The texts where the two once disagreed, run through the real setup: the
  welcome dialog shows what verify says it will.
- A UTF-8 package with umlauts in its texts and in its data file's name: the
  dialog shows them (screenshot), the file reaches the emulated device under
  its name.

Run one test: /usr/bin/python3 setup_ini_scenarios.py SetupIniScenarios.test_profile_rules_agree
(--out-dir and --work-dir name other places; --list lists the scenarios)
"""

import os
import re
import subprocess
import sys
import time
import unittest

import winharness as h
from winharness import read
from packages import red_bmp

REST = "\r\n[CEAppManager]\r\nVersion=1.0\r\nComponent=Demo\r\n\r\n[Demo]\r\nCabFiles=Demo.arm.CAB\r\n"

# (label, [AppInfo] part of Setup.ini); every row was a question about how the
# profile calls read a line.
PROFILE_CASES = [
    ("plain", "[AppInfo]\r\nName=Demo\r\nVer=1.0\r\nMachine=4\r\n"),
    ("header without ']'", "[AppInfo\r\nName=Demo\r\nVer=1.0\r\n"),
    ("two [AppInfo] sections", "[AppInfo]\r\nName=First\r\n[AppInfo]\r\nVer=2.0\r\nMachine=4\r\n"),
    ("a key twice", "[AppInfo]\r\nName=A\r\nname=B\r\nVer=1\r\n"),
    ("a key without '='", "[AppInfo]\r\nName\r\nName=X\r\nVer=1\r\n"),
    ("an empty value", "[AppInfo]\r\nName=\r\nVer=1\r\n"),
    ("quotes", "[AppInfo]\r\nName=\"Quoted Name\"\r\nVer='1.0'\r\n"),
    ("one pair of quotes", "[AppInfo]\r\nName=\"A\"B\"\r\nVer=\"\r\n"),
    ("blanks inside quotes", "[AppInfo]\r\nName= \" spaced \" \r\n"),
    ("no inline comment", "[AppInfo]\r\nName=A ; comment\r\n;Ver=3\r\n"),
    ("blanks and tabs", "  [ AppInfo ]  \r\n \tName  =  A\tB \t\r\nVer=\t1\r\n"),
    ("text after ']'", "[AppInfo] ; c\r\nName=A\r\n"),
    ("name to the last ']'", "[App]Info]\r\nName=A\r\n"),
    ("keys before the section", "Name=Top\r\n[AppInfo]\r\nVer=1\r\n"),
    ("another letter case", "[appinfo]\r\nNAME=lower\r\nvEr=2\r\n"),
    ("LF line ends", "[AppInfo]\nName=LF only\nVer=3\n"),
    ("CR line ends", "[AppInfo]\rName=CR only\rVer=9\r"),
    ("'#' is no comment", "#[AppInfo]\r\n[AppInfo]\r\n#Name=x\r\nName=A\r\n"),
    ("DOS end-of-file mark", "\x1a[AppInfo]\r\nName=A\r\n"),
    ("the value after the first '='", "[AppInfo]\r\nName==A\r\n"),
    ("a long Ver", "[AppInfo]\r\nName=A\r\nVer=1.2.3.4.5.6.7.8.9.0\r\n"),
] + [("Machine=" + m, "[AppInfo]\r\nName=M\r\nMachine=%s\r\n" % m) for m in (
    "0x4", "0X1f", "0o17", "0b101", "010", "4x", "4 5", "x4", "-2", "+3", "", "\"\"", "\"7\"",
    "99999999999", "2147483648", "-2147483649", "0x100000004", "-0x2", "0x")]

VERIFY_LINE = re.compile(r"^package: (.*), version (.*), for (.*) \(Machine (-?\d+)\)$", re.M)


def cepack():
    path = h.cepack_path()
    if not path:
        raise unittest.SkipTest("no native cepack")
    return path


def build(folder, files):
    """A package folder of `files` {name: bytes} built (--force) into folder/setup.exe."""
    package = os.path.join(folder, "pkg")
    os.makedirs(package)
    for name, data in files.items():
        with open(os.path.join(package, name), "wb") as f:
            f.write(data)
    exe = os.path.join(folder, "setup.exe")
    subprocess.run([cepack(), "build", package, "-o", exe, "--force", "--quiet",
                    "--stub", os.path.join(h.WIN32_DIR, "setup.exe")],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return exe


def verify_reading(exe):
    out = subprocess.run([cepack(), "verify", exe], stdout=subprocess.PIPE, stderr=subprocess.STDOUT).stdout
    m = VERIFY_LINE.search(out.decode("latin-1"))
    if not m:
        raise AssertionError("no package line in:\n" + out.decode("latin-1"))
    # verify escapes what a terminal would not show ("\x09" for a tab).
    def unescape(text):
        return re.sub(r"\\x([0-9a-fA-F]{2})", lambda e: chr(int(e.group(1), 16)), text)
    return unescape(m.group(1)), unescape(m.group(2)), m.group(3), int(m.group(4))


class SetupIniScenarios(h.Scenarios):
    programs = ("setup.exe", "uidriver.exe", "profile_probe.exe")

    def test_profile_rules_agree(self):
        folder = h.scenario_dir("profile_rules")
        files = []
        for i, (label, text) in enumerate(PROFILE_CASES):
            path = os.path.join(folder, "case%02d.ini" % i)
            with open(path, "wb") as f:
                f.write((text + REST).encode("latin-1"))
            files.append(path)
        code, out = h.wine_run(self.display, [os.path.join(h.WIN32_DIR, "profile_probe.exe")] +
                               [h.unix_to_windows(p) for p in files])
        self.assertEqual(code, 0, out)
        lines = [line.rstrip("\r") for line in out.splitlines() if line.startswith("Name=")]
        self.assertEqual(len(lines), len(PROFILE_CASES), out)
        for i, (label, text) in enumerate(PROFILE_CASES):
            with self.subTest(label):
                ini = read(files[i])
                exe = build(os.path.join(folder, "build%02d" % i), {"Setup.ini": ini})
                name, version, _, machine = verify_reading(exe)
                self.assertEqual("Name=%s|Ver=%s|Machine=%d" % (name, version, machine), lines[i],
                                 "verify and the setup's profile calls read %r differently" % text)

    # The real setup, up to its welcome dialog, closed with "I do not agree".
    def run_to_dialog(self, name, exe, screenshot=None):
        setup = h.Run(name + "_run", exe=exe)
        with setup.open(self.display) as run:
            run.start()
            dialog = run.wait_dialog_with_button("I agree", timeout=30)
            self.assertIsNotNone(dialog, "the welcome dialog never appeared")
            if screenshot:
                time.sleep(1)
                run.screenshot(h.artifact_path(screenshot))
            texts = [c.text for c in run.children(dialog)]
            title = dialog.title
            run.click(run.button(dialog, "I do not agree"))
            self.assertEqual(run.wait_exit(20), 0)
        return title, texts, setup.device

    def test_the_old_disagreements_now_agree_with_the_setup(self):
        cases = [
            ("no_closing_bracket", "[AppInfo\r\nName=Demo\r\nVer=1.0\r\n"),
            ("two_appinfo_sections", "[AppInfo]\r\nName=First\r\nVer=1.0\r\n[AppInfo]\r\nName=Second\r\nMachine=4\r\n"),
            ("machine_in_hex", "[AppInfo]\r\nName=Hex\r\nVer=1.0\r\nMachine=0x4\r\n"),
        ]
        for label, text in cases:
            with self.subTest(label):
                folder = h.scenario_dir("why_" + label)
                exe = build(folder, {"Setup.ini": (text + REST).encode("latin-1"), "Setup.bmp": red_bmp(4, 2)})
                name, version, kind, _ = verify_reading(exe)
                _, texts, _ = self.run_to_dialog("why_" + label, exe)
                welcome = [t for t in texts if t.startswith("Wecome to")]
                self.assertEqual(len(welcome), 1, texts)
                self.assertTrue(welcome[0].startswith("Wecome to %s version %s Setup." % (name, version)),
                                "verify read %r, %r; the setup shows %r" % (name, version, welcome[0]))
                self.assertIn("onto your %s." % kind, welcome[0])

    def test_utf8_package_shows_its_umlauts(self):
        folder = h.scenario_dir("utf8_package")
        data = b"device data\r\n" * 40
        ini = ("[AppInfo]\r\nName=Gr\u00f6\u00dfe \u00dcbersicht\r\nVer=1.0\r\nZDX=Gr\u00f6\u00dfe.zdx\r\n"
               "CAB=Demo\r\nMachine=4\r\n" + REST).encode("utf-8")
        # The data file's name as a Linux file system holds it: UTF-8.
        exe = build(folder, {"Setup.ini": ini, "Setup.bmp": red_bmp(4, 2), "Gr\u00f6\u00dfe.zdx": data})
        title, texts, device = self.run_to_dialog("utf8_package", exe, screenshot="utf8_package.png")
        self.assertEqual(title, "Gr\u00f6\u00dfe \u00dcbersicht for Windows CE Setup")
        welcome = [t for t in texts if t.startswith("Wecome to")]
        self.assertEqual(len(welcome), 1, texts)
        self.assertTrue(welcome[0].startswith("Wecome to Gr\u00f6\u00dfe \u00dcbersicht version 1.0 Setup."), welcome[0])
        pushed = os.path.join(device, "windows", "Gr\u00f6\u00dfe.zdx")
        self.assertTrue(os.path.isfile(pushed), os.listdir(os.path.join(device, "windows"))
                        if os.path.isdir(os.path.join(device, "windows")) else "nothing on the device")
        self.assertEqual(read(pushed), data)


if __name__ == "__main__":
    sys.exit(h.scenario_main(sys.argv))
