#!/usr/bin/env python3
"""`cepack try` on a package of its own (device kind 4, one CAB), from a
staged `make install` and from the build tree: what it prints must be the
facts of the run. Exit 77 (skipped) without Wine, Xvfb, gcab or the cross
build.

usage: try_test.py BUILD_DIR CEPACK WORK_DIR
"""

import os
import shutil
import subprocess
import sys

SKIP = 77


def fail(text, output=""):
    print(output)
    print("FAIL: " + text, file=sys.stderr)
    sys.exit(1)


def main(argv):
    build, cepack, work = argv[1:4]
    for tool in ("wine", "wineserver", "Xvfb", "gcab"):
        if shutil.which(tool) is None:
            print("skipped: %s is not installed" % tool)
            return SKIP
    shutil.rmtree(os.path.join(work, "stage"), ignore_errors=True)
    os.makedirs(work, exist_ok=True)
    env = dict(os.environ, DESTDIR=os.path.join(work, "stage"))
    done = subprocess.run(["cmake", "--install", build, "--prefix", "/usr"], env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        if "build the Windows programs first" in " ".join(done.stdout.split()):  # CMake wraps it
            print("skipped: no cross build")
            return SKIP
        fail("cmake --install", done.stdout)
    installed = os.path.join(work, "stage", "usr", "bin", "cepack")

    # The package: device kind 4 (arm only), a CAB made by gcab.
    pkg = os.path.join(work, "FieldLog")
    shutil.rmtree(pkg, ignore_errors=True)
    subprocess.run([installed, "init", pkg, "--quiet"], check=True)
    ini_path = os.path.join(pkg, "Setup.ini")
    with open(ini_path, encoding="latin-1") as f:
        ini = f.read()
    ini = ini.replace("Machine=1", "Machine=4")
    ini = ini.replace("CabFiles=FieldLog.mips.CAB,FieldLog.sh3.CAB,FieldLog.arm.CAB", "CabFiles=FieldLog.arm.CAB")
    with open(ini_path, "w", encoding="latin-1", newline="") as f:
        f.write(ini)
    data = bytes((i * 7) % 251 for i in range(6000))
    with open(os.path.join(pkg, "FieldLog.zdx"), "wb") as f:
        f.write(data)
    readme = os.path.join(work, "ReadMe.txt")
    with open(readme, "w") as f:
        f.write("Field Log for the iPaq\n")
    subprocess.run(["gcab", "-c", "-n", os.path.join(pkg, "FieldLog.arm.CAB"), readme], check=True)
    setup = os.path.join(work, "FieldLog-setup.exe")
    done = subprocess.run([installed, "build", pkg, "-o", setup], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        fail("build", done.stdout)

    # The same package in Polish and German, tried as a Polish user.
    settings_path = os.path.join(pkg, "cepack.ini")
    with open(settings_path, encoding="utf-8") as f:
        settings = f.read()
    with open(settings_path, "w", encoding="utf-8", newline="") as f:
        f.write(settings.replace("[Build]", "[Build]\r\nLanguages=pl,de", 1))
    translated = os.path.join(work, "FieldLog-pl-setup.exe")
    done = subprocess.run([installed, "build", pkg, "-o", translated], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        fail("build with Languages", done.stdout)

    runs = ((installed, setup, [], "agree"), (cepack, setup, ["--decline"], "decline"),
            (cepack, translated, ["--decline", "--lang", "pl"], "Polish"))
    for program, exe, extra, label in runs:
        env = dict(os.environ, CEPACK_TRY_WORK=os.path.join(work, "try"))
        done = subprocess.run([program, "try", exe] + extra, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, timeout=600)
        out = done.stdout
        if done.returncode != 0:
            fail("%s: cepack try exit status %d" % (label, done.returncode), out)
        expected = [r"\windows\FieldLog.zdx", "6000 bytes  (the package's FieldLog.zdx, byte for byte)",
                    "the setup ended with exit code 0", "result: 0 problems"]
        if label == "agree":
            expected += ["FieldLog.arm.CAB", "Setup.ini", "(as packed)", "component FieldLog",
                         "installed FieldLog.arm.CAB to \\windows\\AppMgr\\Install\\FieldLog.arm.CAB",
                         "result ok", "ReadMe.txt"]
            # The CAB names, not the bare suffixes: the build folder's own
            # path may hold those.
            unexpected = ["FieldLog.mips.CAB", "FieldLog.sh3.CAB", "DIFFERS"]
        elif label == "decline":
            expected += ["pressing \"I do not agree\"", "it was not started"]
            unexpected = ["installed FieldLog", "(as packed)"]
        else:
            expected += ["the user's language: pl (locale pl_PL)",
                         "welcome dialog: 'Instalacja programu FieldLog dla Windows CE'",
                         "pressing \"Nie akceptuj\u0119\"", "it was not started"]
            unexpected = ["installed FieldLog", "I do not agree"]
        for text in expected:
            if text not in out:
                fail("%s: missing %r" % (label, text), out)
        for text in unexpected:
            if text in out:
                fail("%s: unexpected %r" % (label, text), out)
        shots = [line.strip() for line in out.splitlines() if line.startswith("      /") and line.endswith(".png")]
        if not shots or not all(os.path.isfile(p) for p in shots):
            fail("%s: screenshots %r" % (label, shots), out)
    print("cepack try reports the run")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
