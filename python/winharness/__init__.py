"""winharness: runs of the setup program and its helpers under Wine
(python3 standard library only), for the end-to-end tests, the demo, the
benchmarks and `cepack try`. Import it as `import winharness as h` with the
folder above it (python/ in the source tree, lib/cesetup/python/ when
installed) on PYTHONPATH.

The harness gives every test run a Wine prefix of its own under the build
folder (never ~/.wine), a virtual X display when none is given, payloads built
from plain files, and a small Win32 UI driver (uidriver.exe, running inside the
prefix) that starts the program under test, reads its windows and presses its
buttons. What the test scenarios pack (logos, Setup.ini texts, CABs,
packages) is in tests/e2e/packages.py.

Places: configure(out_dir=None, work_dir=None, win32_dir=None) sets them for
every function here (defaults in brackets); nothing is read from the
environment:
    out_dir    the build output: bin/ (native), win32/ (cross)  [<repo>/out]
    work_dir   scratch space; the prefix is <work>/prefix      [<repo>/build/e2e]
Scripts take them as --out-dir and --work-dir (add_place_arguments(parser)).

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
    read(path), listing(folder), clear_dir(path), snapshot(roots, skip)
    run_tool([program, args...]) -> (exit code, output)     a native program
    wine_quiet(display, [program, args...])                 a program of Wine's own
    regedit(display, text)            import a .reg text into the prefix
    app_paths_reg(default=None, present=True) -> .reg text  the App Paths key of CEAPPMGR.EXE
    set_app_paths(display, default=None, present=True)
    register_manager(display, manager, also="")
                                      the application-manager stand-in at `manager`,
                                      named in App Paths
    Display()                         Xvfb 1024x768x24 unless $DISPLAY is set; .env, .stop()
    in_locale(display, language, folder) -> a display whose Wine processes run as a
                                      user of `language` ("de", "pt-BR", 1031, 0x0407)
    as_shown(text, display)           a text the driver read, in that locale's code page
    Run(name, entries=... | blocks=... | exe_bytes=... | exe=..., device=True,
        temp=None, settings=None, cab="Demo")
                                      one run of a setup: its folder, temporary
                                      directory, emulated device and logs (see the class);
                                      Run(env={...}) has none of them
        .env, .exe, .dir, .temp, .temp_win, .device, .rapi_log, .manager_log
        .staging(), .device_file(name), .calls(), .manager_lines(wait_for_result=False)
        .plant(), .check_kept(test), .watched()   earlier files, and what else changed
        .open(display, cwd=None, install=True) -> the run, a context manager:
                                      starts the UI driver; install=False leaves
                                      system32 as it is; the end of the with
                                      block ends every process of the run
        .start(exe=None, args="") -> pid
                                      the run's program unless another is named,
                                      `args` after its quoted path
        .start_wide(exe_unix_or_windows_path, args="") -> pid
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
    Scenarios                         the base of the scenario classes (programs,
                                      display, prefix; see the class)
    scenario_main(argv)               a scenario script's command line: the places,
                                      --list (its unittest ids), unittest's arguments

Device emulator settings (environment of the run; see tools/rapi_emulator):
CESETUP_DEVICE_DIR (unset: no device), CESETUP_RAPI_REFUSE, CESETUP_RAPI_CREATE_FAIL,
CESETUP_RAPI_WRITE_FAIL_AFTER, CESETUP_RAPI_SHORT_WRITE_AFTER (the write past N bytes
reports success with a smaller count), CESETUP_RAPI_CLOSE_FAIL, CESETUP_RAPI_MOVE_FAIL
(every CeMoveFile), CESETUP_RAPI_MOVE_FAIL_AT (only the Nth, from 1),
CESETUP_RAPI_DELETE_FAIL, CESETUP_RAPI_ATTRIBUTES_FAIL (CeGetFileAttributes cannot
tell), CESETUP_RAPI_WRITE_DELAY_MS, CESETUP_RAPI_PAUSE_AFTER, CESETUP_RAPI_PAUSE_MS,
CESETUP_RAPI_LOG.

Command line: `python3 -m winharness [--out-dir DIR] [--work-dir DIR] COMMAND` with
COMMAND make-prefix (the CTest fixture), kill-prefix, or `wine-run EXE [ARGS]`
(runs a console program of ours in the prefix, made when missing, on a virtual
display; its exit code is the result).

Register a script's Wine scenarios in CMake with cesetup_add_scenarios and a
prefix with cesetup_add_prefix (tests/e2e/scenarios.cmake).
"""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCREEN = "1024x768"  # the prefix's virtual desktop
RECORD_SIZE = 36
NAME_FIELD = 32

# Where things are: set by configure(), never read from the environment.
OUT_DIR = WIN32_DIR = BIN_DIR = WORK_DIR = PREFIX = ARTIFACTS = None


def configure(out_dir=None, work_dir=None, win32_dir=None):
    """Sets the places every function here works in: the build output
    (bin/ native, win32/ cross; default <repo>/out), the scratch folder that
    holds the prefix (default <repo>/build/e2e) and, when the Windows
    programs lie elsewhere, their folder (default <out>/win32)."""
    global OUT_DIR, WIN32_DIR, BIN_DIR, WORK_DIR, PREFIX, ARTIFACTS
    OUT_DIR = os.path.abspath(out_dir or os.path.join(REPO, "out"))
    WIN32_DIR = os.path.abspath(win32_dir or os.path.join(OUT_DIR, "win32"))
    BIN_DIR = os.path.join(OUT_DIR, "bin")
    WORK_DIR = os.path.abspath(work_dir or os.path.join(REPO, "build", "e2e"))
    PREFIX = os.path.join(WORK_DIR, "prefix")
    ARTIFACTS = os.path.join(OUT_DIR, "test-artifacts")


configure()


def add_place_arguments(parser):
    """--out-dir and --work-dir, as CMake passes them to every script that drives Wine."""
    parser.add_argument("--out-dir", help="the build output (default <repo>/out)")
    parser.add_argument("--work-dir", help="scratch folder and Wine prefix (default <repo>/build/e2e)")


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


def read(path):
    with open(path, "rb") as f:
        return f.read()


def manager_log_lines(path, wait=0):
    """The application-manager stand-in's log. With `wait`, waits up to that
    many seconds for its result line first: the setup does not wait for it."""
    deadline = time.monotonic() + wait
    while time.monotonic() < deadline:
        if any(line.startswith("result") for line in read_lines(path)):
            break
        time.sleep(0.2)
    return read_lines(path)


def setup_exit_codes():
    """The setup's exit-code table as src/setup/exit_codes.h writes it: name -> number."""
    text = read(os.path.join(REPO, "src", "setup", "exit_codes.h")).decode("ascii")
    return {m.group(1): int(m.group(2)) for m in re.finditer(r"SetupExit(\w+) = (-?\d+),", text)}


def listing(folder):
    """The names in a folder, sorted; none when it is not there."""
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def clear_dir(path):
    """Removes a folder of plain files, when it is there."""
    if os.path.isdir(path):
        for name in os.listdir(path):
            os.remove(os.path.join(path, name))
        os.rmdir(path)


def snapshot(roots, skip):
    """Every file under `roots` (not under `skip`) with its size and time."""
    state = {}
    skip = [os.path.abspath(s) for s in skip]
    for root in roots:
        for folder, dirs, files in os.walk(root):
            dirs[:] = [d for d in dirs if os.path.join(folder, d) not in skip]
            for name in files:
                path = os.path.join(folder, name)
                if path in skip:
                    continue
                try:
                    st = os.lstat(path)
                except OSError:
                    continue
                state[path] = (st.st_size, st.st_mtime_ns)
    return state


def run_tool(args, timeout=120, cwd=None, env=None):
    """Runs a native program; returns (exit code, its output and errors together)."""
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout, cwd=cwd,
                          env=env)
    return done.returncode, done.stdout.decode("latin-1")


def wine_quiet(display, args, timeout=120):
    """Runs a program of Wine's own in the prefix, on the display; fails when it does."""
    subprocess.run(["wine"] + list(args), env=wine_env(display.env), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=timeout, check=True)


# ---------------------------------------------------------------- registry

APP_PATHS = r"HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\CEAPPMGR.EXE"


def reg_string(value):
    """A string value as a .reg file writes it."""
    return '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'


def regedit(display, text):
    """Imports a .reg text (REGEDIT4, without its first line) into the
    prefix. The wineserver that this starts lingers and the runs after it
    join it, so it gets the run's display: a desktop started without one
    would leave every later window unseen."""
    os.makedirs(WORK_DIR, exist_ok=True)
    path = os.path.join(WORK_DIR, "import.reg")
    with open(path, "w", encoding="latin-1", newline="\r\n") as f:
        f.write("REGEDIT4\n\n" + text + "\n")
    wine_quiet(display, ["regedit", "/S", unix_to_windows(path)])


def app_paths_reg(default=None, present=True):
    """The .reg text that replaces the App Paths key of CEAPPMGR.EXE: absent,
    without a default value, or with `default` as it."""
    text = "[-%s]\n" % APP_PATHS
    if present:
        text += "\n[%s]\n" % APP_PATHS
        text += ("@=%s\n" % reg_string(default)) if default is not None else '"Path"="C:\\\\CE"\n'
    return text


def set_app_paths(display, default=None, present=True):
    regedit(display, app_paths_reg(default, present))


def register_manager(display, manager, also=""):
    """Installs the application-manager stand-in at the Windows path
    `manager` and names it in App Paths; `also` is more .reg text for the
    same import."""
    stand_in = os.path.join(WIN32_DIR, "ceappmgr.exe")
    if not os.path.isfile(stand_in):
        raise HarnessError("no application-manager stand-in at " + stand_in)
    install_file(stand_in, manager)
    regedit(display, app_paths_reg(manager) + also)


# ---------------------------------------------------------------- payloads

def cepack_path():
    for name in ("cepack",):
        path = os.path.join(BIN_DIR, name)
        if os.access(path, os.X_OK):
            return path
    return None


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


# ---------------------------------------------------------------- locales

# The Unix locale of each language the setup's shipped texts speak, by code
# and by Windows language id. Wine takes the user's locale (and with it the
# UI language and the ANSI code page) from LANG and LC_ALL.
UNIX_LOCALES = {"en": "en_US", "de": "de_DE", "fr": "fr_FR", "es": "es_ES", "it": "it_IT", "nl": "nl_NL",
                "pt-br": "pt_BR", "pl": "pl_PL", "cs": "cs_CZ", "sv": "sv_SE"}
LANGUAGE_IDS = {0x0409: "en", 0x0407: "de", 0x040C: "fr", 0x0C0A: "es", 0x040A: "es", 0x0410: "it", 0x0413: "nl",
                0x0416: "pt-br", 0x0415: "pl", 0x0405: "cs", 0x041D: "sv"}


# The ANSI code page of each, where it is not 1252.
ANSI_CODE_PAGES = {"pl_PL": 1250, "cs_CZ": 1250}


class LocaleDisplay:
    """A display whose Wine processes start in another locale; `code_page` is
    that locale's ANSI code page, the one the UI driver reads texts in."""

    def __init__(self, display, env, code_page):
        self.display = display
        self.env = dict(display.env, **env)
        self.code_page = code_page


def as_shown(text, display):
    """A text the UI driver read (ANSI bytes, taken as Latin-1) as the user
    sees it on `display`."""
    code_page = getattr(display, "code_page", 1252)
    return text.encode("latin-1").decode("cp%d" % code_page, errors="replace")


def unix_locale(language):
    """"de_DE" for "de", "DE", 1031, "0x0407" or "de_DE"; None when unknown."""
    text = str(language).strip()
    if "_" in text:
        return text.split(".")[0]
    try:
        code = LANGUAGE_IDS.get(int(text, 0))
    except ValueError:
        code = text.lower()
    return UNIX_LOCALES.get(code)


def in_locale(display, language, folder):
    """The display with LANG, LC_ALL and LOCPATH set for `language`: its locale
    is compiled into `folder` once (localedef, from Debian's locales), so the
    host needs none installed. The first process in a new locale rewrites the
    prefix's international settings; it is run here, before anything else."""
    name = unix_locale(language)
    if name is None:
        raise HarnessError("no locale known for language %r (known: %s)" % (language, ", ".join(UNIX_LOCALES)))
    if not shutil.which("localedef") or not os.path.isdir("/usr/share/i18n/locales"):
        raise HarnessError("no localedef or locale sources: install the Debian package locales")
    target = os.path.join(folder, name + ".UTF-8")
    if not os.path.isdir(target):
        os.makedirs(folder, exist_ok=True)
        subprocess.run(["localedef", "-i", name, "-f", "UTF-8", target], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120, check=True)
    shown = LocaleDisplay(display, {"LANG": name + ".UTF-8", "LC_ALL": name + ".UTF-8", "LOCPATH": folder},
                          ANSI_CODE_PAGES.get(name, 1252))
    wine_quiet(shown, ["cmd", "/c", "exit"])
    return shown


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


# Settings of the device emulator that a run clears unless it gives them.
EMULATOR_SETTINGS = ("REFUSE", "CREATE_FAIL", "WRITE_FAIL_AFTER", "SHORT_WRITE_AFTER", "CLOSE_FAIL",
                     "MOVE_FAIL", "MOVE_FAIL_AT", "DELETE_FAIL", "ATTRIBUTES_FAIL", "WRITE_DELAY_MS",
                     "PAUSE_AFTER", "PAUSE_MS")
# The content of the files plant() puts where a run may write.
EARLIER = b"left here by an earlier run\r\n"


class Run:
    """One run of a program in the prefix: its folders and settings, and the
    UI driver (uidriver.exe) that starts the program and drives it.

    Run(name, ...) makes the folders of a setup's run: a fresh folder
    <work>/runs/<name> with the program (`exe` as it is, or setup.exe made
    there from `entries` [(name, bytes, compressed)], raw `blocks`
    [(name, bytes)] or `exe_bytes`; `exe_name` names it), the emulated device
    in device/ (device=False: none), and the logs rapi.log (the emulator's
    calls) and ceappmgr.log (the stand-in's); and a fresh temporary directory
    C:\\e2e\\<name>\\ (or `temp`, a (windows path, unix path) pair). `env` then
    sets TEMP, TMP, the device and the logs, clears every other emulator
    setting and takes `settings` last. `cab` is the staging folder's name.
    Run(env={...}) without a name has no folders: `env` is what is given.

    run.open(display, cwd=None, install=True) starts the driver (install
    refreshes rapi.dll in system32) and returns the run, a context manager
    whose end ends every process of the run. `env` values of None remove
    the variable from the program's environment.
    """

    def __init__(self, name=None, entries=None, blocks=None, exe_bytes=None, exe=None, exe_name="setup.exe",
                 device=True, temp=None, settings=None, cab="Demo", env=None):
        self.process = None
        self.pid = None
        self.exit_code = None
        self.exe = exe
        self.cab = cab
        self.planted = {}
        self.env = dict(env or {})
        if name is None:
            return
        self.dir = scenario_dir(name)
        if exe is None:
            self.exe = os.path.join(self.dir, exe_name)
            if entries is not None:
                build_payload(entries, self.exe)
            elif blocks is not None:
                build_payload_blocks(blocks, self.exe)
            elif exe_bytes is not None:
                with open(self.exe, "wb") as f:
                    f.write(exe_bytes)
        self.temp_win, self.temp = temp or windows_temp_dir(name)
        self.device = os.path.join(self.dir, "device") if device else None
        self.rapi_log = os.path.join(self.dir, "rapi.log")
        self.manager_log = os.path.join(self.dir, "ceappmgr.log")
        self.env.update({"TEMP": self.temp_win, "TMP": self.temp_win, "CESETUP_DEVICE_DIR": self.device,
                         "CESETUP_RAPI_LOG": self.rapi_log, "CESETUP_APPMGR_LOG": self.manager_log})
        self.env.update({"CESETUP_RAPI_" + key: None for key in EMULATOR_SETTINGS})
        self.env.update(settings or {})

    # -- what the run leaves

    def staging(self):
        return os.path.join(self.temp, self.cab)

    def device_file(self, name):
        return os.path.join(self.device, "windows", name)

    def calls(self):
        """The device emulator's calls, one line each."""
        return read_lines(self.rapi_log)

    def manager_lines(self, wait_for_result=False, wait=30):
        """The stand-in's log; when asked, waits for it to finish its work."""
        return manager_log_lines(self.manager_log, wait if wait_for_result else 0)

    def plant(self):
        """Earlier files in each folder the run may write to; check_kept()
        tells whether they survived."""
        for folder in (self.temp, self.staging(), os.path.join(self.device, "windows")):
            path = os.path.join(folder, "earlier.txt")
            try:
                os.makedirs(folder, exist_ok=True)
                with open(path, "wb", buffering=0) as f:
                    f.write(EARLIER)
                self.planted[path] = EARLIER
            except OSError:
                pass  # a read-only or full folder keeps what it has

    def check_kept(self, test):
        for path, data in self.planted.items():
            test.assertTrue(os.path.isfile(path), "earlier file lost: " + path)
            test.assertEqual(read(path), data, "earlier file changed: " + path)

    def watched(self):
        """Every file outside the run's temporary directory, device and logs
        that it could reach: drive C: and the run's own folder."""
        return snapshot([os.path.join(PREFIX, "drive_c"), self.dir],
                        skip=[self.temp, self.device, self.rapi_log, self.manager_log])

    # -- the driver

    def open(self, display, cwd=None, install=True):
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
        for name, value in self.env.items():
            if value is not None and any(ord(c) > 0xFF for c in value):
                # The driver reads the line as UTF-8; the pipe carries its bytes as they are.
                self._call(("envw %s %s" % (name, value)).encode("utf-8").decode("latin-1"))
            else:
                self._call("env %s %s" % (name, value) if value is not None else "env " + name)
        if cwd:
            self._call("cwd " + cwd)
        return self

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

    def start(self, exe=None, args=""):
        exe = exe or self.exe
        path = exe if exe[1:2] == ":" else unix_to_windows(exe)
        value, _ = self._call('start "%s"' % path + (" " + args if args else ""))
        self.pid = int(value.split("=")[1])
        return self.pid

    def start_wide(self, exe, args=""):
        path = exe if exe[1:2] == ":" else unix_to_windows(exe)
        line = '"%s"' % path + (" " + args if args else "")
        # The driver reads the line as UTF-8; the pipe carries its bytes as they are.
        value, _ = self._call(("startw " + line).encode("utf-8").decode("latin-1"))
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
        # An application manager that has begun its work is let finish it:
        # ending it halfway would leave a log without its last lines.
        if getattr(self, "manager_log", None) and read_lines(self.manager_log):
            manager_log_lines(self.manager_log, 60)
        # Our prefix only: its desktop process and anything left behind.
        kill_prefix()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def wine_run(display, args, timeout=120):
    """Runs a console program of ours in the prefix; returns (exit code, output)."""
    install_standins()
    try:
        done = subprocess.run(["wine"] + list(args), env=wine_env(display.env), stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=timeout)
    finally:
        kill_prefix()
    return done.returncode, done.stdout.decode("latin-1")


# ---------------------------------------------------------------- scenarios

class Scenarios(unittest.TestCase):
    """The base of a script's scenario classes: the Windows programs they
    need (`programs`, in the win32 folder), the display and the prefix.

    With wine_first, the class starts its display before its first test
    (and skips without Wine); otherwise each test that runs under Wine asks
    start_display(), so the tests that need no Wine run without it.
    prepare(display) is the class's own set-up of the prefix, run once the
    display is there."""

    programs = ("setup.exe", "uidriver.exe")
    wine_first = True
    display = None

    @classmethod
    def setUpClass(cls):
        if cls.wine_first and not have_wine():
            raise unittest.SkipTest("wine is not installed")
        for name in cls.programs:
            if not os.path.isfile(os.path.join(WIN32_DIR, name)):
                raise AssertionError("missing %s: build the win32 tree first" % os.path.join(WIN32_DIR, name))
        if cls.wine_first:
            cls.start_display()

    @classmethod
    def start_display(cls):
        if cls.display is None:
            if not have_wine():
                raise unittest.SkipTest("wine is not installed")
            if not os.path.isdir(system32()):
                make_prefix()
            cls.display = Display()
            cls.prepare(cls.display)
        return cls.display

    @classmethod
    def prepare(cls, display):
        pass

    @classmethod
    def tearDownClass(cls):
        if cls.display:
            cls.display.stop()
            cls.display = None


def scenario_main(argv, verbosity=1):
    """The command line of a scenario script:

        script.py [--out-dir DIR] [--work-dir DIR] [unittest arguments...]
        script.py --list        the unittest id of every scenario, one a line

    CMake lists a script's scenarios when it configures the tree and passes
    the places to each run."""
    parser = argparse.ArgumentParser(add_help=False)
    add_place_arguments(parser)
    parser.add_argument("--list", action="store_true")
    args, rest = parser.parse_known_args(argv[1:])
    configure(out_dir=args.out_dir, work_dir=args.work_dir)
    module = sys.modules["__main__"]
    if args.list:
        def ids(suite):
            for test in suite:
                if isinstance(test, unittest.TestSuite):
                    yield from ids(test)
                else:
                    yield test.id().split(".", 1)[1]
        for test_id in ids(unittest.defaultTestLoader.loadTestsFromModule(module)):
            print(test_id)
        return 0
    program = unittest.main(module=module, argv=[argv[0]] + rest, verbosity=verbosity, exit=False)
    return 0 if program.result.wasSuccessful() else 1


def main(argv):
    parser = argparse.ArgumentParser(prog="python3 -m winharness")
    add_place_arguments(parser)
    parser.add_argument("command", choices=("make-prefix", "kill-prefix", "wine-run"))
    parser.add_argument("program", nargs=argparse.REMAINDER, help="wine-run: EXE [ARGS...]")
    args = parser.parse_args(argv[1:])
    if (args.command == "wine-run") != bool(args.program):
        parser.error("wine-run takes a program, and only wine-run")
    configure(out_dir=args.out_dir, work_dir=args.work_dir)
    if not have_wine():
        print("wine is not installed: skipping", file=sys.stderr)
        return SKIP
    if args.command == "make-prefix":
        make_prefix()
    elif args.command == "kill-prefix":
        kill_prefix()
    else:
        if not os.path.isdir(system32()):
            make_prefix()
        with Display() as display:
            code, output = wine_run(display, args.program)
        sys.stdout.write(output)
        return code
    return 0
