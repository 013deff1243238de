"""A signed setup, from `cepack build` to the end of its run under Wine.

The package, branded with a publisher's texts and icon (which then lie in the
program image the signature covers), is packed and signed in one
`cepack build --sign` that runs osslsigncode under a throwaway self-signed
certificate made for the run, and checked by `osslsigncode verify` and
`cepack verify`. The signed setup (and, beside it,
the unsigned build of the same package) then runs in a prefix of its own (the
tests register the application-manager stand-in under App Paths) with an
emulated device; "I agree" is answered and everything it leaves behind is
compared byte for byte with the package folder.

Run one test: /usr/bin/python3 signed_scenarios.py SignedSetupRuns.test_signed_setup_runs_its_whole_course
(--out-dir and --work-dir name other places; --list lists the scenarios)
"""

import os
import shutil
import sys
import unittest

import pefile

import winharness as h
from winharness import listing, read, run_tool
from packages import ce_cabinet, mixed_bytes, setup_ini, shaded_bmp

MANAGER = r"C:\Program Files\Windows CE Services\CEAPPMGR.EXE"

NAME, VERSION, CAB_BASE, DATA_NAME = "Signed Demo", "3.1", "Signed", "signed.zdx"
# Kind 1 (no Machine key): the mips, sh3 and arm CABs.
CABS = ["Signed.mips.CAB", "Signed.sh3.CAB", "Signed.arm.CAB"]
SECURITY = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]


def words(length, seed):
    """Repeating words and stray bytes: the decoder gets matches and literals."""
    return mixed_bytes(length, seed, words=80, word_end=14, repeat=0.75)


def package_files():
    """The package folder's files: more than one push chunk of data, CABs of
    several decoder windows each."""
    app_info = [("Name", NAME), ("Ver", VERSION), ("CAB", CAB_BASE), ("ZDX", DATA_NAME)]
    files = {"Setup.ini": setup_ini(app_info, "Signed", CABS, NAME), "Setup.bmp": shaded_bmp(),
             DATA_NAME: words(3 * 4096 + 123, 1)}
    for i, cab in enumerate(CABS):
        files[cab] = ce_cabinet(cab.split(".")[-2], words(9000 + 1000 * i, 10 + i))
    return files


def branding_files():
    """The publisher's branding: read by `cepack build`, never entries."""
    settings = ("[Publisher]\r\nName=Throwaway Test Publisher\r\nCopyright=Copyright (C) 2026 Throwaway Test Publisher\r\n"
                "Web=www.throwaway.test\r\nEMail=help@throwaway.test\r\n")
    licence = ("***IMPORTANT-READ CAREFULLY***\r\nAn agreement between you and Throwaway Test Publisher, "
               "the manufacturer of {Name} (\"SOFTWARE\").\r\n\r\nUse it for the test.")
    icon = read(os.path.join(h.REPO, "examples", "demo", "Setup.ico"))
    return {"cepack.ini": settings.encode("ascii"), "Licence.txt": licence.encode("ascii"), "Setup.ico": icon}


class SignedPackage(h.Scenarios):
    """The package of every test, built and signed afresh in a folder of the test's own."""

    programs = ("setup.exe", "uidriver.exe", "ceappmgr.exe", "rapi.dll")

    @classmethod
    def setUpClass(cls):
        for tool in ("osslsigncode", "openssl"):
            if shutil.which(tool) is None:
                raise unittest.SkipTest(tool + " is not installed")
        super().setUpClass()
        cls.cepack = h.cepack_path()
        if cls.cepack is None:
            raise AssertionError("no cepack in %s: build the native tree first" % h.BIN_DIR)
        cls.files = package_files()

    def setUp(self):
        # A folder per test: the tests that need no Wine may run in parallel.
        self.work = h.scenario_dir("signed_" + self._testMethodName[len("test_"):])
        self.package = os.path.join(self.work, "package")
        os.makedirs(self.package)
        for name, data in list(self.files.items()) + list(branding_files().items()):
            with open(os.path.join(self.package, name), "wb") as f:
                f.write(data)
        # One file name for both builds: the version information names the
        # output's file, and the two must differ only by the signature.
        for folder in ("unsigned", "signed"):
            os.makedirs(os.path.join(self.work, folder))
        self.unsigned = os.path.join(self.work, "unsigned", "setup.exe")
        self.signed = os.path.join(self.work, "signed", "setup.exe")
        self.cert = os.path.join(self.work, "cert.pem")
        stub = os.path.join(h.WIN32_DIR, "setup.exe")
        code, out = run_tool([self.cepack, "build", self.package, "-o", self.unsigned, "--quiet", "--stub", stub])
        self.assertEqual(code, 0, "cepack build:\n" + out)
        self.assertEqual(out, "", "cepack build --quiet has something to say")
        key = os.path.join(self.work, "key.pem")
        code, out = run_tool(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                              "-subj", "/CN=Throwaway Test Publisher", "-keyout", key, "-out", self.cert])
        self.assertEqual(code, 0, "openssl req:\n" + out)
        # The work folder's name may hold blanks: quoted for cepack's split.
        sign = "osslsigncode sign -certs '%s' -key '%s' -n '%s' -in {in} -out {out}" % (self.cert, key, NAME)
        code, out = run_tool([self.cepack, "build", self.package, "-o", self.signed, "--stub", stub, "--sign", sign])
        self.assertEqual(code, 0, "cepack build --sign:\n" + out)
        self.assertNotIn("warning", out)
        self.assertEqual(listing(os.path.dirname(self.signed)), ["setup.exe"], "temporary files left behind")


class SignedSetupScenarios(SignedPackage):
    """The signature: these need no Wine and no prefix."""

    wine_first = False

    def test_signature_is_accepted_and_leaves_the_archive_in_place(self):
        code, out = run_tool(["osslsigncode", "verify", "-CAfile", self.cert, "-in", self.signed])
        self.assertEqual(code, 0, out)
        self.assertIn("Signature verification: ok", out)
        code, out = run_tool([self.cepack, "verify", self.signed])
        self.assertEqual(code, 0, out)
        self.assertIn("result: 0 problems, 0 warnings", out)

        # The build is padded to the signer's alignment, so the signer puts its
        # table right after the archive and changes nothing else but the
        # checksum and the security directory entry that names the table.
        unsigned, signed = read(self.unsigned), read(self.signed)
        self.assertEqual(len(unsigned) % 8, 0)
        image = pefile.PE(data=signed, fast_load=True)
        table = image.OPTIONAL_HEADER.DATA_DIRECTORY[SECURITY]
        self.assertEqual((table.VirtualAddress, table.VirtualAddress + table.Size), (len(unsigned), len(signed)))
        checksum = image.OPTIONAL_HEADER.get_field_absolute_offset("CheckSum")
        rewritten = set(range(checksum, checksum + 4))
        rewritten |= set(range(table.get_file_offset(), table.get_file_offset() + 8))
        changed = {i for i in range(len(unsigned)) if unsigned[i] != signed[i]}
        self.assertTrue(changed <= rewritten, sorted(changed - rewritten)[:10])

    def test_signed_and_unsigned_builds_extract_the_same_bytes(self):
        extracted = {}
        for label, exe in (("unsigned", self.unsigned), ("signed", self.signed)):
            folder = os.path.join(self.work, "extract_" + label)
            shutil.rmtree(folder, ignore_errors=True)
            code, out = run_tool([self.cepack, "extract", exe, "-C", folder, "--quiet"])
            self.assertEqual(code, 0, label + ":\n" + out)
            extracted[label] = {name: read(os.path.join(folder, name)) for name in listing(folder)}
        self.assertEqual(sorted(extracted["signed"]), sorted(self.files))
        self.assertEqual(extracted["signed"], extracted["unsigned"])
        self.assertEqual(extracted["signed"], self.files)


class SignedSetupRuns(SignedPackage):
    """The runs under Wine, in the prefix of their own."""

    @classmethod
    def prepare(cls, display):
        h.register_manager(display, MANAGER)

    def run_whole_course(self, label, exe):
        """Runs `exe` to its end with "I agree" and checks what it left."""
        setup = h.Run("signed_" + label, exe=exe)
        with setup.open(self.display) as run:
            run.start()
            title = NAME + " for Windows CE Setup"
            dialog = run.wait_window("#32770", title, timeout=40)
            self.assertIsNotNone(dialog, "no welcome dialog titled %r; windows: %r" % (title, run.windows()))
            run.click(run.button(dialog, "I agree"))
            self.assertTrue(run.wait_gone(dialog, 30), "the welcome dialog stayed open")
            self.assertIsNone(run.wait_window("#32770", "SETUP", timeout=0.5), "a hand-off message box")
            self.assertEqual(run.wait_exit(30), 0)
            # The stand-in is not waited for by the setup, and closing the run
            # ends every process of the prefix: wait for its last line first.
            lines = setup.manager_lines(wait_for_result=True, wait=60)

        device, temp = setup.device, setup.temp
        self.assertEqual(read(os.path.join(device, "windows", DATA_NAME)), self.files[DATA_NAME])
        self.assertEqual(listing(temp), [CAB_BASE], "the run's own files go, the staging folder stays")
        staging = os.path.join(temp, CAB_BASE)
        self.assertEqual(listing(staging), sorted(["Setup.ini"] + CABS))
        for name in ["Setup.ini"] + CABS:
            self.assertEqual(read(os.path.join(staging, name)), self.files[name], name)

        self.assertEqual(lines.count("start"), 1, lines)
        self.assertIn('cmdline "%s" "%s%s\\Setup.ini"' % (MANAGER, setup.temp_win, CAB_BASE), lines)
        self.assertEqual(lines[-1], "result ok", lines)
        installed = [line.split(" ")[1] for line in lines if line.startswith("installed ")]
        self.assertEqual(installed, CABS)
        for name in CABS:
            self.assertEqual(read(os.path.join(device, "windows", "AppMgr", "Install", name)),
                             self.files[name], name)

    def test_signed_setup_runs_its_whole_course(self):
        self.run_whole_course("signed", self.signed)

    def test_unsigned_build_runs_the_same_course(self):
        self.run_whole_course("unsigned", self.unsigned)


if __name__ == "__main__":
    sys.exit(h.scenario_main(sys.argv))
