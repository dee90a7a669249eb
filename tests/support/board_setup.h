// The simulated board of a test case, written as what differs from the
// default board (type 0x0100 at 0x350, window code 4, SB code 4):
//
//   struct OpenFailure { const char* name; sim::BoardConfig board; ... };
//   OpenFailure{"SbCode8", q7test::board().id(0x51).sb_code(8), ...}
//   ...
//   config.board = c.board;
//
// or a whole machine around one: Machine m(q7test::machine_with(q7test::board().id(0x24)));
#pragma once

#include <cstdint>
#include <initializer_list>
#include <ostream>

#include "sim/board.h"
#include "sim/machine.h"
#include "tests/support/case_name.h"

namespace q7test {

// A board listener that hears nothing: a test's recorder overrides what it
// listens for.
struct QuietListener : sim::BoardListener {
    void on_control_write(uint8_t, uint8_t) override {}
    void on_register_write(uint8_t, uint8_t) override {}
    void on_block_write(uint32_t) override {}
};

class BoardSetup {
   public:
    BoardSetup& absent() {
        config_.present = false;
        return *this;
    }
    BoardSetup& at(uint16_t base_port) {
        config_.base_port = base_port;
        return *this;
    }
    BoardSetup& id(uint8_t value) {
        config_.id = value;
        return *this;
    }
    BoardSetup& serial(uint8_t value) {
        config_.serial = value;
        return *this;
    }
    BoardSetup& window_code(uint8_t code) {
        config_.window_code = code;
        return *this;
    }
    BoardSetup& sb_code(uint8_t code) {
        config_.sb_code = code;
        return *this;
    }
    BoardSetup& index_initial(uint8_t index) {
        config_.index_initial = index;
        return *this;
    }
    BoardSetup& sb_port800_value(uint8_t value) {
        config_.sb_port800_value = value;
        return *this;
    }
    // Indexed registers whose selection does not read back.
    BoardSetup& index_no_echo(std::initializer_list<uint8_t> indices) {
        config_.index_no_echo.insert(indices.begin(), indices.end());
        return *this;
    }

    // Indexed registers whose data writes are dropped.
    BoardSetup& data_no_echo(std::initializer_list<uint8_t> indices) {
        config_.data_no_echo.insert(indices.begin(), indices.end());
        return *this;
    }

    operator sim::BoardConfig() const { return config_; }

   private:
    sim::BoardConfig config_;
};

inline BoardSetup board() {
    return {};
}

// The default machine with this board in it.
inline sim::MachineConfig machine_with(const sim::BoardConfig& board) {
    sim::MachineConfig config;
    config.board = board;
    return config;
}

// A board type as the parameter of a suite run once per type.
struct BoardType {
    uint8_t id;
};
inline void PrintTo(const BoardType& t, std::ostream* os) {
    *os << id_name(t.id);
}

}  // namespace q7test
