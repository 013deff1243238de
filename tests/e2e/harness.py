"""End-to-end runs of the setup program under Wine (python3 standard library only).

The harness gives every test run a Wine prefix of its own under the build
folder (never ~/.wine), a virtual X display when none is given, payloads built
from plain files, and a small Win32 UI driver (uidriver.exe, running inside the
prefix) that starts the program under test, reads its windows and presses its
buttons.

Paths come from the environment that CTest sets (defaults in brackets):
    CESETUP_OUT_DIR    the build output: bin/ (native), win32/ (cross)  [<repo>/out]
    CESETUP_E2E_WORK   scratch space; the prefix is <work>/prefix      [<repo>/build/e2e]

Functions and classes:
    make_prefix()                     wineboot a fresh prefix (slow: once per run) whose
                                      programs run in a 1024x768 virtual desktop
    install_standins()                copy out/win32/rapi.dll into the prefix's system32
    install_file(src, windows_path)   copy any file into the prefix
    unix_to_windows(path) / windows_to_unix(path)
    compress(data) -> bytes           an LZHUF stream, by `cepack compress`
    build_payload(entries, out_exe, stub=None)
                                      entries: [(name, bytes, compressed)], in
                                      directory order; appended to a copy of stub
                                      (default out/win32/setup.exe)
    build_payload_blocks(blocks, out_exe, stub=None)
                                      blocks: [(name, raw block bytes)], appended as they
                                      are (damaged streams, device names, any count)
    cepack_build(package_dir, out_exe, stub=None)
                                      `cepack build` on a package folder
    scenario_dir(name)                a fresh folder for one test under the work dir
    windows_temp_dir(name)            (windows path, unix path) of a fresh folder in
                                      drive C:, for TEMP/TMP of one run
    Display()                         Xvfb 1024x768x24 unless $DISPLAY is set; .env, .stop()
    Run(display, env={...}, cwd=None, install=True)
                                      one uidriver process (a context manager); env
                                      values of None remove the variable;
                                      install=False leaves system32 as it is
        .start(exe_unix_or_windows_path) -> pid
        .start_wide(exe_unix_or_windows_path) -> pid
                                      the same through CreateProcessW, for paths
                                      the ANSI code page cannot spell
        .screen() -> (W, H)
        .windows() -> [Window]        the program's top-level windows
        .wait_window(cls=None, title=None, timeout=10) -> Window or None
        .wait_gone(window, timeout=10) -> bool
        .children(window) -> [Child]
        .button(window, text) -> Child or None
        .icon(window) -> str          a message box's icon: "error", "warning",
                                      "information", "question", "none" or "other"
        .wait_dialog_with_button(text, timeout=10) -> Window or None
                                      a visible dialog of the program that has a
                                      button of that text ("I agree")
        .press(window, control_id)    post WM_COMMAND (BN_CLICKED) to a dialog
        .click(child)                 post BM_CLICK to a button
        .close_box(window)            post WM_SYSCOMMAND SC_CLOSE
        .key(window, vk) / .keypress(vk)
        .post(window, msg, wparam, lparam)
        .pixel(x, y) -> (r, g, b)     a screen pixel
        .screenshot(png_path, window=None) -> Image   (also kept as PNG)
        .wait_exit(timeout=30) -> int or None (signed exit code)
        .kill(), .close()             close() ends every process of the run
    Window: hwnd, pid, cls, visible, owner (0: none), rect (l,t,r,b), client (l,t,r,b),
            title, width, height
    Child:  hwnd, id, cls, style, visible, rect, text
    Image:  width, height, pixel(x, y) -> (r, g, b); read_bmp(path), write_png(image, path)
    wine_run(display, [exe, args...]) -> (exit code, stdout)
                                      a console program of ours in the prefix
    read_lines(path) -> [str]         e.g. the device emulator's call log
    artifact_path(name)               <out>/test-artifacts/<name>

Device emulator settings (environment of the run; see tools/rapi_emulator):
CESETUP_DEVICE_DIR (unset: no device), CESETUP_RAPI_REFUSE, CESETUP_RAPI_CREATE_FAIL,
CESETUP_RAPI_WRITE_FAIL_AFTER, CESETUP_RAPI_WRITE_DELAY_MS, CESETUP_RAPI_PAUSE_AFTER,
CESETUP_RAPI_PAUSE_MS, CESETUP_RAPI_LOG.

Command line: `python3 harness.py make-prefix` (the CTest fixture),
`python3 harness.py kill-prefix`, and `python3 harness.py wine-run EXE [ARGS]`
(runs a console program of ours in the prefix on a virtual display; its exit
code is the result).

Register a Wine test in CMake with FIXTURES_REQUIRED wine_prefix and
RESOURCE_LOCK wine_prefix (see run.cmake), or make a prefix of your own by
pointing CESETUP_E2E_WORK elsewhere.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT_DIR = os.environ.get("CESETUP_OUT_DIR", os.path.join(REPO, "out"))
WIN32_DIR = os.path.join(OUT_DIR, "win32")
BIN_DIR = os.path.join(OUT_DIR, "bin")
WORK_DIR = os.environ.get("CESETUP_E2E_WORK", os.path.join(REPO, "build", "e2e"))
PREFIX = os.path.join(WORK_DIR, "prefix")
ARTIFACTS = os.path.join(OUT_DIR, "test-artifacts")
SCREEN = "1024x768"  # the prefix's virtual desktop
RECORD_SIZE = 36
NAME_FIELD = 32

# Exit code CTest reads as "skipped" (SKIP_RETURN_CODE).
SKIP = 77


class HarnessError(Exception):
    pass


def wine_env(extra=None):
    env = dict(os.environ)
    env.update({
        "WINEPREFIX": PREFIX,
        "WINEARCH": "win32",
        "WINEDEBUG": "-all",
        # No Mono or Gecko installer prompts while the prefix is made.
        "WINEDLLOVERRIDES": "mscoree,mshtml=",
    })
    if extra:
        env.update(extra)
    return env


def have_wine():
    return shutil.which("wine") is not None and shutil.which("wineserver") is not None


def kill_prefix():
    """Ends every process of our prefix (and only of our prefix)."""
    if os.path.isdir(PREFIX) and have_wine():
        subprocess.run(["wineserver", "-k"], env=wine_env(), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=30)


def make_prefix():
    """A fresh 32-bit prefix with the device emulator installed."""
    kill_prefix()
    shutil.rmtree(PREFIX, ignore_errors=True)
    os.makedirs(WORK_DIR, exist_ok=True)
    env = wine_env()
    # wineboot starts a display-less desktop happily; no X needed here.
    env.pop("DISPLAY", None)
    subprocess.run(["wineboot", "-i"], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=300, check=True)
    # A virtual desktop of a fixed size: the screen is 1024x768 whatever
    # display we run on, and no window manager is needed (without one, Wine
    # waits two seconds for it whenever a framed window goes away).
    for key, name, value in ((r"HKCU\Software\Wine\Explorer", "Desktop", "Default"),
                             (r"HKCU\Software\Wine\Explorer\Desktops", "Default", SCREEN)):
        subprocess.run(["wine", "reg", "add", key, "/v", name, "/d", value, "/f"], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120, check=True)
    subprocess.run(["wineserver", "-w"], env=env, timeout=300, check=True)
    if not os.path.isdir(os.path.join(PREFIX, "drive_c", "windows", "system32")):
        raise HarnessError("wineboot made no drive_c/windows/system32 in " + PREFIX)
    install_standins()


def system32():
    return os.path.join(PREFIX, "drive_c", "windows", "system32")


def install_file(src, windows_path):
    dst = windows_to_unix(windows_path)
    os.makedirs(os.path.dirname(dst), exist_ok=True)
    shutil.copyfile(src, dst)
    return dst


def install_standins():
    """Copies the device emulator into system32 (refreshed at every run)."""
    src = os.path.join(WIN32_DIR, "rapi.dll")
    if not os.path.isfile(src):
        raise HarnessError("no device emulator at " + src + " (build the win32 tree)")
    # A new file under the name rather than a rewrite of the old one, which a
    # process still running in the prefix may have mapped.
    dst = os.path.join(system32(), "rapi.dll")
    shutil.copyfile(src, dst + ".new")
    os.replace(dst + ".new", dst)


def unix_to_windows(path):
    """A Unix path as Wine programs see it: inside the prefix's drive C:, else through Z:."""
    path = os.path.abspath(path)
    drive_c = os.path.join(PREFIX, "drive_c")
    if path == drive_c or path.startswith(drive_c + os.sep):
        rest = path[len(drive_c):]
        return "C:" + (rest.replace("/", "\\") or "\\")
    return "Z:" + path.replace("/", "\\")


def windows_to_unix(path):
    drive, rest = path[:2].upper(), path[2:].replace("\\", "/")
    if drive == "C:":
        return os.path.join(PREFIX, "drive_c") + rest
    if drive == "Z:":
        return rest or "/"
    raise HarnessError("no Unix path for " + path)


def scenario_dir(name):
    path = os.path.join(WORK_DIR, "runs", name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def windows_temp_dir(name):
    """A fresh folder in drive C: for TEMP/TMP, as (windows path with a final backslash, unix path)."""
    unix = os.path.join(PREFIX, "drive_c", "e2e", name)
    shutil.rmtree(unix, ignore_errors=True)
    os.makedirs(unix)
    return unix_to_windows(unix) + "\\", unix


def artifact_path(name):
    os.makedirs(ARTIFACTS, exist_ok=True)
    return os.path.join(ARTIFACTS, name)


def read_lines(path):
    if not os.path.exists(path):
        return []
    with open(path, "r", encoding="latin-1") as f:
        return [line.rstrip("\r\n") for line in f]


# ---------------------------------------------------------------- payloads

def cepack_path():
    for name in ("cepack",):
        path = os.path.join(BIN_DIR, name)
        if os.access(path, os.X_OK):
            return path
    return None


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


def compress(data):
    """An LZHUF stream of `data` (4-byte stated length, then the bits), made by cepack."""
    cepack = cepack_path()
    if not cepack:
        raise HarnessError("no cepack in " + BIN_DIR + " (build the native tree)")
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = os.path.join(tmp, "in"), os.path.join(tmp, "out")
        with open(src, "wb") as f:
            f.write(data)
        subprocess.run([cepack, "compress", src, dst], check=True)
        with open(dst, "rb") as f:
            return f.read()


def archive_bytes(entries):
    """The payload archive: blocks in directory order, 36-byte records, the count."""
    blocks, records = [], []
    for name, data, compressed in entries:
        raw = name.encode("latin-1")
        if not 1 <= len(raw) < NAME_FIELD:
            raise HarnessError("entry name of %d bytes: %r" % (len(raw), name))
        block = compress(data) if compressed else data
        blocks.append(block)
        records.append(struct.pack("<I", len(block)) + raw.ljust(NAME_FIELD, b"\0"))
    return b"".join(blocks) + b"".join(records) + struct.pack("<i", len(entries))


def build_payload(entries, out_exe, stub=None):
    """Appends an archive of `entries` [(name, bytes, compressed)] to a copy of the stub."""
    stub = stub or os.path.join(WIN32_DIR, "setup.exe")
    with open(stub, "rb") as f:
        image = f.read()
    with open(out_exe, "wb") as f:
        f.write(image + archive_bytes(entries))
    return out_exe


def build_payload_blocks(blocks, out_exe, stub=None):
    """Appends an archive of raw `blocks` [(name, bytes)] to a copy of the stub;
    names are only checked for their length."""
    stub = stub or os.path.join(WIN32_DIR, "setup.exe")
    with open(stub, "rb") as f:
        image = f.read()
    records = []
    for name, block in blocks:
        raw = name.encode("latin-1")
        if not 1 <= len(raw) < NAME_FIELD:
            raise HarnessError("entry name of %d bytes: %r" % (len(raw), name))
        records.append(struct.pack("<I", len(block)) + raw.ljust(NAME_FIELD, b"\0"))
    with open(out_exe, "wb") as f:
        f.write(image)
        for _, block in blocks:
            f.write(block)
        f.write(b"".join(records) + struct.pack("<i", len(blocks)))
    return out_exe


def cepack_build(package_dir, out_exe, stub=None):
    cepack = cepack_path()
    if not cepack:
        raise HarnessError("no cepack in " + BIN_DIR)
    cmd = [cepack, "build", package_dir, "-o", out_exe, "--force"]
    if stub:
        cmd += ["--stub", stub]
    subprocess.run(cmd, check=True)
    return out_exe


# ---------------------------------------------------------------- images

class Image:
    """24-bit RGB pixels, top row first."""

    def __init__(self, width, height, rows):
        self.width, self.height, self.rows = width, height, rows

    def pixel(self, x, y):
        row = self.rows[y]
        return tuple(row[3 * x:3 * x + 3])


def read_bmp(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"BM":
        raise HarnessError(path + " is not a BMP")
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    if bits != 24:
        raise HarnessError("%s: %d bits per pixel, want 24" % (path, bits))
    stride = (width * 3 + 3) & ~3
    top_down = height < 0
    height = abs(height)
    rows = []
    for y in range(height):
        src_row = y if top_down else height - 1 - y
        start = offset + src_row * stride
        bgr = data[start:start + width * 3]
        rgb = bytearray(len(bgr))
        rgb[0::3], rgb[1::3], rgb[2::3] = bgr[2::3], bgr[1::3], bgr[0::3]
        rows.append(bytes(rgb))
    return Image(width, height, rows)


def write_png(image, path):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    raw = b"".join(b"\0" + row for row in image.rows)
    png = (b"\x89PNG\r\n\x1a\n" +
           chunk(b"IHDR", struct.pack(">IIBBBBB", image.width, image.height, 8, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


# ---------------------------------------------------------------- display

class Display:
    """$DISPLAY when given, otherwise an Xvfb of our own (1024x768, 24 bits)."""

    def __init__(self, width=1024, height=768):
        self.process = None
        self.env = {}
        if os.environ.get("DISPLAY"):
            return
        if not shutil.which("Xvfb"):
            raise HarnessError("no DISPLAY and no Xvfb")
        # -displayfd lets Xvfb pick a free display number and tell us.
        read_fd, write_fd = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % (width, height),
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        with os.fdopen(read_fd, "rb") as pipe:
            while not number.endswith(b"\n"):
                part = pipe.read(1)
                if not part:
                    break
                number += part
        if not number.strip():
            self.stop()
            raise HarnessError("Xvfb did not start")
        self.env = {"DISPLAY": ":" + number.decode().strip()}

    def stop(self):
        if self.process:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
            self.process = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


# ---------------------------------------------------------------- UI driver

def _parse_rect(text):
    return tuple(int(v) for v in text.split(","))


def _unescape(text):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            out.append({"n": "\n", "r": "\r", "\\": "\\"}.get(text[i + 1], text[i + 1]))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def _fields(line, last):
    """Splits 'kind HWND k=v ... last=rest of line' into a dict."""
    head, _, tail = line.partition(" " + last + "=")
    parts = head.split(" ")
    fields = {"hwnd": int(parts[1], 16), last: _unescape(tail)}
    for part in parts[2:]:
        key, _, value = part.partition("=")
        fields[key] = value
    return fields


class Window:
    def __init__(self, line):
        f = _fields(line, "title")
        self.hwnd = f["hwnd"]
        self.pid = int(f["pid"])
        self.cls = f["class"]
        self.visible = f["visible"] == "1"
        self.owner = int(f.get("owner", "0x0"), 16)
        self.rect = _parse_rect(f["rect"])
        self.client = _parse_rect(f["client"])
        self.title = f["title"]
        self.width = self.rect[2] - self.rect[0]
        self.height = self.rect[3] - self.rect[1]

    def __repr__(self):
        return "Window(0x%x %s %r %s)" % (self.hwnd, self.cls, self.title, self.rect)


class Child:
    def __init__(self, line):
        f = _fields(line, "text")
        self.hwnd = f["hwnd"]
        self.id = int(f["id"])
        self.cls = f["class"]
        self.style = int(f["style"], 16)
        self.visible = f["visible"] == "1"
        self.rect = _parse_rect(f["rect"])
        self.text = f["text"]

    def __repr__(self):
        return "Child(0x%x id=%d %s %r)" % (self.hwnd, self.id, self.cls, self.text)


class Run:
    """One uidriver process in the prefix: starts one program and drives it.

    `env` is the Windows environment of the program (TEMP, TMP, the emulator's
    settings); values are passed as given."""

    def __init__(self, display, env=None, cwd=None, install=True):
        driver = os.path.join(WIN32_DIR, "uidriver.exe")
        if not os.path.isfile(driver):
            raise HarnessError("no UI driver at " + driver)
        if install:
            install_standins()
        self.pid = None
        self.exit_code = None
        self.process = subprocess.Popen(
            ["wine", driver], env=wine_env(display.env), stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, bufsize=0)
        for name, value in (env or {}).items():
            self._call("env %s %s" % (name, value) if value is not None else "env " + name)
        if cwd:
            self._call("cwd " + cwd)

    # One command, its data lines and its final line.
    def _call(self, command, allow_error=False, timeout=60):
        if "\n" in command:
            raise HarnessError("newline in command")
        self.process.stdin.write((command + "\n").encode("latin-1"))
        self.process.stdin.flush()
        lines = []
        deadline = time.monotonic() + timeout
        while True:
            raw = self.process.stdout.readline()
            if not raw:
                raise HarnessError("uidriver ended during: " + command)
            line = raw.decode("latin-1").rstrip("\r\n")
            if line == "ok" or line.startswith("ok "):
                return line[3:], lines
            if line.startswith("error"):
                if allow_error:
                    return None, lines
                raise HarnessError("uidriver: %s (%s)" % (line, command))
            lines.append(line)
            if time.monotonic() > deadline:
                raise HarnessError("uidriver: no answer to " + command)

    def start(self, exe):
        path = exe if exe[1:2] == ":" else unix_to_windows(exe)
        value, _ = self._call('start "%s"' % path)
        self.pid = int(value.split("=")[1])
        return self.pid

    def start_wide(self, exe):
        path = exe if exe[1:2] == ":" else unix_to_windows(exe)
        # The driver reads the line as UTF-8; the pipe carries its bytes as they are.
        value, _ = self._call(('startw "%s"' % path).encode("utf-8").decode("latin-1"))
        self.pid = int(value.split("=")[1])
        return self.pid

    def icon(self, window):
        value, _ = self._call("icon 0x%x" % window.hwnd)
        return value

    def screen(self):
        value, _ = self._call("screen")
        w, h = value.split()
        return int(w), int(h)

    def windows(self):
        _, lines = self._call("windows")
        return [Window(line) for line in lines if line.startswith("window ")]

    def wait_window(self, cls=None, title=None, timeout=10):
        command = "wait-window %d %s" % (int(timeout * 1000), cls or "*")
        if title is not None:
            command += " " + title
        value, lines = self._call(command, allow_error=True, timeout=timeout + 30)
        if value is None:
            return None
        return Window(lines[-1])

    def wait_gone(self, window, timeout=10):
        value, _ = self._call("wait-gone 0x%x %d" % (window.hwnd, int(timeout * 1000)),
                              allow_error=True, timeout=timeout + 30)
        return value is not None

    def children(self, window):
        _, lines = self._call("children 0x%x" % window.hwnd)
        return [Child(line) for line in lines if line.startswith("child ")]

    def button(self, window, text):
        for child in self.children(window):
            if child.cls.lower() == "button" and child.text.replace("&", "") == text:
                return child
        return None

    def wait_dialog_with_button(self, text, timeout=10):
        deadline = time.monotonic() + timeout
        while True:
            for window in self.windows():
                if window.visible and window.cls == "#32770" and self.button(window, text):
                    return window
            if time.monotonic() > deadline:
                return None
            time.sleep(0.1)

    def press(self, window, control_id):
        self._call("command 0x%x %d" % (window.hwnd, control_id))

    def click(self, child):
        self._call("click 0x%x" % child.hwnd)

    def close_box(self, window):
        self._call("close 0x%x" % window.hwnd)

    def key(self, window, vk):
        self._call("key 0x%x %d" % (window.hwnd, vk))

    def keypress(self, vk):
        self._call("keypress %d" % vk)

    def post(self, window, message, wparam=0, lparam=0):
        self._call("post 0x%x %d %d %d" % (window.hwnd, message, wparam, lparam))

    def pixel(self, x, y):
        value, _ = self._call("pixel %d %d" % (x, y))
        return tuple(int(v) for v in value.split())

    def screenshot(self, png_path, window=None):
        """Captures the screen (or the window's rectangle on it); saves a PNG; returns the Image."""
        bmp = png_path[:-4] + ".bmp" if png_path.endswith(".png") else png_path + ".bmp"
        command = "screenshot " + unix_to_windows(bmp)
        if window is not None:
            command += " 0x%x" % window.hwnd
        self._call(command)
        image = read_bmp(bmp)
        os.remove(bmp)
        write_png(image, png_path)
        return image

    def wait_exit(self, timeout=30):
        value, _ = self._call("wait-exit %d" % int(timeout * 1000), allow_error=True,
                              timeout=timeout + 30)
        if value is None:
            return None
        self.exit_code = int(value)
        return self.exit_code

    def kill(self):
        self._call("kill")

    def close(self):
        """Ends the program (if still running), the driver, and whatever else runs in the prefix."""
        if self.process is None:
            return
        try:
            if self.pid is not None and self.exit_code is None:
                self._call("kill", timeout=10)
            self._call("quit", timeout=10)
            self.process.wait(timeout=10)
        except (HarnessError, OSError, subprocess.TimeoutExpired):
            self.process.kill()
            self.process.wait()
        for pipe in (self.process.stdin, self.process.stdout):
            try:
                pipe.close()
            except OSError:
                pass
        self.process = None
        # Our prefix only: its desktop process and anything left behind.
        kill_prefix()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def wine_run(display, args, timeout=60):
    """Runs a console program of ours in the prefix; returns (exit code, output)."""
    install_standins()
    try:
        done = subprocess.run(["wine"] + list(args), env=wine_env(display.env), stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=timeout)
    finally:
        kill_prefix()
    return done.returncode, done.stdout.decode("latin-1")


def main(argv):
    commands = ("make-prefix", "kill-prefix", "wine-run")
    if len(argv) < 2 or argv[1] not in commands or (argv[1] == "wine-run") != (len(argv) > 2):
        print("usage: harness.py make-prefix | kill-prefix | wine-run EXE [ARGS...]", file=sys.stderr)
        return 2
    if not have_wine():
        print("wine is not installed: skipping", file=sys.stderr)
        return SKIP
    if argv[1] == "make-prefix":
        make_prefix()
    elif argv[1] == "kill-prefix":
        kill_prefix()
    else:
        with Display() as display:
            code, output = wine_run(display, argv[2:])
        sys.stdout.write(output)
        return code
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
