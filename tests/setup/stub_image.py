"""Checks the built setup stub as a publisher ships it: small, 32-bit GUI, and
importing only DLLs that every Windows PC has (RAPI is loaded at run time).

usage: stub_image.py SETUP.exe"""

import struct
import sys

MAX_STUB_BYTES = 48 * 1024
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "msvcrt.dll"}


def imports(image):
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    assert image[pe:pe + 4] == b"PE\0\0", "no PE signature"
    machine, sections = struct.unpack_from("<HH", image, pe + 4)
    optional_size = struct.unpack_from("<H", image, pe + 20)[0]
    opt = pe + 24
    magic, = struct.unpack_from("<H", image, opt)
    subsystem, = struct.unpack_from("<H", image, opt + 68)
    import_rva, = struct.unpack_from("<I", image, opt + 96 + 8)
    table = opt + optional_size

    def offset(rva):
        for i in range(sections):
            s = table + 40 * i
            vsize, vaddr, rsize, raw = struct.unpack_from("<IIII", image, s + 8)
            if vaddr <= rva < vaddr + max(vsize, rsize):
                return raw + rva - vaddr
        raise AssertionError("rva 0x%x in no section" % rva)

    names = []
    at = offset(import_rva)
    while True:
        fields = struct.unpack_from("<IIIII", image, at)
        if not any(fields):
            break
        name_at = offset(fields[3])
        names.append(image[name_at:image.index(b"\0", name_at)].decode("ascii"))
        at += 20
    return machine, magic, subsystem, names


def main(path):
    with open(path, "rb") as f:
        image = f.read()
    machine, magic, subsystem, names = imports(image)
    problems = []
    if len(image) > MAX_STUB_BYTES:
        problems.append("%d bytes, more than %d" % (len(image), MAX_STUB_BYTES))
    if machine != 0x14C or magic != 0x10B:
        problems.append("not a 32-bit x86 image (machine 0x%x, magic 0x%x)" % (machine, magic))
    if subsystem != 2:
        problems.append("subsystem %d, not the Windows GUI" % subsystem)
    for name in names:
        if name.lower() not in SYSTEM_DLLS:
            problems.append("imports %s" % name)
    print("%s: %d bytes, imports %s" % (path, len(image), ", ".join(names)))
    for p in problems:
        print("problem: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
