#!/usr/bin/env python3
"""How idle an idle q7demo is, and how fast a key reaches it.

Runs build/q7demo on a pseudo-terminal of its own, as a person's terminal
would, and measures:
  - the delay from a key written to the terminal to its echo at the channel
    prompt (the time from the write until the echoed digit is read back);
  - the lone Esc: from its write until the program has taken it (the Esc at
    the menu, until " <aborted>" is read back);
  - CPU seconds per wall second of the q7demo process (from /proc/PID/stat,
    or /proc/PID/schedstat where it exists, which counts in nanoseconds),
    over SECONDS seconds each: at the channel prompt, at the menu and while
    an operation runs (command 0, nothing observing);
  - its wakeups a second over the same spans: how often it was switched
    back in after it had blocked (voluntary_ctxt_switches in
    /proc/PID/status), every return from a wait.
Goals: CPU at most 0.0002 s per s at the prompt and at the menu and 0.003
while the operation runs; no wakeup at the prompt or at the menu (only a
key can change what the program reads there); a key within 5 ms, a lone
Esc within 50 ms. Each figure is printed with its goal; the exit status is
1 when one misses it.

Usage: bench/idle.py [SECONDS]      (run by hand after `make build`)
"""
import os
import pty
import select
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEMO = os.environ.get("Q7DEMO", os.path.join(ROOT, "build", "q7demo"))
SECONDS = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0


def main():
    if not os.access(DEMO, os.X_OK):
        sys.exit(f"idle.py: {DEMO} is not built (make build)")
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(DEMO, [DEMO])
    seen = bytearray()

    def read_until(text, timeout=20.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            at = seen.find(text)
            if at >= 0:
                del seen[: at + len(text)]
                return
            ready, _, _ = select.select([fd], [], [], 0.05)
            if ready:
                seen.extend(os.read(fd, 65536))
        sys.exit(f"idle.py: never saw {text!r}; last output {bytes(seen[-200:])!r}")

    def cpu_seconds():
        try:
            with open(f"/proc/{pid}/schedstat") as f:
                return int(f.read().split()[0]) / 1e9
        except OSError:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def wakeups():
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("voluntary_ctxt_switches:"):
                    return int(line.split()[1])
        return 0

    def cpu_per_second():
        """CPU seconds and wakeups per wall second over SECONDS, once what
        the last key started has settled."""
        time.sleep(0.3)
        c0, w0, t0 = cpu_seconds(), wakeups(), time.monotonic()
        time.sleep(SECONDS)
        c1, w1, t1 = cpu_seconds(), wakeups(), time.monotonic()
        return (c1 - c0) / (t1 - t0), (w1 - w0) / (t1 - t0)

    read_until(b"number of scan channels: 8")
    time.sleep(0.5)

    # Key to echo: erase the offered digit, type one; twenty times.
    delays = []
    for i in range(20):
        os.write(fd, b"\x7f")
        read_until(b"\b \b")
        digit = str(i % 8 + 1).encode()
        t0 = time.perf_counter()
        os.write(fd, digit)
        read_until(digit)
        delays.append((time.perf_counter() - t0) * 1000)
        time.sleep(0.05)
    delays.sort()

    prompt_cpu = cpu_per_second()
    os.write(fd, b"\r")
    read_until(b"enter command: ")
    menu_cpu = cpu_per_second()
    os.write(fd, b"0")
    read_until(b"operation in progress")
    op_cpu = cpu_per_second()
    os.write(fd, b" ")
    read_until(b"enter command: ")
    time.sleep(0.2)
    t0 = time.perf_counter()
    os.write(fd, b"\x1b")
    read_until(b" <aborted>")
    esc = (time.perf_counter() - t0) * 1000
    os.waitpid(pid, 0)

    figures = [
        # (what, value, goal, unit, format)
        ("key to echo at the prompt, median", delays[len(delays) // 2], 5.0, "ms", "{:.2f}"),
        ("key to echo at the prompt, worst", delays[-1], 5.0, "ms", "{:.2f}"),
        ("lone Esc at the menu to its answer", esc, 50.0, "ms", "{:.2f}"),
        ("CPU at the channel prompt", prompt_cpu[0], 0.0002, "s per s", "{:.5f}"),
        ("CPU at the menu", menu_cpu[0], 0.0002, "s per s", "{:.5f}"),
        ("CPU while command 0 runs", op_cpu[0], 0.003, "s per s", "{:.5f}"),
        ("wakeups at the channel prompt", prompt_cpu[1], 0.0, "a second", "{:.1f}"),
        ("wakeups at the menu", menu_cpu[1], 0.0, "a second", "{:.1f}"),
        ("wakeups while command 0 runs", op_cpu[1], None, "a second", "{:.1f}"),
    ]
    print(f"q7demo idle ({len(delays)} keys; CPU and wakeups over {SECONDS:g} s each)")
    missed = 0
    for what, value, goal, unit, fmt in figures:
        shown = fmt.format(value)
        if goal is None:
            print(f"  {what + ':':40} {shown:>9} {unit}")
            continue
        ok = value <= goal
        missed += not ok
        print(f"  {what + ':':40} {shown:>9} {unit:9} goal: at most {fmt.format(goal)}"
              f"  {'met' if ok else 'MISSED'}")
    sys.exit(1 if missed else 0)

if __name__ == "__main__":
    main()
