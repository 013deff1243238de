"""What the Wine scenarios pack: logos, Setup.ini texts, data and CAB bytes,
cabinets and whole packages (python3 standard library only).

    bitmap(width, height, bits, rows, palette=(), state_size=True) -> bytes
                            a BMP file of stored rows (bottom row first, padded)
    red_bmp(width, height, state_size=True)       a plain red 24-bit bitmap
    shaded_bmp()            an 8 x 4 24-bit bitmap, a colour of its own per row
    logo_bmp()              the 24 x 16 4-bit logo whose pixels the dialog scenarios check
    setup_ini(app_info, component, cabs, description=None, extra="") -> bytes
    faulty_ini(name, zdx, cab, extra)              the Setup.ini of the fault scenarios
    mixed_bytes(length, seed, ...)                 words and stray bytes (compresses a little)
    noise(length, seed)                            bytes that do not compress
    cab_bytes(name)                                stand-in CAB contents, one per name
    cabinet(files), ce_cabinet(suffix, content)    real (uncompressed) cabinets
    Package(...)                                   the entries of a dialog and hand-off package
    faulty_entries(...), faulty_blocks(...)        the packages of the fault scenarios
"""

import random
import struct

import winharness as h

# The CAB suffixes a device kind stages, in order, and its name in the texts.
SUFFIXES = {1: ["mips", "sh3", "arm"], 4: ["arm"], 6: ["mips", "sh3", "arm", "e100"]}
DISPLAY_NAMES = {1: "Pocket PC", 4: "iPaq", 6: "E10X/PocketPC"}


# ---------------------------------------------------------------- logos

def bitmap(width, height, bits, rows, palette=(), state_size=True):
    """A BMP file of `rows` as stored (bottom row first, each padded to 4
    bytes) and a colour table of (r, g, b); the header states the size of
    the pixel data unless state_size is false (BI_RGB allows 0 there)."""
    data = b"".join(rows)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(data) if state_size else 0,
                       0, 0, len(palette), 0)
    offset = 14 + len(info) + len(table)
    return struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset) + info + table + data


def red_bmp(width, height, state_size=True):
    """A red 24-bit bitmap; the width keeps its rows padded already."""
    return bitmap(width, height, 24, [bytes([0, 0, 255] * width)] * height, state_size=state_size)


def shaded_bmp():
    """An 8 x 4 24-bit bitmap whose every stored row has a colour of its own."""
    width = 8
    return bitmap(width, 4, 24, [bytes([40 * y, 200, 255 - 60 * y] * width) for y in range(4)])


LOGO_SIZE = (24, 16)
LOGO_TOP = (255, 255, 0)
LOGO_LEFT = (255, 0, 0)
LOGO_RIGHT = (0, 0, 255)


def logo_bmp():
    """A 24 x 16 4-bit logo with a 16-entry colour table: red left half, blue
    right half, a yellow top row. Colours are pure so that no display mode
    dithers them."""
    width, height = LOGO_SIZE
    palette = [(0, 0, 0), LOGO_LEFT, LOGO_RIGHT, LOGO_TOP] + [(0, 0, 0)] * 12
    rows = []
    for y in range(height):  # top row first here; stored bottom-up below
        indexes = [3] * width if y == 0 else [1] * (width // 2) + [2] * (width // 2)
        packed = bytes((indexes[x] << 4) | indexes[x + 1] for x in range(0, width, 2))
        rows.append(packed.ljust((len(packed) + 3) & ~3, b"\0"))
    return bitmap(width, height, 4, list(reversed(rows)), palette)


# ---------------------------------------------------------------- Setup.ini

def setup_ini(app_info, component="Demo", cabs=("Demo.mips.CAB",), description=None, extra=""):
    """A Setup.ini: the [AppInfo] lines [(key, value)] (None: no such
    section), the application manager's section naming `component`, and the
    component's section listing `cabs`; `extra` ends the text."""
    text = ""
    if app_info is not None:
        text += "[AppInfo]\r\n" + "".join("%s=%s\r\n" % kv for kv in app_info) + "\r\n"
    text += "[CEAppManager]\r\nVersion=1.0\r\nComponent=%s\r\n\r\n" % component
    text += "[%s]\r\nDescription=%s\r\nCabFiles=%s\r\n" % (component, description or component, ",".join(cabs))
    return (text + extra).encode("latin-1")


def faulty_ini(name="Faulty", zdx="faulty.zdx", cab="Demo", extra=""):
    """The fault scenarios' Setup.ini: a Pocket PC package of three CABs."""
    app_info = [("Name", name), ("Ver", "1.0"), ("ZDX", zdx), ("CAB", cab), ("Machine", "1")]
    return setup_ini(app_info, "FAULTY", ["%s.%s.CAB" % (cab, s) for s in SUFFIXES[1]], "Faulty", extra)


# ---------------------------------------------------------------- contents

def mixed_bytes(length, seed, words=64, word_end=12, repeat=0.7):
    """Repeating words and stray bytes, fixed by the seed: the decoder gets
    matches and literals, and the data compresses a little but not to
    nothing."""
    rnd = random.Random(seed)
    vocabulary = [bytes(rnd.randrange(256) for _ in range(rnd.randrange(3, word_end))) for _ in range(words)]
    out = bytearray()
    while len(out) < length:
        out += rnd.choice(vocabulary) if rnd.random() < repeat else bytes([rnd.randrange(256)])
    return bytes(out[:length])


def noise(length, seed):
    """Bytes that do not compress: the extracted sizes follow the stated ones."""
    return random.Random(seed).randbytes(length)


def cab_bytes(name):
    """Stand-in CAB contents, different for every name and long enough to
    take the decoder through more than one ring of its window."""
    seed = name.encode("latin-1")
    out = bytearray(b"MSCF")
    i = 0
    while len(out) < 6000:
        out += seed + struct.pack("<I", i * 2654435761 & 0xFFFFFFFF)
        i += 1
    return bytes(out)


# The processor numbers a Windows CE setup header declares, by CAB suffix.
CE_PROCESSORS = {"mips": 4000, "sh3": 10003, "arm": 2577}


def cabinet(files):
    """An uncompressed cabinet of one folder holding files [(name, bytes)],
    its data in blocks of up to 32 KB, laid out as a cabinet tool writes one."""
    records, data = b"", b""
    for name, content in files:
        records += struct.pack("<IIHHHH", len(content), len(data), 0, 0, 0, 0) + name.encode("ascii") + b"\0"
        data += content
    block = 32768
    blocks = [data[i:i + block] for i in range(0, len(data), block)] or [b""]
    files_at = 36 + 8
    data_at = files_at + len(records)
    size = data_at + sum(8 + len(b) for b in blocks)
    head = b"MSCF" + struct.pack("<IIIII", 0, size, 0, files_at, 0)
    head += bytes([3, 1]) + struct.pack("<HHHHH", 1, len(files), 0, 0, 0)
    head += struct.pack("<IHH", data_at, len(blocks), 0)
    body = b"".join(struct.pack("<IHH", 0, len(b), len(b)) + b for b in blocks)
    return head + records + body


def ce_cabinet(suffix, content):
    """A cabinet for one processor family: a Windows CE setup header ("*.000")
    that declares the family's processor, then `content` as "*.001"."""
    header = b"MSCE" + struct.pack("<IIIII", 0, 100, 1, 1, CE_PROCESSORS[suffix])
    header += bytes(100 - len(header))
    return cabinet([("SETUP.000", header), ("SETUP.001", content)])


# ---------------------------------------------------------------- packages

class Package:
    """Entries of one dialog and hand-off package; `cabs` are the stored
    names, in archive order, `listed` the names its CabFiles gives."""

    def __init__(self, machine=None, cab_base="Demo", cabs=None, logo=True, name="Demo App"):
        kind = machine if machine is not None else 1
        self.name = name
        self.cab_base = cab_base
        self.kind = kind
        self.cabs = cabs if cabs is not None else ["%s.%s.CAB" % (cab_base, s) for s in SUFFIXES[kind]]
        self.listed = ["%s.%s.CAB" % (cab_base, s) for s in SUFFIXES[kind]]
        self.ini = self.setup_ini(machine, self.listed)
        self.logo = logo_bmp() if logo is True else logo

    def setup_ini(self, machine, cab_names):
        app_info = [("Name", self.name), ("Ver", "2.5"), ("CAB", self.cab_base), ("ZDX", "demo.zdx")]
        if machine is not None:
            app_info.append(("Machine", "%d" % machine))
        return setup_ini(app_info, "SETUPDISK", cab_names, "Demo App")

    def entries(self):
        entries = [("Setup.ini", self.ini, False)]
        if self.logo is not None:
            entries.append(("Setup.bmp", self.logo, True))
        entries.append(("demo.zdx", b"device data " * 50, True))
        entries += [(cab, cab_bytes(cab), True) for cab in self.cabs]
        return entries


def faulty_entries(data_size=6000, cab_size=3000):
    """The fault scenarios' package: Setup.ini, a logo, the data file and three CABs."""
    out = [("Setup.ini", faulty_ini(), False), ("Setup.bmp", red_bmp(8, 4, state_size=False), True),
           ("faulty.zdx", noise(data_size, "data"), True)]
    for suffix in SUFFIXES[1]:
        out.append(("Demo.%s.CAB" % suffix, b"MSCF" + noise(cab_size, suffix), True))
    return out


def faulty_blocks(ini, data_blocks, cab="Demo"):
    """Raw archive blocks: Setup.ini stored, the logo and the CABs compressed,
    and the data blocks as given."""
    out = [("Setup.ini", ini), ("Setup.bmp", h.compress(red_bmp(8, 4, state_size=False)))]
    out += data_blocks
    for suffix in SUFFIXES[1]:
        name = "%s.%s.CAB" % (cab, suffix)
        out.append((name, h.compress(b"MSCF" + noise(3000, name))))
    return out
