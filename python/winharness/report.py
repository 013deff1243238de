"""What `cepack try` and the demo share around a setup's run under Wine:
their console lines, the package's settings as cepack reads them, and the
device emulator's log summed up (python3 standard library only)."""

import os
import shutil
import subprocess


class RunError(Exception):
    """A step of the run that cannot go on; its text is for the user."""


def say(text=""):
    print(text, flush=True)


def step(text):
    say()
    say("==> " + text)


def unescaped(value):
    """A value of `cepack list --settings` as its bytes: each \\xHH is the byte HH."""
    out, at = bytearray(), 0
    while at < len(value):
        if value[at:at + 2] == b"\\x" and len(value) >= at + 4:
            out.append(int(value[at + 2:at + 4], 16))
            at += 4
        else:
            out.append(value[at])
            at += 1
    return bytes(out)


def package_settings(source, cepack):
    """The settings the setup uses for a setup program or a package folder,
    as `cepack list --settings` prints them: [AppInfo] with the setup's own
    defaults and cuts, and the CabFiles list (may be empty). Texts are the
    bytes of the package's code page, each byte one character."""
    done = subprocess.run([cepack, "list", "--settings", source], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise RunError("cepack list --settings: " + " ".join(done.stderr.decode("utf-8", "replace").split()))
    values = {}
    for line in done.stdout.splitlines():
        key, equals, value = line.partition(b"=")
        if equals:
            values.setdefault(key.decode("ascii"), []).append(unescaped(value).decode("latin-1"))
    return {"name": values["Name"][0], "data": values["ZDX"][0], "cab": values["CAB"][0],
            "cabs": values.get("CabFiles", [])}


def fresh_dir(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def calls_in_order(lines):
    """The emulator's log with each run of writes told as one count and a byte total."""
    out, writes, total = [], 0, 0
    for line in lines + [""]:
        fields = line.split()
        if fields[:1] == ["CeWriteFile"]:
            if len(fields) >= 2 and fields[1].isdigit():
                writes += 1
                total += int(fields[1])
            continue  # also the emulator's own pause, which is no call
        if writes:
            out.append("%d x CeWriteFile (%d bytes)" % (writes, total))
            writes, total = 0, 0
        if line:
            out.append(line)
    return out
