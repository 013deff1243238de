"""Reads the resources compiled into setup.exe and checks the welcome dialog
template, the manifest and the icon (python3 with python3-pefile; no Wine).

    /usr/bin/python3 setup_resources.py [path/to/setup.exe]
"""

import os
import struct
import sys

import pefile

RT_ICON, RT_DIALOG, RT_GROUP_ICON, RT_MANIFEST = 3, 5, 14, 24

WS_POPUP, WS_CHILD, WS_VISIBLE = 0x80000000, 0x40000000, 0x10000000
WS_CAPTION, WS_BORDER, WS_SYSMENU = 0x00C00000, 0x00800000, 0x00080000
WS_VSCROLL, WS_GROUP, WS_TABSTOP = 0x00200000, 0x00020000, 0x00010000
DS_MODALFRAME, DS_SETFONT = 0x80, 0x40
BS_PUSHBUTTON, BS_DEFPUSHBUTTON = 0, 1
SS_CENTER = 1
ES_MULTILINE, ES_READONLY = 0x4, 0x800
ATOM_CLASSES = {0x80: "BUTTON", 0x81: "EDIT", 0x82: "STATIC"}


class ResourceError(Exception):
    pass


def read_resources(path):
    """{(type, name, language): bytes} for every resource with numeric ids."""
    image = pefile.PE(path, fast_load=True)
    try:
        if image.OPTIONAL_HEADER.Magic != pefile.OPTIONAL_HEADER_MAGIC_PE:
            raise ResourceError("not a 32-bit image")
        image.parse_data_directories([pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
        found = {}
        root = getattr(image, "DIRECTORY_ENTRY_RESOURCE", None)
        for kind in root.entries if root else []:
            for name in kind.directory.entries:
                for language in name.directory.entries:
                    leaf = language.data.struct
                    found[(kind.id, name.id, language.id)] = image.get_data(leaf.OffsetToData, leaf.Size)
        return found
    finally:
        image.close()


def string_or_ordinal(data, at):
    """A name-or-ordinal field of a resource template and the offset after it."""
    if struct.unpack_from("<H", data, at)[0] == 0xFFFF:
        return struct.unpack_from("<H", data, at + 2)[0], at + 4
    end = at
    while struct.unpack_from("<H", data, end)[0] != 0:
        end += 2
    return data[at:end].decode("utf-16-le"), end + 2


def parse_dialog(data):
    """A classic DLGTEMPLATE as a dict; refuses the extended form."""
    if struct.unpack_from("<HH", data, 0) == (1, 0xFFFF):
        raise ResourceError("extended dialog template")
    style, exstyle, count, x, y, cx, cy = struct.unpack_from("<IIHhhhh", data, 0)
    at = 18
    menu, at = string_or_ordinal(data, at)
    cls, at = string_or_ordinal(data, at)
    title, at = string_or_ordinal(data, at)
    font = None
    if style & DS_SETFONT:
        points, = struct.unpack_from("<H", data, at)
        face, at = string_or_ordinal(data, at + 2)
        font = (points, face)
    controls = []
    for _ in range(count):
        at = (at + 3) & ~3
        cstyle, cexstyle, ix, iy, icx, icy, cid = struct.unpack_from("<IIhhhhH", data, at)
        at += 18
        ccls, at = string_or_ordinal(data, at)
        text, at = string_or_ordinal(data, at)
        extra, = struct.unpack_from("<H", data, at)
        at += 2 + extra
        if isinstance(ccls, int):
            ccls = ATOM_CLASSES.get(ccls, ccls)
        controls.append({"style": cstyle, "exstyle": cexstyle, "pos": (ix, iy), "size": (icx, icy),
                         "id": cid if cid != 0xFFFF else -1, "class": ccls.upper(), "text": text})
    return {"style": style, "exstyle": exstyle, "pos": (x, y), "size": (cx, cy), "menu": menu,
            "class": cls, "title": title, "font": font, "controls": controls}


def support_text():
    """SupportText as the setup carries it when nothing brands it."""
    here = os.path.dirname(os.path.abspath(__file__))
    ui = os.path.join(here, "..", "..", "src", "ui")
    sys.path.insert(0, ui)
    import make_text_resources  # noqa: E402
    return make_text_resources.read_texts(ui)["SupportText"]


def expected_welcome_controls():
    child = WS_CHILD | WS_VISIBLE
    return [
        (1, "BUTTON", child | WS_TABSTOP | BS_DEFPUSHBUTTON, (404, 51), (54, 14), "I agree"),
        (2, "BUTTON", child | WS_TABSTOP | BS_PUSHBUTTON, (404, 68), (54, 14), "I do not agree"),
        (-1, "STATIC", child | WS_GROUP | SS_CENTER, (149, 159), (315, 26), ""),
        (1000, "STATIC", child | WS_GROUP | SS_CENTER, (150, 1), (315, 43), ""),
        (-1, "STATIC", child | WS_BORDER | WS_GROUP | SS_CENTER, (390, 91), (75, 45), support_text()),
        (1002, "EDIT", child | WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_READONLY,
         (150, 47), (238, 90), ""),
    ]


def check(path):
    """Returns a list of failures (empty when everything matches)."""
    failures = []
    resources = read_resources(path)

    dialog = resources.get((RT_DIALOG, 200, 1033))
    if dialog is None:
        failures.append("no dialog 200 in US English: %r" % sorted(k for k in resources if k[0] == RT_DIALOG))
    else:
        d = parse_dialog(dialog)
        want_style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT
        for label, got, want in (
                ("style", hex(d["style"]), hex(want_style)), ("exstyle", d["exstyle"], 0),
                ("position", d["pos"], (0, 0)), ("size", d["size"], (468, 188)),
                ("menu", d["menu"], ""), ("class", d["class"], ""), ("title", d["title"], "Setup"),
                ("font", d["font"], (8, "MS Sans Serif")), ("controls", len(d["controls"]), 6)):
            if got != want:
                failures.append("dialog %s: %r, want %r" % (label, got, want))
        for control, want in zip(d["controls"], expected_welcome_controls()):
            got = (control["id"], control["class"], control["style"], control["pos"], control["size"],
                   control["text"])
            if got != want or control["exstyle"] != 0:
                failures.append("control %r (exstyle %x), want %r" % (got, control["exstyle"], want))

    manifest = resources.get((RT_MANIFEST, 1, 1033)) or next(
        (v for k, v in resources.items() if k[:2] == (RT_MANIFEST, 1)), None)
    if manifest is None:
        failures.append("no manifest resource 1")
    else:
        text = manifest.decode("utf-8")
        if 'level="asInvoker"' not in text:
            failures.append("manifest does not run as invoker")
        if "dpiAware" in text or "dpiAwareness" in text:
            failures.append("manifest declares DPI awareness")
        for guid in ("e2011457-1546-43c5-a5fe-008deee3d3f0", "35138b9a-5d96-4fbd-8e2d-a2440225f93a",
                     "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38", "1f676c76-80e1-4239-95bb-83d0f6d0da78",
                     "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"):
            if guid not in text:
                failures.append("manifest lacks supportedOS " + guid)

    groups = {k: v for k, v in resources.items() if k[0] == RT_GROUP_ICON}
    if [k[1] for k in groups] != [1]:
        failures.append("icon groups: %r, want only id 1" % [k[1] for k in groups])
    else:
        group = next(iter(groups.values()))
        _, kind, count = struct.unpack_from("<HHH", group, 0)
        if count != 1:
            failures.append("icon has %d images, want 1" % count)
        else:
            w, h, colours, _, planes, bits, _, icon_id = struct.unpack_from("<BBBBHHIH", group, 6)
            if (w, h, colours, bits) != (32, 32, 16, 4):
                failures.append("icon image %dx%d, %d colours, %d bits" % (w, h, colours, bits))
            image = next((v for k, v in resources.items() if k[:2] == (RT_ICON, icon_id)), None)
            if image is None or struct.unpack_from("<IiiHH", image, 0)[1:] != (32, 64, 1, 4):
                failures.append("icon image header is not 32x32 at 4 bits")
    return failures


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    path = argv[1] if len(argv) > 1 else os.path.join(here, "..", "..", "out", "win32", "setup.exe")
    if not os.path.isfile(path):
        print("no setup program at " + path, file=sys.stderr)
        return 1
    failures = check(path)
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
