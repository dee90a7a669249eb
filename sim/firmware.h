// The firmware on the board's DSP, simulated.
//
// It runs only while control register bit 0 is 1 and talks to the demo
// through the parameter block at board byte address 0x100. Its timing is
// scheduled on the machine's clock; there are no threads.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "sim/board.h"
#include "sim/time.h"

namespace sim {

class Machine;

struct FirmwareConfig {
    bool silent = false;  // never answers after a release
    // The values it answers with at start-up (unset: its own defaults:
    // 0x101, 0x100, 0, 10000, and areas that fit the board's type).
    std::optional<uint32_t> ident0, ident1, error, buffer_length, input_area, output_area;
    bool early_command = false;         // command = 0 before ident0, time between
    std::optional<uint32_t> op_error;   // error at each operation's end (default 0)
    bool hang = false;                  // never ends an operation
};

class Firmware : public BoardListener {
   public:
    Firmware(Machine& machine, Board& board, const FirmwareConfig& config);
    ~Firmware() override;

    FirmwareConfig& config() { return config_; }

    // BoardListener
    void on_control_write(uint8_t old_value, uint8_t new_value) override;
    void on_register_write(uint8_t index, uint8_t value) override;
    void on_block_write(uint32_t byte_address) override;

    // Observations for tests.
    bool started() const;       // has answered since the last release
    bool running_operation() const;
    // Samples played on DAC channel k (1..8), oldest first; the most recent
    // kKeptSamples of them are kept.
    static constexpr size_t kKeptSamples = 4096;
    std::vector<int32_t> dac_samples(int channel) const;
    uint64_t dac_sample_count(int channel) const;

   private:
    struct State;
    Machine& machine_;
    Board& board_;
    FirmwareConfig config_;
    State* state_;
};

}  // namespace sim
