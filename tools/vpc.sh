#!/bin/sh
# A virtual PC to try q7demo-isa in on a real Linux kernel.
#
# QEMU (qemu-system-x86, emulating the CPU: -accel tcg, no KVM needed)
# boots Debian's own kernel (linux-image-amd64: the newest /boot/vmlinuz-*,
# built with iopl, /dev/mem and /dev/port) from a small busybox initramfs
# (busybox-static) that holds the programs named and the shared libraries
# ldd names for them. Its console is its serial line, here on this
# terminal; it has no network, no disk and no board: its ISA bus is empty,
# so the board's ports read all ones. It boots in 2 to 4 seconds.
#
# The kernel's own decompressor would run emulated too, for seconds: where
# the kernel is an XZ-compressed bzImage (Debian's) whose ELF image has the
# PVH entry note (CONFIG_PVH), that image is unpacked here (xz-utils) and
# QEMU starts it at its PVH entry; the kernel is the same, only its
# decompression runs natively. Elsewhere, or with --bzimage, the bzImage
# boots as it is.
#
#   tools/vpc.sh [OPTIONS] [PROGRAM...]
#
# Each PROGRAM (a path, or a name on PATH) goes into the PC's /bin (default:
# build/q7demo-isa). Busybox's shell runs its own command of a name first:
# run a program named as one of them by its path (/bin/setpriv). Without
# --run the PC gives a root shell on the serial line, where for example
#
#   q7demo-isa --board-is-installed                  the demo finds no board
#   q7demo-isa                                       asks first
#   su user -c 'q7demo-isa --board-is-installed'     refused: no CAP_SYS_RAWIO
#   mv /dev/mem /dev/mem.away; q7demo-isa            refused: no /dev/mem
#   hexdump -C -s 0x350 -n 4 /dev/port               the empty bus: ff ff ff ff
#
# `exit` powers the PC off; Ctrl-A X ends QEMU at once, Ctrl-A C switches to
# its monitor and back. The terminal type is this one's ($TERM, its
# terminfo entry copied in when found; vt100 without one).
#
# Options:
#   --run SCRIPT         run SCRIPT (a busybox sh script) in the PC instead of
#                        the shell, its output on the serial line; the PC
#                        powers off when it ends
#   --record-ports DIR   the board's ports 0x350..0x353 and 0x753 become
#                        recorders: they still read all ones, and every byte
#                        written to port P is appended to the file DIR/P
#                        (DIR/0x350 ... DIR/0x753), in order
#   --work DIR           build the PC's files in DIR (its initramfs is
#                        DIR/initramfs.cpio) and keep them, the initramfs
#                        made again only when what goes in changes (a
#                        program, a library, the script); QEMU then takes
#                        this script's process (exec), so that whoever started
#                        the script can end the PC by its process id. Default:
#                        a temporary folder, removed when the PC ends
#   --kernel FILE        the kernel to boot (default: the newest /boot/vmlinuz-*)
#   --bzimage            boot the kernel as the bzImage it is, decompressing
#                        itself in the PC (the unpacked image is kept in the
#                        --work folder and made again only when the kernel
#                        changes)
#   --boot-messages      show the kernel's messages as it boots (quiet without)
#   --print              print the QEMU command line instead of starting it
#
# The PC powers itself off when its shell or script ends; its first process
# ending otherwise makes the kernel panic, and QEMU then ends too
# (panic=-1 with -no-reboot). Exit status: QEMU's (0 after a power-off), 1
# when something it needs is missing, 2 for a bad argument.
set -eu

me=tools/vpc.sh
die() {
    echo "$me: $*" >&2
    exit 1
}
usage() {
    echo "usage: $me [--run SCRIPT] [--record-ports DIR] [--work DIR] [--kernel FILE] [--bzimage] [--boot-messages] [--print] [PROGRAM...]" >&2
    exit 2
}

run_script=
ports_dir=
work=
kernel=
print=
bzimage=
quiet=quiet
while [ $# -gt 0 ]; do
    case "$1" in
    --run) [ $# -ge 2 ] || usage; run_script=$2; shift 2 ;;
    --record-ports) [ $# -ge 2 ] || usage; ports_dir=$2; shift 2 ;;
    --work) [ $# -ge 2 ] || usage; work=$2; shift 2 ;;
    --kernel) [ $# -ge 2 ] || usage; kernel=$2; shift 2 ;;
    --print) print=1; shift ;;
    --bzimage) bzimage=1; shift ;;
    --boot-messages) quiet=; shift ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
    esac
done
[ $# -gt 0 ] || set -- build/q7demo-isa

# What it needs, each named with the package that brings it.
qemu=$(command -v qemu-system-x86_64) ||
    die "no qemu-system-x86_64: install qemu-system-x86 (tools/deps.sh tests does)"
busybox=$(command -v busybox || echo /bin/busybox)
[ -x "$busybox" ] || die "no busybox: install busybox-static (tools/deps.sh tests does)"
if [ -z "$kernel" ]; then
    kernel=$(ls /boot/vmlinuz-* 2>/dev/null | sort -V | tail -n 1)
    [ -n "$kernel" ] || die "no kernel in /boot: install linux-image-amd64 (tools/deps.sh tests does)"
fi
[ -r "$kernel" ] || die "cannot read the kernel $kernel"
# The programs, a bare name found on PATH.
n=$#
while [ "$n" -gt 0 ]; do
    p=$1
    shift
    case "$p" in */*) ;; *) q=$(command -v "$p") || die "no program $p on PATH"; p=$q ;; esac
    [ -f "$p" ] && [ -x "$p" ] || die "no program $p (build it first)"
    set -- "$@" "$p"
    n=$((n - 1))
done
[ -z "$run_script" ] || [ -r "$run_script" ] || die "cannot read the script $run_script"

# QEMU takes commas in its option values as separators.
no_comma() {
    case "$1" in *,*) die "QEMU cannot take a path with a comma: $1" ;; esac
}
no_comma "$kernel"

if [ -n "$work" ]; then
    mkdir -p "$work"
    work=$(cd "$work" && pwd)
    keep=1
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/vpc.XXXXXX")
    keep=
    trap 'rm -rf "$work"' EXIT
    trap 'exit 129' HUP
    trap 'exit 130' INT
    trap 'exit 143' TERM
fi
no_comma "$work"
root=$work/root

# The shared libraries ldd names for a program (a static one has none).
libraries() {
    ldd "$1" 2>/dev/null | awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^\//) print $i }'
}

# Terminal types: this terminal's, and vt100 for when it has none; the
# terminfo files found for them go into the PC.
term=${TERM:-vt100}
case "$term" in "" | dumb | *[!A-Za-z0-9._+-]*) term=vt100 ;; esac
terminfo=
found=
for t in "$term" vt100; do
    first=$(printf %.1s "$t")
    for d in /etc/terminfo /lib/terminfo /usr/share/terminfo; do
        if [ -f "$d/$first/$t" ]; then
            terminfo="$terminfo $d/$first/$t"
            [ "$t" = "$term" ] && found=1
            break
        fi
    done
done
[ -n "$found" ] || term=vt100

# What the initramfs is made of: this script (its init), the files copied
# in, each with its size and time of change, the terminal type and the
# script to run. A --work folder keeps it with the initramfs's own size and
# time, and the initramfs is made again when either changes.
inputs() {
    stat -L -c '%n %s %.9Y' "$0" "$busybox" "$@" $terminfo
    for p in "$busybox" "$@"; do
        for lib in $(libraries "$p"); do stat -L -c '%n %s %.9Y' "$lib"; done
    done
    echo "TERM=$term"
    [ -z "$run_script" ] || cksum <"$run_script"
}
made() {
    stat -c 'made %s %.9Y' "$initramfs"
}
initramfs=$work/initramfs.cpio
if [ -n "$keep" ] && [ -f "$0" ] && made_of=$(inputs "$@") && [ -f "$initramfs" ] &&
    [ "$(cat "$work/initramfs.from" 2>/dev/null)" = "$made_of
$(made)" ]; then
    make_initramfs=
else
    make_initramfs=1
    rm -f "$work/initramfs.from"
fi

# A file of this machine at the same path in the PC.
copy_in() {
    mkdir -p "$root$(dirname "$1")"
    cp -L "$1" "$root$1"
}
# A program in the PC's /bin, with every shared library ldd names for it (a
# static one has none) at the path the loader looks for it: the system's at
# their own paths, and those beside the program (the package's libraries,
# which it finds through its RUNPATH, $ORIGIN/../lib) in /lib.
add_program() {
    cp -L "$1" "$root/bin/$(basename "$1")"
    dir=$(cd "$(dirname "$1")" && pwd -P)
    for lib in $(libraries "$1"); do
        if [ "$(cd "$(dirname "$lib")" && pwd -P)" = "$dir" ]; then
            [ -e "$root/lib/$(basename "$lib")" ] || cp -L "$lib" "$root/lib/"
        else
            [ -e "$root$lib" ] || copy_in "$lib"
        fi
    done
}
if [ -n "$make_initramfs" ]; then
    rm -rf "$root"
    mkdir -p "$root/bin" "$root/dev" "$root/proc" "$root/sys" "$root/tmp" "$root/etc" \
        "$root/root" "$root/home/user" "$root/lib/terminfo"
    add_program "$busybox"
    [ "$(basename "$busybox")" = busybox ] || mv "$root/bin/$(basename "$busybox")" "$root/bin/busybox"
    for p in "$@"; do add_program "$p"; done
    # Busybox's commands, where no program named has the name: made by
    # busybox's own shell, whose ln is its own (no program started per link).
    "$root/bin/busybox" sh -c 'cd "$1" && shift && for a; do [ -e "$a" ] || ln -s busybox "$a" || exit; done' \
        sh "$root/bin" $("$root/bin/busybox" --list) || die "could not link busybox's commands"

    for f in $terminfo; do
        first=${f%/*}
        first=${first##*/}
        mkdir -p "$root/lib/terminfo/$first"
        cp -L "$f" "$root/lib/terminfo/$first/"
    done

    printf 'root:x:0:0:root:/root:/bin/sh\nuser:x:1000:1000:user:/home/user:/bin/sh\n' >"$root/etc/passwd"
    printf 'root:x:0:\nuser:x:1000:\n' >"$root/etc/group"
    chmod 700 "$root/root"
    chmod 755 "$root/home/user"
    [ -z "$run_script" ] || cp "$run_script" "$root/run.sh"

    cat >"$root/init" <<'EOF'
#!/bin/busybox sh
# The virtual PC's first process (written by tools/vpc.sh).
mount -t devtmpfs devtmpfs /dev
exec </dev/console >/dev/console 2>&1
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t tmpfs tmpfs /tmp
chmod 1777 /tmp
chown 1000:1000 /home/user
# Kernel messages no longer cut into what the programs write.
dmesg -n 1
hostname vpc
export PATH=/bin HOME=/root
cd /root
if [ -f /run.sh ]; then
    sh /run.sh
else
    echo
    echo "vpc: a PC with an empty ISA bus; try q7demo-isa --board-is-installed;"
    echo "vpc: su user for a user without CAP_SYS_RAWIO; exit powers it off."
    setsid cttyhack sh -l
fi
poweroff -f
EOF
    chmod 755 "$root/init"

    (cd "$root" && find . | "$busybox" cpio -o -H newc -R 0:0 >"$initramfs" 2>"$work/cpio.log") ||
        { cat "$work/cpio.log" >&2; die "could not build the initramfs"; }
    [ -z "$keep" ] || [ -z "${made_of+set}" ] || printf '%s\n%s\n' "$made_of" "$(made)" >"$work/initramfs.from"
fi

# The kernel's ELF image, unpacked from its bzImage into OUT, when it has
# the PVH entry note; status 1 (and no OUT) when it cannot be had. The
# image follows the bzImage's setup code as one XZ stream (xz stops at its
# end, with a complaint about what follows, which is the bzImage's).
unpack_kernel() {
    command -v xz >/dev/null 2>&1 && command -v readelf >/dev/null 2>&1 || return 1
    rm -f "$2"
    for at in $(LC_ALL=C grep -obUaP '\xfd7zXZ\x00' "$1" 2>/dev/null | cut -d: -f1 | head -n 4); do
        tail -c +$((at + 1)) "$1" | xz -dc >"$2.new" 2>/dev/null || true
        if [ "$(head -c 4 "$2.new" | od -An -c | tr -d ' ')" = '177ELF' ] &&
            LC_ALL=C readelf -n "$2.new" 2>/dev/null | grep -q 'Xen.*(0x00000012)'; then
            mv "$2.new" "$2"
            return 0
        fi
    done
    rm -f "$2.new"
    return 1
}

boot=$kernel
if [ -z "$bzimage" ]; then
    # Kept with the name and time of the kernel it came from.
    image=$work/vmlinux
    from="$kernel $(stat -L -c '%s %Y' "$kernel")"
    if [ -f "$image" ] && [ "$(cat "$work/vmlinux.from" 2>/dev/null)" = "$from" ]; then
        boot=$image
    elif unpack_kernel "$kernel" "$image"; then
        echo "$from" >"$work/vmlinux.from"
        boot=$image
    fi
fi

# The kernel's options for an emulated CPU, each sparing it work that
# takes long there and that this PC does without:
#   cryptomgr.notests    the self-tests of its crypto algorithms (a third of
#                        a second)
#   noapictimer          the calibration of the local APIC's timer against
#                        another clock (a tenth of a second); its timer
#                        interrupts come from the HPET
#   norandmaps           placing each process's libraries, stack and heap
#                        at new random addresses: at the same ones, QEMU
#                        translates a library's code once for all the
#                        programs that run it (q7demo-isa starts more than
#                        twice as fast); the PC has no network and no disk
#                        to keep from a program that knew its addresses
kernel_options="cryptomgr.notests noapictimer norandmaps"
set -- -accel tcg -machine pc -m 256M -smp 1 -nodefaults -no-user-config -display none \
    -no-reboot \
    -chardev stdio,id=console,mux=on,signal=off -serial chardev:console -mon chardev=console \
    -kernel "$boot" -initrd "$initramfs" \
    -append "console=ttyS0 panic=-1 $kernel_options $quiet TERM=$term"
if [ -n "$ports_dir" ]; then
    mkdir -p "$ports_dir"
    ports_dir=$(cd "$ports_dir" && pwd)
    no_comma "$ports_dir"
    for port in 0x350 0x351 0x352 0x353 0x753; do
        set -- "$@" -chardev "file,id=port$port,path=$ports_dir/$port" \
            -device "isa-debugcon,iobase=$port,chardev=port$port,readback=0xff"
    done
fi

if [ -n "$print" ]; then
    printf '%s' "$qemu"
    for a in "$@"; do printf " '%s'" "$a"; done
    echo
    exit 0
fi
if [ -n "$keep" ]; then
    exec "$qemu" "$@"
fi
status=0
"$qemu" "$@" || status=$?
exit "$status"
