// Whole runs of the demo, in-process on a simulated PC whose board and
// firmware knobs and whose keys come from the input, each in at most a few
// seconds of simulated time. A run ends by the program's own exit (status 0,
// every DOS block given back) or by the time limit.
//
// Input: the keys and waits, one byte each, then the board and firmware
// knobs, read from the end backwards (as FuzzedDataProvider reads them).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "boardlib/brd.h"
#include "boardlib/brd_testing.h"
#include "console/keyboard.h"
#include "console/timing.h"
#include "demo/demo.h"
#include "demo/state.h"
#include "sim/key_words.h"
#include "sim/keyscript.h"
#include "sim/machine.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

namespace keys = sim::keys;

// Turns the input into a machine configuration and a key script, then runs demo_main while a
// typist feeds the keys to the simulated BIOS. The knobs are consumed first, from the end of the
// input, and whatever bytes remain become key steps. A run cut off by this limit is accepted
// without checking its DOS blocks; one that returns must give status 0 and leave none. Module
// state is reset before and after each completed run, so a result depends on its own input alone.
constexpr sim::Time kTimeLimit = 3 * sim::kSecond;

// Mostly what the board and firmware do by default, sometimes anything.
std::optional<uint32_t> pick_answer(FuzzedDataProvider& in, uint32_t usual) {
    // Five of the eight values fall through to the default and return nothing, leaving the
    // firmware's own answer in force.
    switch (in.ConsumeIntegralInRange(0, 7)) {
        case 0:
            return in.ConsumeIntegral<uint32_t>();
        case 1:
            // Near misses around the usual value. Unsigned addition wraps, so a usual value of 0
            // with -4 gives 0xFFFFFFFC.
            return usual + static_cast<uint32_t>(in.ConsumeIntegralInRange<int32_t>(-4, 4));
        case 2:
            return in.ConsumeIntegralInRange<uint32_t>(0, 0x20000);
        default:
            return std::nullopt;
    }
}

// The order of the Consume calls fixes which input byte feeds which knob; reordering them changes
// what saved inputs mean.
sim::MachineConfig knobs(FuzzedDataProvider& in) {
    sim::MachineConfig c;
    c.time_limit = kTimeLimit;
    c.start_ticks = in.ConsumeBool() ? 0 : in.ConsumeIntegral<uint32_t>();
    sim::BoardConfig& b = c.board;
    const uint8_t board_bits = in.ConsumeIntegral<uint8_t>();
    // The board is missing only when all four low bits are 0, one byte value in sixteen. An empty
    // input yields 0 here, so it runs without a board.
    b.present = (board_bits & 0x0F) != 0;
    if (board_bits & 0x10) b.base_port = in.ConsumeIntegral<uint16_t>();
    if (board_bits & 0x20) b.id = in.ConsumeIntegral<uint8_t>();
    if (board_bits & 0x40) b.serial = in.ConsumeIntegral<uint8_t>();
    if (board_bits & 0x80) {
        b.window_code = in.ConsumeIntegralInRange<uint8_t>(0, 7);
        b.sb_code = in.ConsumeIntegralInRange<uint8_t>(0, 7);
        b.control_initial = in.ConsumeIntegral<uint8_t>();
        b.index_initial = in.ConsumeIntegral<uint8_t>();
        b.sb_error = in.ConsumeBool();
        b.status_extra_bits = in.ConsumeIntegral<uint8_t>();
        b.sb_port800_value = in.ConsumeIntegral<uint8_t>();
        for (int n = in.ConsumeIntegralInRange(0, 2); n > 0; --n)
            b.index_no_echo.insert(in.ConsumeIntegral<uint8_t>());
        for (int n = in.ConsumeIntegralInRange(0, 2); n > 0; --n)
            b.data_no_echo.insert(in.ConsumeIntegral<uint8_t>());
    }
    sim::FirmwareConfig& f = c.firmware;
    const uint8_t fw_bits = in.ConsumeIntegral<uint8_t>();
    // Needs all three bits set, so about one input in eight has silent firmware; hang below needs
    // two bits, about one in four. Most runs thus get past these states.
    f.silent = (fw_bits & 0x07) == 0x07;
    f.early_command = fw_bits & 0x08;
    f.hang = (fw_bits & 0x30) == 0x30;
    if (fw_bits & 0x40) {
        f.ident0 = pick_answer(in, sim::Firmware::kIdent0Value);
        f.ident1 = pick_answer(in, sim::Firmware::kIdent1Value);
        f.error = pick_answer(in, 0);
        f.buffer_length = pick_answer(in, sim::Firmware::kDefaultBufferLength);
        f.input_area = pick_answer(in, sim::Firmware::kDefaultInputArea);
        f.output_area = pick_answer(in, sim::Firmware::kDefaultOutputArea);
    }
    if (fw_bits & 0x80) f.op_error = pick_answer(in, 0);
    return c;
}

// A byte as a step: mostly the keys the demo answers, some waits.
sim::ScriptStep step_of(uint8_t byte) {
    // Bytes 0 to 15 index this table directly, so adding or moving an entry changes the keys that
    // existing inputs press.
    static const uint16_t words[] = {keys::kEnter,
                                     keys::kEsc,
                                     keys::kSpace,
                                     keys::kBackspace,
                                     keys::kUp,
                                     keys::kDown,
                                     keys::kLeft,
                                     keys::kRight,
                                     keys::kCtrlC,
                                     keys::kCtrlBreak,
                                     keys::kKeypadEnter,
                                     keys::kKeypadMinus,
                                     keys::kTab,
                                     keys::function_key(1),
                                     keys::kKeypadDigit[0],
                                     keys::kKeypadDigit[1]};
    // 0xE0 waits 50 ms and 0xFF waits 32 * 50 = 1,600 ms, so one pause alone stays under the time
    // limit.
    if (byte >= 0xE0) return sim::ScriptStep::pause((byte - 0xDF) * 50 * sim::kMillisecond);
    if (byte < std::size(words)) return sim::ScriptStep::press(words[byte]);
    // Digits fill 20 of the 22 places, which favours number entry. Byte 0x10 is 16, and place 16
    // holds '4'.
    const char c = "0123456789-.0123456789"[byte % 22];
    if (byte < 0x80) return sim::ScriptStep::press(*keys::char_key_word(c));
    // 0x5F is 95, the number of printable ASCII characters, so the result lies in 0x20 to 0x7E.
    // Byte 0x80 gives 128 % 95 = 33, which is 'A'.
    return sim::ScriptStep::press(*keys::char_key_word(static_cast<char>(0x20 + byte % 0x5F)));
}

void reset_modules() {
    brd_reset_state_for_tests();
    keyboard_reset_for_tests();
    timing_reset_for_tests();
    demo_reset_state();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const sim::MachineConfig config = knobs(in);
    std::vector<sim::ScriptStep> steps;
    // Must come after knobs, as it takes all the bytes that are left.
    for (uint8_t b : in.ConsumeRemainingBytes<uint8_t>()) steps.push_back(step_of(b));

    reset_modules();
    sim::Machine machine(config);
    sim::Machine::Use use(machine);
    // Stays empty when a Halt cuts the run short, which is how the checks below tell a real exit
    // from the time limit.
    std::optional<int> status;
    {
        // The inner block ends the typist's life before the machine whose clock and BIOS it uses.
        sim::KeyTypist typist(machine.clock(), machine.bios(), sim::KeyTypist::steps(steps));
        typist.start();
        try {
            status = demo_main();
        } catch (const sim::Halt& h) {
            FUZZ_CHECK(h.status() == sim::Machine::kTimeLimitStatus, "halt %d: %s", h.status(),
                       h.what());
        }
    }
    std::fflush(stdout);
    if (status) {
        FUZZ_CHECK(*status == 0, "demo_main returned %d", *status);
        FUZZ_CHECK(machine.services().dos_blocks_live() == 0, "%d DOS blocks left at exit",
                   machine.services().dos_blocks_live());
    }
    reset_modules();
    return 0;
}
