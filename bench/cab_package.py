"""A realistic package folder for the end-to-end benchmarks: three CAB files
(mips, sh3, arm, made with gcab from this machine's shared libraries and
documentation, uncompressed unless asked), a device data file, a logo and a
Setup.ini for Pocket PC (Machine 1). The same machine gives the same files.

    make_package(folder, total_mb, zip=False) -> [paths of the package's files]
"""

import os
import shutil
import struct
import subprocess
import zlib

LIB_DIRS = ["/usr/lib/x86_64-linux-gnu", "/usr/lib/i386-linux-gnu", "/usr/lib"]
DOC_DIR = "/usr/share/doc"
SUFFIXES = ("mips", "sh3", "arm")
NAME = "Bench"
DATA_SIZE = 217 * 1024
# Of each CAB, this share is documentation (text), the rest machine code.
TEXT_SHARE = 0.15


def _files(top, accept, limit):
    found = []
    for root, dirs, names in os.walk(top):
        dirs.sort()
        for name in sorted(names):
            path = os.path.join(root, name)
            if os.path.islink(path) or not os.path.isfile(path) or not accept(name):
                continue
            size = os.path.getsize(path)
            if 0 < size <= limit:
                found.append((path, size))
    return found


def _pick(candidates, start, budget):
    """Files from candidates[start:] (wrapping around) until `budget` bytes."""
    picked, total, i = [], 0, start
    while total < budget and candidates and len(picked) < len(candidates):
        path, size = candidates[i % len(candidates)]
        picked.append(path)
        total += size
        i += 1
    return picked, i


def _bitmap(width=64, height=48):
    """A 24-bit bottom-up Windows bitmap with a plain gradient."""
    stride = (width * 3 + 3) & ~3
    rows = b"".join(b"".join(bytes((x * 4 % 256, y * 5 % 256, 128)) for x in range(width)).ljust(stride, b"\0")
                    for y in range(height))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    return header + info + rows


def make_package(folder, total_mb, zip=False):
    if shutil.which("gcab") is None:
        raise RuntimeError("gcab is missing (Debian package gcab)")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    per_cab = int(total_mb * 1e6 / len(SUFFIXES))
    libs = []
    for top in LIB_DIRS:
        if os.path.isdir(top):
            libs = _files(top, lambda n: ".so" in n, per_cab // 4)
            if libs:
                break
    docs = _files(DOC_DIR, lambda n: not n.endswith((".gz", ".png", ".jpg")), per_cab // 8)
    if not libs or not docs:
        raise RuntimeError("no shared libraries or documentation to make CAB files of")
    lib_at = doc_at = 0
    staging = os.path.join(folder, ".cab-inputs")
    for suffix in SUFFIXES:
        lib_files, lib_at = _pick(libs, lib_at, per_cab * (1 - TEXT_SHARE))
        doc_files, doc_at = _pick(docs, doc_at, per_cab * TEXT_SHARE)
        # gcab stores names as given: copy under short, distinct names.
        shutil.rmtree(staging, ignore_errors=True)
        os.makedirs(staging)
        names = []
        for n, path in enumerate(lib_files + doc_files):
            name = "%04d_%s" % (n, os.path.basename(path))[:60]
            shutil.copyfile(path, os.path.join(staging, name))
            names.append(name)
        cab = os.path.join(folder, "%s.%s.CAB" % (NAME, suffix))
        cmd = ["gcab", "-c", "-n"] + (["-z"] if zip else []) + [cab] + names
        subprocess.run(cmd, cwd=staging, check=True, stdout=subprocess.DEVNULL)
    shutil.rmtree(staging)
    # The data file: a mix of text and table-like bytes, like a device database.
    data = bytearray()
    i = 0
    while len(data) < DATA_SIZE:
        data += b"record %06d;value=%08x;name=item%d\r\n" % (i, zlib.crc32(b"%d" % i), i % 97)
        i += 1
    with open(os.path.join(folder, NAME + ".zdx"), "wb") as f:
        f.write(bytes(data[:DATA_SIZE]))
    with open(os.path.join(folder, "Setup.bmp"), "wb") as f:
        f.write(_bitmap())
    ini = ("[AppInfo]\r\nName=Bench Tool\r\nVer=1.0\r\nZDX=%s.zdx\r\nCAB=%s\r\nMachine=1\r\n"
           "\r\n[CEAppManager]\r\nVersion=1.0\r\nComponent=Bench Tool\r\n\r\n[Bench Tool]\r\n"
           "Description=Bench Tool\r\nCabFiles=%s\r\n" %
           (NAME, NAME, ",".join("%s.%s.CAB" % (NAME, s) for s in SUFFIXES)))
    with open(os.path.join(folder, "Setup.ini"), "w", newline="") as f:
        f.write(ini)
    return sorted(os.path.join(folder, n) for n in os.listdir(folder))
