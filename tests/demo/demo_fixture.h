// A simulated PC for the demo's steps: the board library and the demo
// state put back into their program-start state around each test, and
// helpers over board memory and the port log.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "boardlib/brd.h"
#include "boardlib/brd_testing.h"
#include "demo/state.h"
#include "tests/support/machine_fixture.h"

class DemoTest : public MachineTest {
   protected:
    static constexpr uint16_t kBase = 0x350;
    static constexpr uint16_t kPagePort = kBase;
    static constexpr uint16_t kControlPort = kBase + 2;
    static constexpr uint16_t kDataPort = kBase + 3;
    static constexpr uint16_t kIndexPort = kBase + 0x403;

    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    void reset() {
        brd_reset_state_for_tests();
        demo_reset_state();
    }

    // Starts the machine and opens the board, as the start-up leaves it;
    // the port log is cleared afterwards.
    void open_board() {
        start();
        ASSERT_EQ(brd_open(kBase), BRD_OK);
        io().clear();
    }

    // Board word at board word address w, as the DSP sees it.
    uint32_t word(int64_t w) { return m().board().mem_read32(static_cast<uint32_t>(w * 4)); }
    void set_word(int64_t w, uint32_t v) {
        m().board().mem_write32(static_cast<uint32_t>(w * 4), v);
    }
    int32_t sample(int64_t w) { return static_cast<int32_t>(word(w)); }

    // The values written to the page register, in order.
    std::vector<uint16_t> page_writes() {
        std::vector<uint16_t> pages;
        for (const auto& a : io())
            if (a.kind == sim::IoAccess::Out16 && a.port == kPagePort) pages.push_back(a.value);
        return pages;
    }
    // Status register reads: each brd_sb_error reads the data port once.
    int sb_tests() { return count_io(sim::IoAccess::In8, kDataPort); }
};

// "\r%79s\r" with " ".
inline std::string blank() {
    return "\r" + std::string(79, ' ') + "\r";
}
