// A simulated PC with a QUORLAN-7x board, and the board access library put
// back into its program-start state around each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "boardlib/brd.h"
#include "boardlib/brd_testing.h"
#include "tests/support/machine_fixture.h"

class BoardLibTest : public MachineTest {
   protected:
    static constexpr uint16_t kBase = 0x350;
    static constexpr uint16_t kIndexPort = kBase + 0x403;
    static constexpr uint16_t kDataPort = kBase + 3;

    void SetUp() override { brd_reset_state_for_tests(); }
    void TearDown() override { brd_reset_state_for_tests(); }

    // Starts the machine with the board in `config` and opens it at its
    // base port; the port log is cleared afterwards.
    void open_board() {
        start();
        ASSERT_EQ(brd_open(config.board.base_port), BRD_OK);
        io().clear();
    }
    void open_board(uint8_t id) {
        config.board.id = id;
        open_board();
    }

    uint8_t index_latch() { return m().board().index_latch(); }

    // Port accesses other than to the given port.
    int count_io_except(uint16_t port) {
        int n = 0;
        for (const auto& a : io())
            if (a.port != port) ++n;
        return n;
    }
};

inline std::string error_text(int16_t code) {
    char text[100];
    std::memset(text, 'x', sizeof text);
    brd_error_text(code, text);
    return text;
}
