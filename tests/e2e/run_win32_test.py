"""Runs one cross-built console test program under Wine, on a display of its
own, and passes on its output and exit code (0: every check held).

    python3 run_win32_test.py welcome_dialog_test.exe
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402


def main(argv):
    if len(argv) != 2:
        print("usage: run_win32_test.py PROGRAM.exe", file=sys.stderr)
        return 2
    if not h.have_wine():
        print("wine is not installed: skipping", file=sys.stderr)
        return h.SKIP
    exe = os.path.join(h.WIN32_DIR, argv[1])
    if not os.path.isfile(exe):
        print("missing %s: build the win32 tree first" % exe, file=sys.stderr)
        return 1
    if not os.path.isdir(h.system32()):
        h.make_prefix()
    with h.Display() as display:
        try:
            done = subprocess.run(["wine", exe], env=h.wine_env(display.env), timeout=120,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        finally:
            h.kill_prefix()
    sys.stdout.write(done.stdout.decode("latin-1"))
    return done.returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv))
