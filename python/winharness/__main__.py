"""`python3 -m winharness [--out-dir DIR] [--work-dir DIR] COMMAND`: the
prefix's set-up and tear-down as CTest fixtures, and `wine-run` for a console
program of ours (see the package's own description)."""

import sys

from winharness import main

sys.exit(main(sys.argv))
