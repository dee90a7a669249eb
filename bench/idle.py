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
    an operation runs.
Goals: at most 0.01 CPU seconds per second, a key within 5 ms, a lone Esc
within 50 ms.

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

    def cpu_per_second():
        c0, t0 = cpu_seconds(), time.monotonic()
        time.sleep(SECONDS)
        c1, t1 = cpu_seconds(), time.monotonic()
        return (c1 - c0) / (t1 - t0)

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

    print("q7demo idle (goals: CPU <= 0.0100 s per s, key <= 5 ms, lone Esc <= 50 ms)")
    print(f"  key to echo at the prompt: median {delays[len(delays) // 2]:.2f} ms, "
          f"worst {delays[-1]:.2f} ms ({len(delays)} keys)")
    print(f"  lone Esc at the menu to its answer: {esc:.2f} ms")
    print(f"  CPU s per wall s at the prompt:   {prompt_cpu:.4f}  (over {SECONDS:g} s)")
    print(f"  CPU s per wall s at the menu:     {menu_cpu:.4f}  (over {SECONDS:g} s)")
    print(f"  CPU s per wall s, operation on:   {op_cpu:.4f}  (over {SECONDS:g} s)")


if __name__ == "__main__":
    main()
