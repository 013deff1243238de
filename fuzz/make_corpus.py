#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

Seeds are small: a few well-formed inputs per target, built here or with the
native packing tool (for LZHUF streams and whole setups), so that the fuzzer
starts from inputs that reach deep into each parser.

    fuzz/make_corpus.py path/to/native/cepack
"""
import lzma
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")

INI = (b"[AppInfo]\r\nName=Demo\r\nVer=1.0\r\nZDX=Demo.zdx\r\nCAB=Demo\r\nMachine=1\r\n\r\n"
       b"[CEAppManager]\r\nVersion=1.0\r\nComponent=DemoApp\r\n\r\n"
       b"[DemoApp]\r\nDescription=Demo\r\nCabFiles=Demo.mips.CAB,Demo.sh3.CAB,Demo.arm.CAB\r\n")


def info_header(width, height, bits, compression=0, colors_used=0, size=40):
    head = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, 0, 0, 0,
                       colors_used, 0)
    return struct.pack("<I", size) + head[4:] + b"\0" * (size - 40)


def stride(width, bits):
    return (width * bits + 31) // 32 * 4


def bitmap_block(width, height, bits, colors=None, compression=0, masks=b"", size=40):
    """A Setup.bmp block: the file without its 14-byte file header."""
    if colors is None:
        colors = 1 << bits if bits <= 8 else 0
    table = b"".join(struct.pack("<BBBB", i * 7 & 255, i * 3 & 255, i & 255, 0) for i in range(colors))
    used = colors if bits > 8 else 0
    rows = bytes((i * 13) & 255 for i in range(stride(width, bits) * abs(height)))
    return info_header(width, height, bits, compression, used, size) + masks + table + rows


def bitmap_file(block, colors):
    return b"BM" + struct.pack("<IHHI", 14 + len(block), 0, 0, 14 + 40 + 4 * colors) + block


def archive(entries, stub=b"MZ" + b"\0" * 62):
    """Blocks, then 36-byte records, then the count."""
    out = bytearray(stub)
    for _, data in entries:
        out += data
    for name, data in entries:
        out += struct.pack("<I", len(data)) + name.encode().ljust(32, b"\0")
    out += struct.pack("<i", len(entries))
    return bytes(out)


class AdaptiveTree:
    """The LZHUF symbol tree, kept as the decoder keeps it, to write streams
    whose symbols the packing tool would not choose."""

    SYMBOLS, NODES, ROOT = 314, 627, 626

    def __init__(self):
        n = self.NODES
        self.weight = [0] * (n + 1)
        self.child = [0] * n
        self.parent = [0] * (n + self.SYMBOLS)
        for i in range(self.SYMBOLS):
            self.weight[i], self.child[i], self.parent[n + i] = 1, n + i, i
        i = 0
        for j in range(self.SYMBOLS, n):
            self.weight[j] = self.weight[i] + self.weight[i + 1]
            self.child[j] = i
            self.parent[i] = self.parent[i + 1] = j
            i += 2
        self.weight[n] = 0xFFFF
        self.parent[self.ROOT] = 0

    def code(self, symbol):
        bits, node = [], self.parent[self.NODES + symbol]
        while node != self.ROOT:
            up = self.parent[node]
            bits.append(node - self.child[up])
            node = up
        return bits[::-1]

    def rebuild(self):
        n, w, c = self.NODES, self.weight, self.child
        j = 0
        for i in range(n):
            if c[i] >= n:
                w[j], c[j] = (w[i] + 1) // 2, c[i]
                j += 1
        i = 0
        for j in range(self.SYMBOLS, n):
            f = w[i] + w[i + 1]
            k = j - 1
            while w[k] > f:
                k -= 1
            k += 1
            w[k + 1:j + 1], c[k + 1:j + 1] = w[k:j], c[k:j]
            w[k], c[k] = f, i
            i += 2
        for i in range(n):
            node = c[i]
            self.parent[node] = i
            if node < n:
                self.parent[node + 1] = i

    def update(self, symbol):
        n, w = self.NODES, self.weight
        if w[self.ROOT] == 0x8000:
            self.rebuild()
        x = self.parent[n + symbol]
        while True:
            w[x] += 1
            k = w[x]
            if k > w[x + 1]:
                l = x + 1
                while k > w[l + 1]:
                    l += 1
                w[x], w[l] = w[l], k
                i, j = self.child[x], self.child[l]
                self.child[l], self.child[x] = i, j
                self.parent[i] = l
                if i < n:
                    self.parent[i + 1] = l
                self.parent[j] = x
                if j < n:
                    self.parent[j + 1] = x
                x = l
            x = self.parent[x]
            if x == 0:
                return


def literal_stream(data):
    """`data` coded as literals alone: one symbol per byte, so a few
    kilobytes of a skewed text carry more symbols than a tree takes before
    its first rebuild."""
    tree, bits = AdaptiveTree(), []
    for b in data:
        bits += tree.code(b)
        tree.update(b)
    bits += [0] * (-len(bits) % 8)
    packed = bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))
    return struct.pack("<I", len(data)) + packed


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def compress(cepack, data, best=False):
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = os.path.join(tmp, "in"), os.path.join(tmp, "out")
        with open(src, "wb") as f:
            f.write(data)
        subprocess.run([cepack, "compress", src, dst, "--quiet"] + (["--best"] if best else []), check=True)
        with open(dst, "rb") as f:
            return f.read()


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    cepack = sys.argv[1]
    if os.path.isdir(CORPUS):
        shutil.rmtree(CORPUS)

    logo = bitmap_file(bitmap_block(8, 8, 4), 16)
    texts = {
        "ini": INI,
        "logo": logo,
        "repeats": b"ab" * 300 + b" " * 200,
        "counting": bytes(range(256)) * 3,
        "zeros": b"\0" * 1500,
    }

    # The decoder: mode byte, then a stream.
    for i, (name, data) in enumerate(texts.items()):
        write("lzhuf_decode_fuzz", name, bytes([i]) + compress(cepack, data, best=i % 2 == 1))
    # More symbols than the tree takes before its first rebuild (32,455).
    rnd = random.Random(1)
    skewed = bytes(rnd.choice(b"eeeeeeeeeeeeeeet") for _ in range(33000))
    write("lzhuf_decode_fuzz", "rebuild", b"\0" + literal_stream(skewed))
    write("lzhuf_decode_fuzz", "empty", b"\0" + struct.pack("<I", 0))
    write("lzhuf_decode_fuzz", "long_claim", b"\x05" + struct.pack("<I", 100000) + b"\x12\x34")

    # The raw LZMA decoder: properties byte, 2-byte stated length, then a
    # stream (liblzma's, with the end marker).
    for name, data in texts.items():
        data = data[:4096]
        raw = lzma.compress(data, format=lzma.FORMAT_RAW,
                            filters=[{"id": lzma.FILTER_LZMA1, "preset": 6, "lc": 3, "lp": 0, "pb": 2}])
        write("lzma_decode_fuzz", name, bytes([(2 * 5 + 0) * 9 + 3]) + struct.pack("<H", len(data)) + raw)
    write("lzma_decode_fuzz", "empty", b"\0\0\0" + lzma.compress(b"", format=lzma.FORMAT_RAW,
                                                           filters=[{"id": lzma.FILTER_LZMA1, "lc": 0,
                                                                     "lp": 0, "pb": 0}]))

    # The round trip: mode byte, then plain data.
    for i, (name, data) in enumerate(texts.items()):
        write("lzhuf_roundtrip_fuzz", name, bytes([i * 3]) + data[:1024])

    # The bitmap rules: blocks of each depth and layout.
    write("setup_bitmap_fuzz", "4bit", bitmap_block(8, 8, 4))
    write("setup_bitmap_fuzz", "8bit", bitmap_block(5, 3, 8))
    write("setup_bitmap_fuzz", "1bit_topdown", bitmap_block(9, -4, 1))
    write("setup_bitmap_fuzz", "24bit", bitmap_block(3, 3, 24))
    write("setup_bitmap_fuzz", "16bit_masks", bitmap_block(4, 2, 16, colors=2, compression=3,
                                                           masks=struct.pack("<III", 0xF800, 0x7E0, 0x1F)))
    write("setup_bitmap_fuzz", "v5_header", bitmap_block(4, 2, 8, colors=16, size=124))

    # [AppInfo] and the texts: two bytes of small-buffer capacity, then the file.
    appinfo = {
        "full": INI,
        "no_appinfo": b"[Other]\r\nName=Nobody\r\n",
        "name_only": b"[appinfo]\nname = Just a name \n",
        "long_values": b"[AppInfo]\nName=" + b"N" * 80 + b"\nVer=" + b"1.2.3.4.5.6.7.8.9.0\n"
                       + b"ZDX=\"" + b"z" * 70 + b"\"\nMachine=-7\n",
        "comments": b"; c\n[AppInfo]\n;Name=hidden\nName='quoted'\nMachine=6\nCAB=\n",
    }
    for i, (name, data) in enumerate(appinfo.items()):
        write("appinfo_text_fuzz", name, struct.pack("<H", 40 + i * 97) + data)

    # The hand-off's builders: flags, [capacity], then texts split by 0xFF.
    sep = b"\xff"
    handoff = {
        "nt": b"\x00" + b"C:\\Program Files\\CE Services\\CEAPPMGR.EXE" + sep + b"C:\\TEMP\\" + sep + b"Demo"
              + sep + b"arm",
        "9x": b"\x01" + b"D:\\Tools\\CEAPPMGR.EXE" + sep + b"D:\\Temp\\" + sep + b"Demo" + sep + b"mips",
        "quoted_small": b"\x81" + struct.pack("<H", 40) + b"\"C:\\x\\CEAPPMGR.EXE\"" + sep + b"T\\" + sep
                        + b"Pkg" + sep + b"sh3",
        "9x_short": b"\x01" + b"A.EXE" + sep + sep + b"B" + sep + b"x",
    }
    for name, data in handoff.items():
        write("handoff_paths_fuzz", name, data)

    # The archive walk: small archives built here, stored and compressed.
    stream = compress(cepack, texts["repeats"])
    write("archive_walk_fuzz", "stored", b"\x00" + archive([("Setup.ini", INI), ("Empty.txt", b"")])[1:])
    write("archive_walk_fuzz", "compressed",
          b"\x01" + archive([("Setup.bmp", compress(cepack, logo)), ("Demo.zdx", stream)])[1:])
    write("archive_walk_fuzz", "same_names", archive([("A.CAB", stream), ("a.cab", stream[:20])]))
    write("archive_walk_fuzz", "two_entries", archive([("A", b"x" * 10), ("B", b"y" * 20)], stub=b""))

    # verify: whole small setups, built by the packing tool over a tiny stub:
    # a sound one and a few with the problems verify looks for.
    ipaq_ini = INI.replace(b"Machine=1", b"Machine=4").replace(
        b"CabFiles=Demo.mips.CAB,Demo.sh3.CAB,Demo.arm.CAB", b"CabFiles=Demo.arm.CAB,Extra.CAB")
    variants = {
        "demo_setup": (INI, logo, ("mips", "sh3", "arm")),
        "ipaq_missing_cab": (ipaq_ini, logo, ()),
        "long_values_bad_logo": (INI.replace(b"Ver=1.0", b"Ver=" + b"9" * 20).replace(
            b"Name=Demo", b"Name=" + b"D" * 70), logo[:60], ("mips", "arm")),
        "no_appinfo": (b"[CEAppManager]\r\nVersion=1.0\r\nComponent=X\r\n", None, ("mips",)),
    }
    for label, (ini, bmp, suffixes) in variants.items():
        with tempfile.TemporaryDirectory() as tmp:
            package = os.path.join(tmp, "pkg")
            os.makedirs(package)
            files = {"Setup.ini": ini, "Demo.zdx": b"data file\r\n" * 8}
            if bmp is not None:
                files["Setup.bmp"] = bmp
            for suffix in suffixes:
                files["Demo.%s.CAB" % suffix] = b"MSCF" + bytes(60)
            for name, data in files.items():
                with open(os.path.join(package, name), "wb") as f:
                    f.write(data)
            stub = os.path.join(tmp, "stub.exe")
            with open(stub, "wb") as f:
                f.write(b"MZ" + b"\0" * 62)
            out = os.path.join(tmp, "setup.exe")
            subprocess.run([cepack, "build", package, "-o", out, "--stub", stub, "--quiet", "--force"],
                           check=True, stderr=subprocess.DEVNULL)
            with open(out, "rb") as f:
                built = f.read()
        write("cepack_verify_fuzz", label, built)
        if label == "demo_setup":
            write("archive_walk_fuzz", "demo_setup", b"\x01" + built[1:])
    write("cepack_verify_fuzz", "not_an_archive", b"MZ" + b"\0" * 60)
    write("cepack_verify_fuzz", "archive_no_ini", archive([("Demo.zdx", stream)]))


if __name__ == "__main__":
    main()
