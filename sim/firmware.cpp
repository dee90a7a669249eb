// Placeholder until the firmware lands: a DSP that never answers.
#include "sim/firmware.h"

namespace sim {

struct Firmware::State {};

Firmware::Firmware(Machine& machine, Board& board, const FirmwareConfig& config)
    : machine_(machine), board_(board), config_(config), state_(new State) {}
Firmware::~Firmware() { delete state_; }
void Firmware::on_control_write(uint8_t, uint8_t) {}
void Firmware::on_register_write(uint8_t, uint8_t) {}
void Firmware::on_block_write(uint32_t) {}
bool Firmware::started() const { return false; }
bool Firmware::running_operation() const { return false; }
std::vector<int32_t> Firmware::dac_samples(int) const { return {}; }
uint64_t Firmware::dac_sample_count(int) const { return 0; }

}  // namespace sim
