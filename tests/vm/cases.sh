# q7demo-isa's cases in the virtual PC (tools/vpc.sh --run, busybox sh,
# as root), read back from the serial line by vm_test.cpp. Every marker is
# a line of its own, "@@vm WORDS", after a newline that belongs to the
# marker, so that the section before it ends as its program ended:
#
#   @@vm bus B B B B B        the board's ports 0x350..0x353 and 0x753 read
#   @@vm case NAME            a case begins; the recorders get "@NAME:"
#   @@vm console              then what the program wrote on the serial line
#   @@vm stdout               then its standard output, a file
#   @@vm stderr               then its standard error, a file
#   @@vm status N             its exit status
#   @@vm tty kept             the serial line's settings as before it ran
#   @@vm tty changed BEFORE AFTER
#   @@vm maps                 then the lines of its /proc/PID/maps that map /dev/mem
#   @@vm held PATHS|nothing   who maps or opens /dev/mem once it has ended
#   @@vm done                 every case has run

mark() {
    printf '\n@@vm %s\n' "$*"
}

# The bytes of TEXT written one by one to the port at decimal PORT (the
# recorders keep them in order): a write to /dev/port goes on to the next
# port, so each byte is a dd of its own, taken from a file (a pipe would
# be a second process per byte).
to_port() {
    printf '%s' "$2" >/tmp/to_port
    i=0
    while [ $i -lt ${#2} ]; do
        dd if=/tmp/to_port of=/dev/port bs=1 skip=$i seek="$1" count=1 conv=notrunc 2>/dev/null
        i=$((i + 1))
    done
}

# The bytes the board's ports read, in hex.
bus() {
    mark bus $(hexdump -v -e '1/1 " %02x"' -s $((0x350)) -n 4 /dev/port) \
        $(hexdump -v -e '1/1 " %02x"' -s $((0x753)) -n 1 /dev/port)
}

begin() {
    mark case "$1"
    to_port $((0x753)) "@$1:"
    rm -f /tmp/out /tmp/err
    : >/tmp/out
    : >/tmp/err
}

# The case's files and status, and whether anything still holds /dev/mem.
finish() {
    mark stdout
    cat /tmp/out
    mark stderr
    cat /tmp/err
    mark status "$1"
    # ls -l shows where each descriptor's link leads: one process for
    # them all.
    held=$(
        grep -l /dev/mem /proc/[0-9]*/maps 2>/dev/null
        ls -l /proc/[0-9]*/fd/* 2>/dev/null |
            awk '$NF == "/dev/mem" && $(NF - 1) == "->" { print $(NF - 2) }'
    )
    # The paths, one word each, on one line.
    set -- $held
    mark held "${*:-nothing}"
}

bus

# As root, on the serial line, keys from it: the probe finds the empty bus.
begin root
tty_before=$(stty -g </dev/ttyS0)
mark console
q7demo-isa --board-is-installed 0<>/dev/ttyS0 >&0 2>/tmp/err
status=$?
tty_after=$(stty -g </dev/ttyS0)
finish $status
if [ "$tty_before" = "$tty_after" ]; then
    mark tty kept
else
    mark tty changed "$tty_before" "$tty_after"
fi

# Asked first, the answer through a pipe: while it waits for it, every
# check is done and the window is mapped.
begin asked
rm -f /tmp/answer
mkfifo /tmp/answer
q7demo-isa </tmp/answer >/tmp/out 2>/tmp/err &
pid=$!
exec 3>/tmp/answer
n=0
while ! grep -q 'y/N' /tmp/err && kill -0 $pid 2>/dev/null && [ $n -lt 1500 ]; do
    sleep 0.02
    n=$((n + 1))
done
mark maps
grep /dev/mem /proc/$pid/maps
# In a subshell: when it has ended without reading, the broken pipe ends
# only that.
(echo y >&3) 2>/dev/null
exec 3>&-
wait $pid
finish $?

# Asked first, the answer from a file: no.
begin declined
echo n >/tmp/no
q7demo-isa </tmp/no >/tmp/out 2>/tmp/err
finish $?

# A user without CAP_SYS_RAWIO.
begin user
su -s /bin/sh user -c 'exec q7demo-isa --board-is-installed' </dev/null >/tmp/out 2>/tmp/err
finish $?

# Root without CAP_SYS_RAWIO, as in a container that drops it.
begin root_without_rawio
/bin/setpriv --bounding-set -sys_rawio q7demo-isa --board-is-installed </dev/null >/tmp/out 2>/tmp/err
finish $?

# No /dev/mem.
begin no_dev_mem
mv /dev/mem /dev/mem.away
q7demo-isa --board-is-installed </dev/null >/tmp/out 2>/tmp/err
finish $?
mv /dev/mem.away /dev/mem

bus
mark "done"
