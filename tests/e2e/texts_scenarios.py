"""The setup in the user's language under Wine: one package built with
[Build] Languages=de,fr,pl, run with the prefix's locale set to German,
French, Polish and English, and with /lang.

Wine takes the user's locale, and with it GetUserDefaultUILanguage and the
ANSI code page, from LANG and LC_ALL (winharness.in_locale compiles the locale
into a folder of the run's own, so the host needs none installed).
The UI driver runs in the same locale, so it reads the texts in the code
page the setup writes them in (1250 for Polish). The scenarios have a prefix
of their own: a run in another locale rewrites the prefix's international
settings. Screenshots of the German welcome dialog and message boxes go to
out/test-artifacts/texts_*.png.

Run one test: /usr/bin/python3 texts_scenarios.py TextsScenarios.test_german_user_reads_german
(--out-dir and --work-dir name other places; --list lists the scenarios)
"""

import os
import shutil
import sys

import winharness as h
from winharness import run_tool
from packages import ce_cabinet

DEMO = os.path.join(h.REPO, "examples", "demo")
NAME = "Demo Notes"
CABS = ["Demo.mips.CAB", "Demo.sh3.CAB", "Demo.arm.CAB"]
IDOK, IDCANCEL = 1, 2
IDC_WELCOME_TEXT = 1000

# What the shipped sets say, as the user reads them.
GERMAN = {
    "caption": "Setup von Demo Notes f\u00fcr Windows CE",
    "greeting": "Willkommen beim Setup von Demo Notes, Version 1.0.\n\n"
                "Setup installiert Demo Notes auf Ihrem Pocket PC.\n"
                "Bitte schlie\u00dfen Sie das Ger\u00e4t an und schalten Sie es ein.\n",
    "agree": "Ich stimme zu", "decline": "Ich lehne ab",
    "not_installed": "Windows CE-Dienste:\n\nCeAppMgr.exe ist nicht richtig installiert.",
    "no_device": "\u00dcber ActiveSync ist keine Verbindung zum Ger\u00e4t m\u00f6glich.",
}
FRENCH_CAPTION = "Installation de Demo Notes pour Windows CE"
POLISH = {
    "caption": "Instalacja programu Demo Notes dla Windows CE",
    "greeting": "Witamy w instalatorze programu Demo Notes w wersji 1.0.\n\n"
                "Instalator zainstaluje program Demo Notes na urz\u0105dzeniu Pocket PC.\n"
                "Upewnij si\u0119, \u017ce urz\u0105dzenie jest pod\u0142\u0105czone i w\u0142\u0105czone.\n",
    "agree": "Akceptuj\u0119", "decline": "Nie akceptuj\u0119",
}


def read_as(text, code_page):
    """The driver's text (bytes of the ANSI code page, read as Latin-1) in `code_page`."""
    return text.encode("latin-1").decode("cp%d" % code_page)


class TextsScenarios(h.Scenarios):
    programs = ("setup.exe", "uidriver.exe", "rapi.dll")

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.cepack = h.cepack_path()
        if cls.cepack is None:
            raise AssertionError("no cepack in %s: build the native tree first" % h.BIN_DIR)
        cls.work = h.scenario_dir("texts")
        cls.locales = os.path.join(cls.work, "locales")
        cls.package = os.path.join(cls.work, "package")
        shutil.rmtree(cls.package, ignore_errors=True)
        shutil.copytree(DEMO, cls.package)
        for i, cab in enumerate(CABS):
            with open(os.path.join(cls.package, cab), "wb") as f:
                f.write(ce_cabinet(cab.split(".")[-2], bytes((i * 7 + k) % 251 for k in range(3000))))
        settings = os.path.join(cls.package, "cepack.ini")
        with open(settings, encoding="utf-8") as f:
            text = f.read()
        with open(settings, "w", encoding="utf-8") as f:
            f.write(text.replace("CodePage=1252", "CodePage=1252\nLanguages=de,fr,pl"))
        cls.setup = os.path.join(cls.work, "setup.exe")
        code, out = run_tool([cls.cepack, "build", cls.package, "-o", cls.setup,
                              "--stub", os.path.join(h.WIN32_DIR, "setup.exe")])
        if code != 0:
            raise AssertionError("cepack build:\n" + out)
        cls.build_output = out

    def in_locale(self, language):
        return h.in_locale(self.start_display(), language, self.locales)

    def dialog_titled(self, run, title, code_page=1252):
        for _ in range(400):
            for window in run.windows():
                if window.visible and window.cls == "#32770" and read_as(window.title, code_page) == title:
                    return window
            run.wait_exit(0.1)
        self.fail("no dialog titled %r; windows: %r" % (title, run.windows()))

    def texts_of(self, run, dialog, code_page):
        return {c.id: read_as(c.text, code_page) for c in run.children(dialog)}

    def message_texts(self, run, box, code_page):
        return [read_as(c.text, code_page) for c in run.children(box) if c.cls.lower() == "static" and c.text]

    def test_build_says_nothing(self):
        self.assertNotIn("warning", self.build_output)
        self.assertNotIn("error", self.build_output)

    def test_german_user_reads_german(self):
        display = self.in_locale("de")
        with h.Run("texts_german", exe=self.setup).open(display) as run:
            run.start(self.setup)
            dialog = self.dialog_titled(run, GERMAN["caption"])
            texts = self.texts_of(run, dialog, 1252)
            self.assertTrue(texts[IDC_WELCOME_TEXT].startswith(GERMAN["greeting"]), texts[IDC_WELCOME_TEXT])
            self.assertEqual(texts[IDOK], GERMAN["agree"])
            self.assertEqual(texts[IDCANCEL], GERMAN["decline"])
            run.wait_exit(1)  # the logo and the licence box paint after the dialog shows
            run.screenshot(h.artifact_path("texts_german_welcome.png"), dialog)
            # No application manager is registered in this prefix: the
            # hand-off's first message, in German.
            run.click(run.button(dialog, GERMAN["agree"]))
            box = run.wait_window("#32770", "SETUP", timeout=30)
            self.assertIsNotNone(box, "no SETUP message box; windows: %r" % run.windows())
            self.assertIn(GERMAN["not_installed"], self.message_texts(run, box, 1252))
            run.wait_exit(1)
            run.screenshot(h.artifact_path("texts_german_handoff_message.png"), box)
            run.press(box, IDOK)
            self.assertTrue(run.wait_gone(dialog, 30), "the welcome dialog stayed open")
            self.assertEqual(run.wait_exit(30), 0)

    def test_german_user_without_a_device(self):
        display = self.in_locale("de")
        with h.Run("texts_german_no_device", exe=self.setup, device=False).open(display) as run:
            run.start(self.setup)
            box = run.wait_window("#32770", NAME, timeout=40)
            self.assertIsNotNone(box, "no message box; windows: %r" % run.windows())
            self.assertIn(GERMAN["no_device"], self.message_texts(run, box, 1252))
            run.wait_exit(1)
            run.screenshot(h.artifact_path("texts_german_no_device.png"), box)
            run.press(box, IDOK)
            self.assertEqual(run.wait_exit(30), -1)

    def test_polish_user_reads_polish_in_code_page_1250(self):
        display = self.in_locale("pl")
        with h.Run("texts_polish", exe=self.setup).open(display) as run:
            run.start(self.setup)
            dialog = self.dialog_titled(run, POLISH["caption"], 1250)
            texts = self.texts_of(run, dialog, 1250)
            self.assertTrue(texts[IDC_WELCOME_TEXT].startswith(POLISH["greeting"]), texts[IDC_WELCOME_TEXT])
            self.assertEqual(texts[IDOK], POLISH["agree"])
            self.assertEqual(texts[IDCANCEL], POLISH["decline"])
            run.wait_exit(1)
            run.screenshot(h.artifact_path("texts_polish_welcome.png"), dialog)
            run.click(run.button(dialog, run.children(dialog)[1].text))  # decline
            self.assertTrue(run.wait_gone(dialog, 30), "the welcome dialog stayed open")
            self.assertEqual(run.wait_exit(30), 0)

    def test_french_user_reads_french(self):
        display = self.in_locale("fr")
        with h.Run("texts_french", exe=self.setup).open(display) as run:
            run.start(self.setup)
            dialog = self.dialog_titled(run, FRENCH_CAPTION)
            self.assertEqual(self.texts_of(run, dialog, 1252)[IDOK], "J'accepte")
            run.press(dialog, IDCANCEL)
            self.assertEqual(run.wait_exit(30), 0)

    def test_user_of_another_language_reads_the_first_set(self):
        display = self.in_locale("en")
        with h.Run("texts_english_user", exe=self.setup).open(display) as run:
            run.start(self.setup)
            dialog = self.dialog_titled(run, GERMAN["caption"])
            run.press(dialog, IDCANCEL)
            self.assertEqual(run.wait_exit(30), 0)

    def test_lang_switch_forces_a_set(self):
        # /lang is a switch: declining then ends with the code of its own.
        declined = h.setup_exit_codes()["Declined"]
        display = self.in_locale("de")
        with h.Run("texts_forced_french", exe=self.setup).open(display) as run:
            value, _ = run._call('start "%s" /lang 0x040C' % h.unix_to_windows(self.setup))
            run.pid = int(value.split("=")[1])
            dialog = self.dialog_titled(run, FRENCH_CAPTION)
            run.press(dialog, IDCANCEL)
            self.assertEqual(run.wait_exit(30), declined)
        # Polish forced on a German (1252) system cannot be shown: German.
        with h.Run("texts_forced_polish", exe=self.setup).open(display) as run:
            value, _ = run._call('start "%s" /lang 1045' % h.unix_to_windows(self.setup))
            run.pid = int(value.split("=")[1])
            dialog = self.dialog_titled(run, GERMAN["caption"])
            run.press(dialog, IDCANCEL)
            self.assertEqual(run.wait_exit(30), declined)


if __name__ == "__main__":
    sys.exit(h.scenario_main(sys.argv))
