#!/usr/bin/env bash
# `make demo`: packs the example package and runs it under Wine (see scripts/demo.py).
exec python3 "$(dirname "$0")/demo.py" "$@"
