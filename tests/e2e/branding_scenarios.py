"""A publisher's branded setup, from the package folder to the welcome dialog
under Wine (python3 with python3-pefile).

The package is the example of examples/demo with its branding files
(cepack.ini, Licence.txt, Setup.ico) and stand-in CAB files. `cepack build`
brands the setup; the dialog then shows the publisher's notice, licence and
support text (read back through the UI driver, and kept as a screenshot in
out/test-artifacts/branded_welcome.png), and independent readers agree on
the icon and the version information: wrestool (icoutils) and pefile
natively, and under Wine a probe that asks GetFileVersionInfoA,
VerQueryValueA and ExtractIconExA as Explorer does. cepack.exe under Wine
writes the same bytes as the Linux tool.

Run one test: /usr/bin/python3 branding_scenarios.py BrandingScenarios.test_welcome_dialog_shows_the_publishers_texts
(--out-dir and --work-dir name other places; --list lists the scenarios)
"""

import os
import shutil
import sys
import time

import pefile

import winharness as h
from winharness import read, run_tool
from packages import ce_cabinet

DEMO = os.path.join(h.REPO, "examples", "demo")
NAME, VERSION = "Demo Notes", "1.0"
CABS = ["Demo.mips.CAB", "Demo.sh3.CAB", "Demo.arm.CAB"]
IDC_WELCOME_TEXT, IDC_LICENCE_TEXT = 1000, 1002
VK_ESCAPE = 0x1B

PUBLISHER = "Harbour Light Software"
NOTICE = "Copyright \u00a9 2026 Harbour Light Software"
SUPPORT = "User technical support: www.hlsoft.example\nE-mail: help@hlsoft.example"


def expected_licence():
    """Licence.txt as the setup shows it: CR LF, the package name at the mark."""
    text = read(os.path.join(DEMO, "Licence.txt")).decode("utf-8")
    text = text.replace("\r\n", "\n").replace("\r", "\n").rstrip("\n").replace("\n", "\r\n")
    return text.replace("{Name}", NAME)


class BrandingScenarios(h.Scenarios):
    programs = ("setup.exe", "uidriver.exe", "rapi.dll", "branding_probe.exe", "cepack.exe")
    wine_first = False  # the build and the native readers need no Wine

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.cepack = h.cepack_path()
        if cls.cepack is None:
            raise AssertionError("no cepack in %s: build the native tree first" % h.BIN_DIR)
        cls.work = h.scenario_dir("branding")
        cls.package = os.path.join(cls.work, "package")
        shutil.copytree(DEMO, cls.package)
        for i, cab in enumerate(CABS):
            with open(os.path.join(cls.package, cab), "wb") as f:
                f.write(ce_cabinet(cab.split(".")[-2], bytes((i * 7 + k) % 251 for k in range(3000))))
        cls.setup = os.path.join(cls.work, "setup.exe")
        code, out = run_tool([cls.cepack, "build", cls.package, "-o", cls.setup,
                              "--stub", os.path.join(h.WIN32_DIR, "setup.exe")])
        if code != 0:
            raise AssertionError("cepack build:\n" + out)
        cls.build_output = out

    def test_build_and_verify_say_nothing(self):
        self.assertNotIn("warning", self.build_output)
        code, out = run_tool([self.cepack, "verify", self.setup])
        self.assertEqual(code, 0, out)
        self.assertIn("result: 0 problems, 0 warnings", out)
        code, out = run_tool([self.cepack, "list", self.setup])
        for name in ("cepack.ini", "Licence.txt", "Setup.ico"):
            self.assertNotIn(name, out)

    def test_welcome_dialog_shows_the_publishers_texts(self):
        display = self.start_display()
        with h.Run("branding_run", exe=self.setup).open(display) as run:
            run.start()
            title = NAME + " for Windows CE Setup"
            dialog = run.wait_window("#32770", title, timeout=40)
            self.assertIsNotNone(dialog, "no welcome dialog titled %r; windows: %r" % (title, run.windows()))
            controls = run.children(dialog)
            by_id = {c.id: c for c in controls}
            welcome = by_id[IDC_WELCOME_TEXT].text
            self.assertTrue(welcome.startswith("Wecome to Demo Notes version 1.0 Setup.\n\n"), welcome)
            self.assertEqual(welcome.split("\n")[-1], NOTICE)
            self.assertEqual(by_id[IDC_LICENCE_TEXT].text, expected_licence())
            # The support box is the control after the welcome text.
            order = [c.id for c in controls]
            support = controls[order.index(IDC_WELCOME_TEXT) + 1]
            self.assertEqual(support.text, SUPPORT)
            for c in controls:
                self.assertNotIn("Example Software", c.text, c)
            self.screenshot_when_painted(run, dialog, by_id[IDC_LICENCE_TEXT].rect)
            run.key(dialog, VK_ESCAPE)
            self.assertTrue(run.wait_gone(dialog, 30), "the welcome dialog stayed open")
            self.assertEqual(run.wait_exit(30), 0)

    def screenshot_when_painted(self, run, dialog, licence_rect):
        """Screenshots the dialog until its licence box shows green text."""
        l, t, r, b = (licence_rect[0] - dialog.rect[0], licence_rect[1] - dialog.rect[1],
                      licence_rect[2] - dialog.rect[0], licence_rect[3] - dialog.rect[1])
        deadline = time.monotonic() + 15
        while True:
            image = run.screenshot(h.artifact_path("branded_welcome.png"), dialog)
            green = sum(1 for y in range(max(t, 0), min(b, image.height)) for x in range(max(l, 0), min(r, image.width))
                        if image.pixel(x, y) == (0, 255, 0))
            if green > 50 or time.monotonic() > deadline:
                break
            time.sleep(0.3)
        self.assertGreater(green, 50, "the dialog never painted its licence box")

    def test_independent_readers_agree_on_icon_and_version(self):
        if shutil.which("wrestool"):
            code, out = run_tool(["wrestool", "-l", self.setup])
            self.assertEqual(code, 0, out)
            self.assertIn("--type=14 --name=1 --language=1033 [type=group_icon", out)
            self.assertIn("--type=16 --name=1 --language=1033 [type=version", out)
            self.assertEqual(out.count("[type=icon "), 2, out)
        image = pefile.PE(self.setup)
        strings = {}
        for info in image.FileInfo[0]:
            if info.Key == b"StringFileInfo":
                for table in info.StringTable:
                    strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
        image.close()
        self.assertEqual(strings.get("CompanyName"), PUBLISHER)
        self.assertEqual(strings.get("ProductName"), NAME)
        display = self.start_display()
        code, out = h.wine_run(display, [os.path.join(h.WIN32_DIR, "branding_probe.exe"),
                                         h.unix_to_windows(self.setup)])
        self.assertEqual(code, 0, out)
        lines = out.replace("\r", "").split("\n")
        self.assertIn("translation 0409 04E4", lines)
        self.assertIn("fixed 1.0.0.0 1.0.0.0", lines)
        for key, value in (("CompanyName", PUBLISHER), ("FileDescription", NAME + " Setup"),
                           ("FileVersion", VERSION), ("LegalCopyright", NOTICE),
                           ("OriginalFilename", "setup.exe"), ("ProductName", NAME), ("ProductVersion", VERSION)):
            self.assertIn("string %s=%s" % (key, value), lines)
        self.assertIn("icons 1", lines)
        self.assertIn("icon large 32x32 small 16x16", lines)

    def test_cepack_exe_under_wine_writes_the_same_bytes(self):
        display = self.start_display()
        folder = os.path.join(self.work, "windows_build")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        out_exe = os.path.join(folder, "setup.exe")
        code, out = h.wine_run(display, [os.path.join(h.WIN32_DIR, "cepack.exe"), "build",
                                         h.unix_to_windows(self.package), "-o", h.unix_to_windows(out_exe),
                                         "--stub", h.unix_to_windows(os.path.join(h.WIN32_DIR, "setup.exe"))],
                               timeout=120)
        self.assertEqual(code, 0, out)
        self.assertEqual(read(out_exe), read(self.setup))
        # And the Linux tool twice over.
        again = os.path.join(folder, "again")
        os.makedirs(again)
        code, out = run_tool([self.cepack, "build", self.package, "-o", os.path.join(again, "setup.exe"),
                              "--stub", os.path.join(h.WIN32_DIR, "setup.exe"), "--quiet"])
        self.assertEqual(code, 0, out)
        self.assertEqual(read(os.path.join(again, "setup.exe")), read(self.setup))


if __name__ == "__main__":
    sys.exit(h.scenario_main(sys.argv))
