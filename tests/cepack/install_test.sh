#!/usr/bin/env bash
# cepack installed as `make install DESTDIR=stage PREFIX=/usr` installs it:
# the staged cepack finds its setup program from any folder, so does a copy
# of cepack with a setup.exe beside it, `man -l` shows the page, bash
# completion offers the commands, and `cepack try` without Wine says how to
# get it.
#
# usage: install_test.sh BUILD_DIR WORK_DIR   (exit 77: skipped)
set -euo pipefail
build=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

if ! out=$(DESTDIR="$work/stage" cmake --install "$build" --prefix /usr 2>&1); then
  # CMake wraps its messages: compare with the blanks and line ends squeezed.
  if tr -s ' \n' '  ' <<<"$out" | grep -q 'build the Windows programs first'; then
    echo "skipped: no cross build to install"; exit 77
  fi
  echo "$out"; fail "cmake --install"
fi
stage=$work/stage
cepack=$stage/usr/bin/cepack
for f in usr/bin/cepack usr/lib/cesetup/win32/setup.exe usr/lib/cesetup/win32/rapi.dll \
         usr/lib/cesetup/win32/ceappmgr.exe usr/lib/cesetup/win32/uidriver.exe \
         usr/lib/cesetup/python/try_wine.py usr/lib/cesetup/python/winharness/__init__.py \
         usr/lib/cesetup/python/winharness/__main__.py usr/lib/cesetup/python/winharness/report.py \
         usr/share/man/man1/cepack.1 usr/share/bash-completion/completions/cepack; do
  [ -f "$stage/$f" ] || fail "not installed: $f"
done

# A package built from another folder starts from the installed setup.exe
# (the build brands its resources, so the bytes are compared with a build
# from a copy of that stub below).
mkdir "$work/elsewhere"
cd "$work/elsewhere"
"$cepack" init pkg >/dev/null
printf 'data' > pkg/pkg.zdx
"$cepack" build pkg -o out.exe --force >build.log 2>&1 || { cat build.log; fail "build from the staged cepack"; }
stub=$stage/usr/lib/cesetup/win32/setup.exe
used=$("$cepack" --version | sed -n 's/^setup program: //p')
[ -n "$used" ] && [ "$(realpath "$used")" = "$(realpath "$stub")" ] \
  || fail "the staged cepack starts from ${used:-nothing}, not the installed setup.exe"

# A copy of cepack alone is told where a stub would go; with one beside it, it builds.
mkdir "$work/copy"
cp "$cepack" "$work/copy/cepack"
if "$work/copy/cepack" build pkg -o alone.exe --force >alone.log 2>&1; then fail "a lone copy built"; fi
grep -q "setup.exe beside cepack" alone.log || { cat alone.log; fail "lone copy message"; }
cp "$stub" "$work/copy/setup.exe"
# The same output name: the version information names the file.
mkdir beside
"$work/copy/cepack" build pkg -o beside/out.exe --force >/dev/null 2>&1 || fail "copy with setup.exe beside it"
cmp -s out.exe beside/out.exe || fail "the copy built something else"

# The man page.
page=$(MANWIDTH=80 man -l "$stage/usr/share/man/man1/cepack.1" 2>&1 | col -b)
grep -q "cepack try SETUP.exe" <<<"$page" || { echo "$page" | head; fail "man -l"; }

# Completion: the commands, then a command's options.
completion=$stage/usr/share/bash-completion/completions/cepack
words=$(bash -c 'source "$1"; COMP_WORDS=(cepack ""); COMP_CWORD=1; _cepack; echo "${COMPREPLY[*]}"' _ "$completion")
for c in init build verify list extract try compress decompress help; do
  grep -qw -- "$c" <<<"$words" || fail "completion lacks $c: $words"
done
opts=$(bash -c 'source "$1"; COMP_WORDS=(cepack build pkg --s); COMP_CWORD=3; _cepack; echo "${COMPREPLY[*]}"' _ "$completion")
[ "$opts" = "--stub --strict --set --sign" ] || fail "completion of build --s: $opts"

# try: the installed copy finds its half in Python; without Wine it says how to get it.
"$cepack" try --help | grep -q "usage: cepack try" || fail "try --help"
# The installed Python half starts on the installed harness package beside it,
# with nothing on PYTHONPATH.
env -u PYTHONPATH python3 -B "$stage/usr/lib/cesetup/python/try_wine.py" --help >try_help.log 2>&1 \
  || { cat try_help.log; fail "the installed try_wine.py does not start"; }
if PATH=/nonexistent "$cepack" try out.exe >try.log 2>&1; then fail "try without wine succeeded"; fi
grep -q "apt-get install wine" try.log || { cat try.log; fail "try without wine"; }
echo "installed cepack works"
