#!/usr/bin/env bash
# Checks that a commit builds reproducibly: it is cloned twice, into folders
# of different names and depths, each clone builds what `make install`
# installs, and then
#   - the two setup.exe stubs must be the same bytes, and
#   - one package (the example package of `make demo`, assembled once)
#     packed by each clone's cepack from its own stub must give the same
#     setup, whose PE checksum pefile must find right.
# The clones are built one after the other, seconds or minutes apart, so a
# clock or a path that reached the output shows as a difference.
#
# usage: scripts/check-reproducible.sh [COMMIT]   (default: HEAD)
# Needs what `make install` needs, and gcab for the example package.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$repo" rev-parse "${1:-HEAD}")
work=$(mktemp -d "${TMPDIR:-/tmp}/cesetup-repro.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

clones=("$work/one/cesetup" "$work/second/clone/of/cesetup")
for clone in "${clones[@]}"; do
  git clone -q --no-checkout "$repo" "$clone"
  git -C "$clone" checkout -q "$commit"
  echo "building $commit in $clone"
  make -C "$clone" install DESTDIR="$clone/stage" PREFIX=/usr >"$clone.log" 2>&1 \
    || { tail -20 "$clone.log"; fail "make install in $clone"; }
done

a=${clones[0]} b=${clones[1]}
stub=usr/lib/cesetup/win32/setup.exe
cmp "$a/stage/$stub" "$b/stage/$stub" || fail "the two clones' setup.exe differ"

CESETUP_OUT_DIR="$a/out" PYTHONPATH="$a/python" python3 -B "$a/scripts/demo.py" --assemble "$work/package" >/dev/null
for clone in "${clones[@]}"; do
  mkdir -p "$clone/built"
  "$clone/stage/usr/bin/cepack" build "$work/package" -o "$clone/built/setup-demo.exe" \
    --stub "$clone/stage/$stub" --quiet
done
cmp "$a/built/setup-demo.exe" "$b/built/setup-demo.exe" || fail "the two clones' builds of one package differ"
/usr/bin/python3 -c 'import pefile, sys; sys.exit(0 if pefile.PE(sys.argv[1]).verify_checksum() else 1)' \
  "$a/built/setup-demo.exe" || fail "pefile finds the PE checksum of the built setup wrong"
echo "reproducible: setup.exe $(stat -c %s "$a/stage/$stub") bytes, sha256 $(sha256sum "$a/stage/$stub" | cut -c1-16)...;" \
     "the example setup $(stat -c %s "$a/built/setup-demo.exe") bytes, the same from both clones"
