#!/usr/bin/env bash
# Installs the Debian packages that building and testing need. Idempotent and
# quick when everything is present. As root it installs what is missing;
# otherwise it prints the one command to run.
set -euo pipefail

packages=(
  cmake make g++ python3
  googletest libgtest-dev
  g++-multilib libgtest-dev:i386 liblzma-dev:i386
  g++-mingw-w64-i686 g++-mingw-w64-i686-posix binutils-mingw-w64-i686
  wine wine32:i386 fonts-wine xvfb xauth
  gcab osslsigncode lhasa openssl man-db nsis
  icoutils python3-pefile locales
  zlib1g-dev libz-mingw-w64-dev liblzma-dev
  clang clang-14 libclang-rt-14-dev clang-format
)

# A name without an architecture means the native one (or "all"); with two
# architectures installed, dpkg-query names each instance with its own.
native=$(dpkg --print-architecture)
installed() {
  local name status
  while read -r name status; do
    [ "$status" = installed ] || continue
    if [ "$name" = "$1" ] || { [[ $1 != *:* ]] && [ "$name" = "$1:$native" ]; }; then
      return 0
    fi
  done < <(dpkg-query -W -f='${binary:Package} ${db:Status-Status}\n' "$1" 2>/dev/null)
  return 1
}
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

needs_i386=0
for p in "${missing[@]}"; do [[ $p == *:i386 ]] && needs_i386=1; done

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo "Run as root:" >&2
  if [ $needs_i386 -eq 1 ]; then
    echo "  dpkg --add-architecture i386 && apt-get update && apt-get install -y ${missing[*]}" >&2
  else
    echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  fi
  exit 1
fi

echo "Installing: ${missing[*]}"
if [ $needs_i386 -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q "${missing[@]}"
