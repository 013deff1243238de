"""Checks the built setup stub as a publisher ships it: small, 32-bit GUI,
importing only DLLs that every Windows PC has (RAPI is loaded at run time),
its PE time stamp the build's fixed date rather than the moment it was
linked, and its checksum right. Reads the image with python3-pefile.

usage: /usr/bin/python3 stub_image.py SETUP.exe TIME_STAMP"""

import os
import sys

import pefile

# Within 64 KB, as a publisher's download should stay (other installers'
# stubs are 91 to 98 KB), with its built-in texts, the check of the
# payload's digest and the device copy's rollback; a package's text sets
# come on top, each what its texts cost.
MAX_STUB_BYTES = 64 * 1024
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "msvcrt.dll"}


def imports(path):
    """(machine, optional header magic, subsystem, names of the imported DLLs,
    time stamp, whether the checksum is right)."""
    image = pefile.PE(path, fast_load=True)
    try:
        image.parse_data_directories([pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]])
        names = [entry.dll.decode("ascii") for entry in getattr(image, "DIRECTORY_ENTRY_IMPORT", [])]
        return (image.FILE_HEADER.Machine, image.OPTIONAL_HEADER.Magic, image.OPTIONAL_HEADER.Subsystem, names,
                image.FILE_HEADER.TimeDateStamp, image.verify_checksum())
    finally:
        image.close()


def main(path, time_stamp):
    size = os.path.getsize(path)
    machine, magic, subsystem, names, linked, checksum_right = imports(path)
    problems = []
    if linked != time_stamp:
        problems.append("PE time stamp %d, not the build's date %d" % (linked, time_stamp))
    if not checksum_right:
        problems.append("the PE checksum does not match the file")
    if size > MAX_STUB_BYTES:
        problems.append("%d bytes, more than %d" % (size, MAX_STUB_BYTES))
    if machine != pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"] or magic != pefile.OPTIONAL_HEADER_MAGIC_PE:
        problems.append("not a 32-bit x86 image (machine 0x%x, magic 0x%x)" % (machine, magic))
    if subsystem != pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"]:
        problems.append("subsystem %d, not the Windows GUI" % subsystem)
    for name in names:
        if name.lower() not in SYSTEM_DLLS:
            problems.append("imports %s" % name)
    print("%s: %d bytes, imports %s" % (path, size, ", ".join(names)))
    for p in problems:
        print("problem: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], int(sys.argv[2])))
