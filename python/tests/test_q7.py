"""The q7 module: the demo's runs against q7sim's, the DAC's samples, the
board library on machines of each board type."""

import ctypes
import math
import os
import subprocess
import threading
import signal
import time

import numpy as np
import pytest

import q7

Q7SIM = os.environ.get("Q7SIM", "q7sim")

# Channel c's sine table holds 2000 sin(n m / L), truncated, with m these
# multiples of pi: 5, 7.5, 10, 15, 20, 30, 40 and 60 periods per table.
SINE_PI_MULTIPLES = [10, 15, 20, 30, 40, 60, 80, 120]


def q7sim(args, tmp_path):
    """Runs q7sim with a trace and a DAC capture; returns (console, status,
    trace lines, dac frames)."""
    trace = tmp_path / "trace.txt"
    csv = tmp_path / "dac.csv"
    run = subprocess.run([Q7SIM, *args, "--trace", str(trace), "--dac-csv", str(csv)],
                         capture_output=True, check=False)
    lines = trace.read_text().splitlines()
    rows = csv.read_text().splitlines()[1:]
    frames = np.array([[int(x) for x in r.split(",")[1:]] for r in rows],
                      dtype=np.int32).reshape(-1, 8)
    times = [r.split(",")[0] for r in rows]
    return run.stdout.decode(), run.returncode, lines, frames, times


def trace_lines(trace):
    """The events as q7sim's trace file has them (microseconds cut off)."""
    out = []
    for t, e, d in trace:
        us = int(round(t * 1e9)) // 1000
        line = f"{us // 1000000}.{us % 1000000:06d} {e}"
        out.append(f"{line} {d}" if d else line)
    return out


def event_time(trace, name, nth=0):
    return [t for t, e, _ in trace if e == name][nth]


def frame_at(result, t):
    return int(round((t - event_time(result.trace, "dsp-release")) * 10000))


@pytest.mark.parametrize("knobs,args,keys", [
    ({}, [], "<enter>0<wait 1><space><wait 0.2><esc>"),
    ({"board_id": 0x24, "fw_op_error": -3}, ["--board-id", "0x24", "--fw-op-error", "-3"],
     "<bs>3<enter>0<wait 1><space><esc>"),
    ({"adc": ["all=saw:50:3000", "2=dac:1"], "trace_io": True},
     ["--adc", "all=saw:50:3000", "--adc", "2=dac:1", "--trace-io"],
     "<enter>1<wait 0.3><space><wait 0.1><esc>"),
    ({"no_board": True}, ["--no-board"], "<esc>"),
    ({"fw_silent": True}, ["--fw-silent"], "<enter><esc>"),
])
def test_a_run_is_q7sims_run(knobs, args, keys, tmp_path):
    result = q7.Machine(**knobs).run_demo(keys)
    console, status, lines, frames, times = q7sim([*args, "--keys", keys], tmp_path)
    assert result.console == console
    assert result.status == status
    assert trace_lines(result.trace) == lines
    assert np.array_equal(result.dac, frames)
    assert [f"{t:.9f}" for t in result.dac_times] == times
    assert result.dac.dtype == np.int32 and result.dac_times.dtype == np.float64


def test_command_zero_plays_each_sine_table_over_and_over():
    result = q7.Machine().run_demo("<bs>8<enter>0<wait 3><space><wait 0.5><esc>")
    assert result.status == 0, result.messages
    start = frame_at(result, event_time(result.trace, "fw-start"))
    end = frame_at(result, event_time(result.trace, "fw-end"))
    length = int([d for _, e, d in result.trace if e == "fw-start"][0].split()[1])
    assert end - start > 2 * length
    n = np.arange(end - start)
    for k, multiple in enumerate(SINE_PI_MULTIPLES):
        # math.sin: the C library's, as the demo's (numpy has its own).
        table = np.array([math.trunc(2000.0 * math.sin(i * (multiple * math.pi) / length))
                          for i in range(length)], dtype=np.int32)
        want = table[n % length]
        got = result.dac[start:end, k]
        assert np.array_equal(got, want), f"channel {k + 1}"
        assert result.dac[start - 1, k] == 0


def test_command_one_plays_an_array_back():
    machine = q7.Machine()
    rng = np.random.default_rng(7)
    codes = {k: rng.integers(-30000, 30000, 30000, dtype=np.int32) for k in range(1, 9)}
    for k, c in codes.items():
        machine.set_adc(k, c)
    result = machine.run_demo("<enter>1<wait 2><space><wait 0.2><esc>")
    assert result.status == 0, result.messages
    start = frame_at(result, event_time(result.trace, "fw-start"))
    end = frame_at(result, event_time(result.trace, "fw-end"))
    assert end - start > 15000
    for k, c in codes.items():
        assert np.array_equal(result.dac[start:end, k - 1], c[:end - start]), f"channel {k}"
        assert result.dac[-1, k - 1] == result.dac[end - 1, k - 1]


def test_an_array_loops_when_asked():
    machine = q7.Machine()
    machine.set_adc("all", np.array([100, -200, 300], dtype=np.int32), loop=True)
    result = machine.run_demo("<enter>1<wait 0.5><space><esc>")
    start = frame_at(result, event_time(result.trace, "fw-start"))
    assert list(result.dac[start:start + 7, 4]) == [100, -200, 300, 100, -200, 300, 100]


@pytest.mark.parametrize("knobs,message", [
    ({"board_id": 0x100}, "--board-id"),
    ({"window_code": 9}, "--window-code"),
    ({"no_such_knob": 1}, "no-such-knob"),
    ({"adc": ["9=sine:5"]}, "--adc"),
    ({"trace": "x.txt"}, "--trace"),
])
def test_a_bad_knob_raises_q7sims_message(knobs, message, tmp_path):
    with pytest.raises(ValueError) as e:
        q7.Machine(**knobs)
    assert message in str(e.value)
    if "trace" in knobs:
        return
    args = []
    for k, v in knobs.items():
        args += [f"--{k.replace('_', '-')}", str(v[0] if isinstance(v, list) else v)]
    run = subprocess.run([Q7SIM, *args, "--keys", "<esc>"], capture_output=True, check=False)
    assert run.stderr.decode().strip() == "q7sim: " + str(e.value)


# The board types by their ID bytes, no board, and boards that fail.
BOARDS = [
    ({"board_id": 0x01}, ["--board-id", "0x01"]),
    ({"board_id": 0x24}, ["--board-id", "0x24"]),
    ({"board_id": 0x51, "sb_code": 5}, ["--board-id", "0x51", "--sb-code", "5"]),
    ({"board_id": 0x72}, ["--board-id", "0x72"]),
    ({"no_board": True}, ["--no-board"]),
    ({"index_no_echo": [0xF1], "trace_io": True},
     ["--index-no-echo", "0xF1", "--trace-io", "--trace", "/dev/null"]),
    ({"board_port": 0x300, "trace_io": True}, ["--board-port", "0x300", "--trace-io",
                                               "--trace", "/dev/null"]),
]


@pytest.mark.parametrize("knobs,args", BOARDS, ids=lambda k: str(k))
def test_brd_open_is_the_cpp_librarys(knobs, args):
    probe = os.environ["Q7_BRD_OPEN_PROBE"]
    cpp = subprocess.run([probe, "0x350", *args], capture_output=True, check=True,
                         text=True).stdout.splitlines()
    machine = q7.Machine(**knobs)
    with machine:
        code = q7.brd_open(0x350)
        got = [f"code {code}", f"text {q7.brd_last_error_text()}",
               f"type 0x{q7.brd_board_type():X}", f"port 0x{q7.brd_base_port():X}",
               f"window 0x{q7.brd_window_segment():X}", f"sb 0x{q7.brd_sb_base_raw():X}"]
        assert q7.brd_last_error() == code
        assert q7.brd_error_flag() == (1 if code < 0 else 0)
        assert q7.brd_error_text(code) == q7.brd_last_error_text()
        if code == q7.BRD_OK:
            assert q7.brd_board_type() in (0x0100, 0x2400, 0x5100)
    got += ["trace " + line for line in trace_lines(machine.trace())]
    assert got == cpp


def test_brd_functions_need_a_machine():
    with pytest.raises(RuntimeError):
        q7.brd_open(0x350)
    assert q7.brd_error_text(q7.BRD_ERR_NOT_FOUND) == "Q7X-API error>> QUORLAN-7x not found"


LIBC = ctypes.CDLL(None, use_errno=True)


def sigint_handler():
    """The process's SIGINT handler as the C library has it: Python's, or
    the q7 module's own while a run or an advance goes on without Python's
    lock."""
    action = ctypes.create_string_buffer(256)  # a struct sigaction, and room
    assert LIBC.sigaction(signal.SIGINT, None, action) == 0, ctypes.get_errno()
    return ctypes.c_void_p.from_buffer(action).value


def ctrl_c_once_q7_listens():
    """Starts a thread that sends this process SIGINT (Ctrl-C) as soon as
    the q7 module has put its own handler in: the press comes while the
    module listens, however soon or late the run gets there."""
    python_handler = sigint_handler()

    def press():
        deadline = time.monotonic() + 60
        while sigint_handler() == python_handler and time.monotonic() < deadline:
            time.sleep(0.001)
        os.kill(os.getpid(), signal.SIGINT)

    thread = threading.Thread(target=press)
    thread.start()
    return thread


def test_advance_lets_the_firmware_act_and_ctrl_c_stops_it():
    machine = q7.Machine()
    with machine:
        assert q7.brd_open(0x350) == q7.BRD_OK
        before = machine.time
        machine.advance(0.5)
        assert machine.time == pytest.approx(before + 0.5)
        with pytest.raises(KeyboardInterrupt):
            presser = ctrl_c_once_q7_listens()
            machine.advance(1e9)
        presser.join()
        # The machine goes on.
        machine.advance(0.01)
        assert q7.brd_read_id()[0] == q7.BRD_OK


def test_memory_and_trace_after_a_run():
    machine = q7.Machine()
    machine.run_demo("<enter>0<wait 0.5><space><esc>")
    assert machine.trace()[0][1] is not None
    assert machine.memory(0, 16).dtype == np.uint8


def test_ctrl_c_ends_a_long_demo_run_and_the_machine_runs_again():
    machine = q7.Machine()
    with pytest.raises(KeyboardInterrupt):
        presser = ctrl_c_once_q7_listens()
        machine.run_demo("<enter>0<wait 1000000><space><esc>")
    presser.join()
    # The DSP was held in reset as at any other ending, and Python's own
    # handler is back.
    assert machine.trace()[-1][1] == "dsp-reset"
    assert signal.getsignal(signal.SIGINT) is signal.default_int_handler
    result = machine.run_demo("<enter>0<wait 0.5><space><esc>")
    assert result.status == 0
