"""Checks the IDD_PROGRESS template compiled into setup.exe: an extended
dialog template, field by field (python3 with python3-pefile; no Wine).

    /usr/bin/python3 progress_template.py path/to/setup.exe
"""

import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from setup_resources import read_resources, string_or_ordinal  # noqa: E402

RT_DIALOG = 5
IDD_PROGRESS, IDC_PROGRESS_WELL = 999, 100
LANG_EN_US = 1033
WS_POPUP, WS_CHILD, WS_VISIBLE, WS_GROUP = 0x80000000, 0x40000000, 0x10000000, 0x00020000
DS_SETFOREGROUND, DS_MODALFRAME, DS_SETFONT = 0x200, 0x80, 0x40
WS_EX_CLIENTEDGE = 0x200
SS_SUNKEN = 0x1000
STATIC_ATOM = 0x82


def parse_dialogex(data):
    version, signature, help_id, exstyle, style, count, x, y, cx, cy = struct.unpack_from(
        "<HHIIIHhhhh", data, 0)
    if (version, signature) != (1, 0xFFFF):
        raise ValueError("not an extended dialog template")
    at = 26
    # A single zero word stands for "none" and reads as "".
    menu, at = string_or_ordinal(data, at)
    cls, at = string_or_ordinal(data, at)
    title, at = string_or_ordinal(data, at)
    font = None
    if style & DS_SETFONT:
        points, weight, italic, charset = struct.unpack_from("<HHBB", data, at)
        face, at = string_or_ordinal(data, at + 6)
        font = (points, weight, italic, charset, face)
    controls = []
    for _ in range(count):
        at = (at + 3) & ~3
        chelp, cexstyle, cstyle, ix, iy, icx, icy, cid = struct.unpack_from("<IIIhhhhI", data, at)
        at += 24
        ccls, at = string_or_ordinal(data, at)
        text, at = string_or_ordinal(data, at)
        extra, = struct.unpack_from("<H", data, at)
        at += 2 + extra
        if ccls == STATIC_ATOM or (isinstance(ccls, str) and ccls.upper() == "STATIC"):
            ccls = "STATIC"  # the atom and the name make the same control
        controls.append(dict(help=chelp, exstyle=cexstyle, style=cstyle, pos=(ix, iy), size=(icx, icy),
                             id=cid, cls=ccls, text=text))
    return dict(help=help_id, exstyle=exstyle, style=style, pos=(x, y), size=(cx, cy), menu=menu,
                cls=cls, title=title, font=font, controls=controls)


def check(path):
    resources = read_resources(path)
    key = (RT_DIALOG, IDD_PROGRESS, LANG_EN_US)
    if key not in resources:
        return ["no dialog %d in US English among %s" % (IDD_PROGRESS, sorted(resources))]
    d = parse_dialogex(resources[key])
    want = dict(help=0, exstyle=WS_EX_CLIENTEDGE,
                style=WS_POPUP | WS_VISIBLE | DS_SETFOREGROUND | DS_MODALFRAME | DS_SETFONT,
                pos=(0, 0), size=(187, 35), menu="", cls="", title="",
                font=(8, 0, 0, 1, "MS Sans Serif"))
    problems = ["%s: %r, want %r" % (k, d[k], v) for k, v in want.items() if d[k] != v]
    well = dict(help=0, exstyle=0, style=WS_CHILD | WS_VISIBLE | WS_GROUP | SS_SUNKEN, pos=(7, 7),
                size=(173, 21), id=IDC_PROGRESS_WELL, cls="STATIC", text="")
    if len(d["controls"]) != 1:
        problems.append("%d controls, want 1" % len(d["controls"]))
    else:
        got = d["controls"][0]
        problems += ["well %s: %r, want %r" % (k, got[k], v) for k, v in well.items() if got[k] != v]
    return problems


def main(argv):
    if len(argv) != 2:
        print("usage: progress_template.py SETUP.exe", file=sys.stderr)
        return 2
    problems = check(argv[1])
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
