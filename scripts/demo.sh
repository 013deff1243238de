#!/usr/bin/env bash
# `make demo`: packs the example package and runs it under Wine (see scripts/demo.py).
# The Wine harness it drives is the package in python/.
here=$(cd "$(dirname "$0")" && pwd)
export PYTHONPATH="$here/../python${PYTHONPATH:+:$PYTHONPATH}"
exec python3 -B "$here/demo.py" "$@"
