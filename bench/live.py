#!/usr/bin/env python3
"""What the scope costs: CPU seconds per wall second of q7sim --scope.

Runs build/q7sim --scope --audio none on a pseudo-terminal of its own, 36
rows by 100 columns, as a person's terminal would, and measures the q7sim
process's CPU seconds per wall second (from /proc/PID/schedstat, or
/proc/PID/stat) over SECONDS seconds each: at the menu (nothing plays, so
nothing is redrawn) and while command 0 runs (the scope redrawn about 20
times a second, each redraw writing the rows that changed, nothing when
none did). It also checks that the scope's rows were drawn (braille dots
in the output) and counts the redraws written in the run.
Goals: at most 0.01 while an operation runs, at most 0.005 at the menu.
Each figure is printed with its goal; the exit status is 1 when one misses
it.

Usage: bench/live.py [SECONDS]      (run by hand after `make build`)
"""
import fcntl
import os
import pty
import select
import struct
import sys
import termios
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIM = os.environ.get("Q7SIM", os.path.join(ROOT, "build", "q7sim"))
SECONDS = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0


def main():
    if not os.access(SIM, os.X_OK):
        sys.exit(f"live.py: {SIM} is not built (make build)")
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm-256color"
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 36, 100, 0, 0))
        os.execv(SIM, [SIM, "--scope", "--audio", "none"])
    seen = bytearray()
    total = bytearray()

    def pump(timeout):
        ready, _, _ = select.select([fd], [], [], timeout)
        if ready:
            data = os.read(fd, 65536)
            seen.extend(data)
            total.extend(data)

    def read_until(text, timeout=20.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            at = seen.find(text)
            if at >= 0:
                del seen[: at + len(text)]
                return
            pump(0.05)
        sys.exit(f"live.py: never saw {text!r}; last output {bytes(seen[-200:])!r}")

    def cpu_seconds():
        try:
            with open(f"/proc/{pid}/schedstat") as f:
                return int(f.read().split()[0]) / 1e9
        except OSError:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def cpu_per_second():
        # The output is read as it comes, as a terminal would.
        c0, t0 = cpu_seconds(), time.monotonic()
        while time.monotonic() < t0 + SECONDS:
            pump(0.05)
        c1, t1 = cpu_seconds(), time.monotonic()
        return (c1 - c0) / (t1 - t0)

    read_until(b"number of scan channels: 8")
    os.write(fd, b"\r")
    read_until(b"enter command: ")
    time.sleep(0.5)
    menu_cpu = cpu_per_second()
    os.write(fd, b"0")
    read_until(b"operation in progress")
    start = len(total)
    op_cpu = cpu_per_second()
    redraws = total[start:].count(b"\x1b7")
    braille = any(bytes([0xE2, b]) in total[start:] for b in (0xA0, 0xA1, 0xA2, 0xA3))
    os.write(fd, b" ")
    read_until(b"enter command: ")
    os.write(fd, b"\x1b")
    read_until(b" <aborted>")
    os.waitpid(pid, 0)

    print(f"q7sim --scope (over {SECONDS:g} s each; {redraws / SECONDS:.1f} redraws written a second "
          f"while the operation runs, braille drawn: {'yes' if braille else 'no'})")
    missed = 0
    for what, value, goal in (("CPU at the menu", menu_cpu, 0.005),
                              ("CPU while command 0 runs", op_cpu, 0.01)):
        ok = value <= goal
        missed += not ok
        print(f"  {what + ':':28} {value:.4f} s per s   goal: at most {goal:.4f}"
              f"  {'met' if ok else 'MISSED'}")
    if not braille:
        missed += 1
        print("  the scope drew no braille dots  MISSED")
    sys.exit(1 if missed else 0)

if __name__ == "__main__":
    main()
