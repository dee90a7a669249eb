"""A pytest suite against the simulated board: run it with
/usr/bin/python3 -m pytest examples/python (the q7 module on PYTHONPATH)."""

import numpy as np

import q7


def test_the_dac_plays_back_what_the_adc_reads():
    machine = q7.Machine(board_id=0x24)
    codes = np.arange(-5000, 5000, 10, dtype=np.int32)
    machine.set_adc(1, codes, loop=True)
    result = machine.run_demo("<enter>1<wait 0.5><space><esc>")
    assert result.status == 0
    playing = result.dac[:, 0] != 0
    first = int(np.argmax(playing))
    assert np.array_equal(result.dac[first:first + 100, 0], codes[:100])


def test_no_board_is_not_found():
    with q7.Machine(no_board=True):
        assert q7.brd_open(0x350) == q7.BRD_ERR_NOT_FOUND
        assert q7.brd_last_error_text() == "Q7X-API error>> QUORLAN-7x not found"
