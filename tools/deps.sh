#!/bin/sh
# The Debian packages the build needs, in one place, and the step that
# installs what is missing.
#
#   tools/deps.sh programs            what q7demo and q7sim need to build
#   tools/deps.sh tests               that, and what the tests, benchmarks and CI need
#   tools/deps.sh --missing programs  print what is missing, one a line; install nothing
#   tools/deps.sh --list tests        print the whole list, one a line
#
# Nothing missing: silent, one dpkg-query, no apt. Something missing: as
# root, apt-get update and apt-get install; otherwise through sudo when it
# works without a password prompt; otherwise it stops and prints the one
# command line to run. Exit status 0 when everything is there at the end,
# 1 when not, 2 for a bad argument.
#
# What the check sees and runs can be replaced (the tests do, so that they
# touch nothing on the machine):
#   Q7_DEPS_INSTALLED  a file naming the installed packages, one a line,
#                      read instead of asking dpkg-query
#   Q7_DEPS_UID        the user id to act as, instead of id -u
#   Q7_DEPS_APT        the apt-get command (default apt-get)
#   Q7_DEPS_SUDO       the sudo command (default sudo)
set -euf

# One package a line: adding a package is adding a line.
programs_packages='
cmake
make
g++
pkg-config
libncurses-dev
libsndfile1-dev
libsamplerate0-dev
libcairo2-dev
libsdl2-dev
libfftw3-dev
nlohmann-json3-dev
python3-dev
pybind11-dev
python3-pybind11
python3-numpy
libtermkey-dev
libtomlplusplus-dev
'

# The tests, the sanitizer and clang builds, the benchmarks, the format
# check (clang-format), the terminal tests (tmux), the version's commit (git),
# the manual-page check (groff), the SVG pictures read back (expat), the
# virtual PC that runs q7demo-isa on a real kernel (tools/vpc.sh: QEMU,
# Debian's kernel, a static busybox, xz to unpack the kernel), the builds'
# generator (ninja: the make targets use it when it is there), the config
# files read back by another TOML reader (Debian's python3, its tomllib),
# and the q7 module's tests (pytest); the programs' list has the module's build (pybind11, the
# Python headers) and numpy, which it needs to run.
tests_packages='
libgtest-dev
libgmock-dev
libbenchmark-dev
clang
clang-format
tmux
git
groff-base
libexpat1-dev
qemu-system-x86
linux-image-amd64
busybox-static
xz-utils
ninja-build
python3
python3-pytest
'

me=tools/deps.sh

usage() {
    echo "usage: $me [--missing|--list] programs|tests" >&2
    exit 2
}

mode=install
case "${1:-}" in
--missing) mode=missing; shift ;;
--list) mode=list; shift ;;
esac
[ $# -eq 1 ] || usage
case "$1" in
programs) wanted=$programs_packages ;;
tests) wanted="$programs_packages $tests_packages" ;;
*) usage ;;
esac
wanted=$(echo $wanted)

if [ "$mode" = list ]; then
    for p in $wanted; do echo "$p"; done
    exit 0
fi

# The installed packages among those named, one a line.
installed() {
    if [ -n "${Q7_DEPS_INSTALLED:-}" ]; then
        cat "$Q7_DEPS_INSTALLED" 2>/dev/null || true
    else
        # Unknown packages make dpkg-query complain and fail; they are
        # simply not installed.
        dpkg-query -W -f='${Status} ${Package}\n' "$@" 2>/dev/null |
            awk '$3 == "installed" { print $4 }' || true
    fi
}

# The packages of the list that are not installed, on one line.
missing() {
    have=" $(echo $(installed "$@")) "
    out=
    for p in "$@"; do
        case "$have" in
        *" $p "*) ;;
        *) out="$out $p" ;;
        esac
    done
    echo $out
}

if [ -z "${Q7_DEPS_INSTALLED:-}" ] && ! command -v dpkg-query >/dev/null 2>&1; then
    echo "$me: no dpkg-query, so not a Debian system: make sure these are installed: $wanted" >&2
    exit 0
fi

need=$(missing $wanted)
if [ "$mode" = missing ]; then
    for p in $need; do echo "$p"; done
    exit 0
fi
[ -n "$need" ] || exit 0

apt=${Q7_DEPS_APT:-apt-get}
sudo=${Q7_DEPS_SUDO:-sudo}
uid=${Q7_DEPS_UID:-$(id -u)}
if [ "$uid" = 0 ]; then
    as_root=
elif command -v "$sudo" >/dev/null 2>&1 && "$sudo" -n true >/dev/null 2>&1; then
    as_root="$sudo -n"
else
    echo "$me: missing packages: $need" >&2
    echo "$me: install them with this command, then run make again:" >&2
    echo "    sudo apt-get install $need" >&2
    exit 1
fi

echo "$me: installing $need" >&2
# No questions: CI has no standard input, and make demo has its own use for it.
# The package lists come first, as a fresh machine may have none.
export DEBIAN_FRONTEND=noninteractive
if ! $as_root env DEBIAN_FRONTEND=noninteractive "$apt" update </dev/null >&2; then
    echo "$me: apt-get update failed" >&2
fi
$as_root env DEBIAN_FRONTEND=noninteractive "$apt" install -y --no-install-recommends $need \
    </dev/null >&2 || true

still=$(missing $need)
if [ -n "$still" ]; then
    for p in $still; do echo "$me: could not install $p" >&2; done
    exit 1
fi
