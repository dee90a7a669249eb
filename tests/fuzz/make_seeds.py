#!/usr/bin/env python3
# Writes the seed corpora under corpus/ (run from this directory). The
# binary targets read their knobs from the end of the input backwards
# (FuzzedDataProvider), so a seed is the keys, then the knobs reversed.
import os

def write(target, name, data):
    os.makedirs(f"corpus/{target}", exist_ok=True)
    with open(f"corpus/{target}/{name}", "wb") as f:
        f.write(data)

def tail(*consumed):  # knob bytes in the order they are read
    return bytes(reversed(consumed))

# Key scripts.
for name, text in {
    "both_commands": "<enter>0<wait 0.5><space><wait 0.5>1<wait 0.5><space><wait 0.5><esc>",
    "named_keys": "<key 0x1C0D><<ab\n<f10><kp-enter><ctrl-break><kp-minus><pgdn>\r\n",
    "longest_wait": "<wait 1000000><wait 0.000000001><wait .25><wait 3.>",
    "unterminated": "12<wait 1",
    "unknown": "<foo bar>",
}.items():
    write("keyscript", name, text.encode())

# Command lines, NUL between arguments.
for name, args in {
    "keys_and_board": ["--keys", "<enter><esc>", "--board-id", "0x24", "--serial", "7"],
    "no_board": ["--no-board", "--fw-silent", "--virtual-time"],
    "help": ["--help"],
    "bad_port": ["--board-port", "0x10000"],
    "firmware": ["--fw-ident0", "-2147483648", "--fw-buffer-length", "0xFFFFFFFF",
                 "--index-no-echo", "0xFF", "--real-time", "--keys", "<esc>", "--trace-io"],
}.items():
    write("options", name, "\0".join(args).encode())

# Number editors. Keys: index into the target's key table (mod 34):
# "0123456789-+.DEdea x" are 0..19, Enter 20, Esc 22, Backspace 23, Up 24.
K = {c: i for i, c in enumerate("0123456789-+.DEdea x")}
ENTER, ESC, BS, UP = 20, 22, 23, 24
# long: mode 0, newline bool, min/max/current (1 = special, index), exit flags
write("entry", "long_typed", bytes([BS, K["4"], K["2"], ENTER]) +
      tail(0, 1, 1, 0, 1, 7, 1, 3, 0x01))                  # 0..100, current 9
write("entry", "long_full_range", bytes([K["-"], K["9"], BS, ENTER, UP]) +
      tail(0, 1, 1, 12, 1, 11, 1, 12, 0x40))               # INT32_MIN..MAX
write("entry", "long_too_big", bytes([K["9"]] * 12 + [ENTER, ESC]) +
      tail(0, 1, 1, 0, 1, 11, 1, 1, 0xF1))
# double: mode 1, newline bool, min/max/current (1 = special, index), erase first
write("entry", "double_typed", bytes([K["1"], K["."], K["5"], K["D"], K["2"], ENTER]) +
      tail(1, 1, 1, 3, 1, 9, 1, 4, 1))                     # -1..1e300, current 0.5
write("entry", "double_wide_current", bytes([BS, ENTER, ESC]) +
      tail(1, 1, 1, 14, 1, 15, 1, 7, 0))                   # -inf..inf, current -1.23e44

# Whole runs. Steps: 0 Enter, 1 Esc, 2 Space, 22 "0", 23 "1", 0xE0+n a wait
# of (n+1) x 50 ms. Knobs: start ticks (1: zero), board bits, firmware bits.
WAIT = 0xE9  # 0.5 s
write("demo", "both_commands", bytes([0, 22, WAIT, 2, WAIT, 23, WAIT, 2, WAIT, 1]) +
      tail(1, 0x01, 0x00))
write("demo", "esc_at_prompt", bytes([1]) + tail(1, 0x01, 0x00))
write("demo", "no_board", bytes([0, 1]) + tail(1, 0x00, 0x00))
write("demo", "silent_firmware", bytes([0, WAIT, 1]) + tail(1, 0x01, 0x07))
write("demo", "scan_channels", bytes([3, 3, 23, 0, 22, WAIT, 1, WAIT, 1]) +
      tail(1, 0x01, 0x80, 1))
