"""A signed setup, from `cepack build` to the end of its run under Wine.

The package, branded with a publisher's texts and icon (which then lie in the
program image the signature covers), is packed with `cepack build`, signed
with osslsigncode under a
throwaway self-signed certificate made for the run, and checked by
`osslsigncode verify` and `cepack verify`. The signed setup (and, beside it,
the unsigned build of the same package) then runs in a prefix of its own (the
tests register the application-manager stand-in under App Paths) with an
emulated device; "I agree" is answered and everything it leaves behind is
compared byte for byte with the package folder.

Run one test: python3 signed_scenarios.py SignedSetupScenarios.test_signed_setup_runs_its_whole_course
"""

import os
import random
import shutil
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402

APP_PATHS = r"HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\CEAPPMGR.EXE"
MANAGER = r"C:\Program Files\Windows CE Services\CEAPPMGR.EXE"

NAME, VERSION, CAB_BASE, DATA_NAME = "Signed Demo", "3.1", "Signed", "signed.zdx"
# Kind 1 (no Machine key): the mips, sh3 and arm CABs.
CABS = ["Signed.mips.CAB", "Signed.sh3.CAB", "Signed.arm.CAB"]

# PE header fields the signer rewrites: the checksum and the security
# directory entry, at these offsets of the PE32 optional header.
OPTIONAL_HEADER = 24
CHECKSUM_FIELD = 64
SECURITY_ENTRY = 96 + 4 * 8


def setup_ini():
    lines = ["[AppInfo]", "Name=" + NAME, "Ver=" + VERSION, "CAB=" + CAB_BASE, "ZDX=" + DATA_NAME,
             "", "[CEAppManager]", "Version=1.0", "Component=Signed", "",
             "[Signed]", "Description=" + NAME, "CabFiles=" + ",".join(CABS), ""]
    return "\r\n".join(lines).encode("latin-1")


def logo_bmp():
    """An 8 x 4 24-bit bitmap file."""
    width, height = 8, 4
    bits = b"".join(bytes([40 * y, 200, 255 - 60 * y] * width) for y in range(height))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(bits), 0, 0, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(bits), 0, 0, 14 + len(info))
    return header + info + bits


def mixed_bytes(length, seed):
    """Repeating words and stray bytes: the decoder gets matches and literals."""
    rnd = random.Random(seed)
    words = [bytes(rnd.randrange(256) for _ in range(rnd.randrange(3, 14))) for _ in range(80)]
    out = bytearray()
    while len(out) < length:
        out += rnd.choice(words) if rnd.random() < 0.75 else bytes([rnd.randrange(256)])
    return bytes(out[:length])


def package_files():
    """The package folder's files: more than one push chunk of data, CABs of
    several decoder windows each."""
    files = {"Setup.ini": setup_ini(), "Setup.bmp": logo_bmp(), DATA_NAME: mixed_bytes(3 * 4096 + 123, 1)}
    for i, cab in enumerate(CABS):
        files[cab] = h.ce_cabinet(cab.split(".")[-2], mixed_bytes(9000 + 1000 * i, 10 + i))
    return files


def branding_files():
    """The publisher's branding: read by `cepack build`, never entries."""
    settings = ("[Publisher]\r\nName=Throwaway Test Publisher\r\nCopyright=Copyright (C) 2026 Throwaway Test Publisher\r\n"
                "Web=www.throwaway.example\r\nEMail=help@throwaway.example\r\n")
    licence = ("***IMPORTANT-READ CAREFULLY***\r\nAn agreement between you and Throwaway Test Publisher, "
               "the manufacturer of {Name} (\"SOFTWARE\").\r\n\r\nUse it for the test.")
    icon = read(os.path.join(h.REPO, "examples", "demo", "Setup.ico"))
    return {"cepack.ini": settings.encode("ascii"), "Licence.txt": licence.encode("ascii"), "Setup.ico": icon}


def run_tool(args, timeout=120):
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
    return done.returncode, done.stdout.decode("latin-1")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def listing(folder):
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


# ---------------------------------------------------------------- the prefix

def regedit(display, text):
    """Imports a .reg text. The wineserver this starts lingers and the runs
    after it join it, so it must get the test display."""
    path = os.path.join(h.WORK_DIR, "signed.reg")
    with open(path, "w", encoding="latin-1", newline="\r\n") as f:
        f.write("REGEDIT4\n\n" + text + "\n")
    subprocess.run(["wine", "regedit", "/S", h.unix_to_windows(path)], env=h.wine_env(display.env),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120, check=True)


def register_manager(display):
    h.install_file(os.path.join(h.WIN32_DIR, "ceappmgr.exe"), MANAGER)
    value = '"' + MANAGER.replace("\\", "\\\\") + '"'
    regedit(display, "[-%s]\n\n[%s]\n@=%s\n" % (APP_PATHS, APP_PATHS, value))


class SignedSetupScenarios(unittest.TestCase):
    display = None

    @classmethod
    def setUpClass(cls):
        for tool in ("osslsigncode", "openssl"):
            if shutil.which(tool) is None:
                raise unittest.SkipTest(tool + " is not installed")
        for name in ("setup.exe", "uidriver.exe", "ceappmgr.exe", "rapi.dll"):
            if not os.path.isfile(os.path.join(h.WIN32_DIR, name)):
                raise AssertionError("missing %s: build the win32 tree first" % name)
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
        self.unsigned = os.path.join(self.work, "unsigned.exe")
        self.signed = os.path.join(self.work, "signed.exe")
        self.cert = os.path.join(self.work, "cert.pem")
        code, out = run_tool([self.cepack, "build", self.package, "-o", self.unsigned, "--quiet",
                              "--stub", os.path.join(h.WIN32_DIR, "setup.exe")])
        self.assertEqual(code, 0, "cepack build:\n" + out)
        self.assertEqual(out, "", "cepack build --quiet has something to say")
        key = os.path.join(self.work, "key.pem")
        code, out = run_tool(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                              "-subj", "/CN=Throwaway Test Publisher", "-keyout", key, "-out", self.cert])
        self.assertEqual(code, 0, "openssl req:\n" + out)
        code, out = run_tool(["osslsigncode", "sign", "-certs", self.cert, "-key", key, "-n", NAME,
                              "-in", self.unsigned, "-out", self.signed])
        self.assertEqual(code, 0, "osslsigncode sign:\n" + out)

    @classmethod
    def tearDownClass(cls):
        if cls.display:
            cls.display.stop()

    @classmethod
    def start_display(cls):
        """The display and the registered stand-in, for the tests that run the setup."""
        if cls.display is None:
            if not h.have_wine():
                raise unittest.SkipTest("wine is not installed")
            if not os.path.isdir(h.system32()):
                h.make_prefix()
            cls.display = h.Display()
            register_manager(cls.display)
        return cls.display

    # -- the signature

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
        optional = struct.unpack_from("<I", unsigned, 0x3C)[0] + OPTIONAL_HEADER
        table_offset, table_size = struct.unpack_from("<II", signed, optional + SECURITY_ENTRY)
        self.assertEqual((table_offset, table_offset + table_size), (len(unsigned), len(signed)))
        rewritten = set(range(optional + CHECKSUM_FIELD, optional + CHECKSUM_FIELD + 4))
        rewritten |= set(range(optional + SECURITY_ENTRY, optional + SECURITY_ENTRY + 8))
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

    # -- the run under Wine

    def run_whole_course(self, label, exe):
        """Runs `exe` to its end with "I agree" and checks what it left."""
        display = self.start_display()
        folder = os.path.join(self.work, "run")
        os.makedirs(folder)
        temp_win, temp = h.windows_temp_dir("signed_" + label)
        device = os.path.join(folder, "device")
        manager_log = os.path.join(folder, "ceappmgr.log")
        env = {"TEMP": temp_win, "TMP": temp_win, "CESETUP_DEVICE_DIR": device,
               "CESETUP_RAPI_LOG": os.path.join(folder, "rapi.log"), "CESETUP_APPMGR_LOG": manager_log}
        with h.Run(display, env=env) as run:
            run.start(exe)
            title = NAME + " for Windows CE Setup"
            dialog = run.wait_window("#32770", title, timeout=40)
            self.assertIsNotNone(dialog, "no welcome dialog titled %r; windows: %r" % (title, run.windows()))
            run.click(run.button(dialog, "I agree"))
            self.assertTrue(run.wait_gone(dialog, 30), "the welcome dialog stayed open")
            self.assertIsNone(run.wait_window("#32770", "SETUP", timeout=0.5), "a hand-off message box")
            self.assertEqual(run.wait_exit(30), 0)

        self.assertEqual(read(os.path.join(device, "windows", DATA_NAME)), self.files[DATA_NAME])
        self.assertEqual(listing(temp), [CAB_BASE], "the run's own files go, the staging folder stays")
        staging = os.path.join(temp, CAB_BASE)
        self.assertEqual(listing(staging), sorted(["Setup.ini"] + CABS))
        for name in ["Setup.ini"] + CABS:
            self.assertEqual(read(os.path.join(staging, name)), self.files[name], name)

        # The stand-in is not waited for by the setup: wait for its last line.
        deadline = time.monotonic() + 30
        lines = []
        while time.monotonic() < deadline:
            lines = h.read_lines(manager_log)
            if any(line.startswith("result") for line in lines):
                break
            time.sleep(0.2)
        self.assertEqual(lines.count("start"), 1, lines)
        self.assertIn('cmdline "%s" "%s%s\\Setup.ini"' % (MANAGER, temp_win, CAB_BASE), lines)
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
    unittest.main()
