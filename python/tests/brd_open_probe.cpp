// The C++ board library's brd_open on a machine that q7sim's options
// describe, for the Python tests to compare with: prints the code, the
// last error's text, the state words and the machine's trace, one a line.
//
//   brd_open_probe PORT [Q7SIM OPTION...]
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "apps/options/options.h"
#include "boardlib/brd.h"
#include "sim/machine.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::vector<const char*> args{"q7sim"};
    for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
    const apps::ParsedOptions p =
        apps::parse_sim_options(static_cast<int>(args.size()), args.data());
    if (p.outcome != apps::ParsedOptions::Run) {
        std::fprintf(stderr, "%s\n", p.text.c_str());
        return 2;
    }
    sim::Machine machine(p.options.machine);
    machine.bus().set_trace_io(p.options.trace_io);
    sim::Machine::Use use(machine);
    const int16_t code = brd_open(static_cast<uint16_t>(std::strtoul(argv[1], nullptr, 0)));
    char text[BRD_ERROR_TEXT_MAX] = {};
    brd_last_error_text(text);
    std::printf("code %d\ntext %s\ntype 0x%X\nport 0x%X\nwindow 0x%X\nsb 0x%X\n", code, text,
                brd_board_type(), brd_base_port(), brd_window_segment(), brd_sb_base_raw());
    for (const auto& e : machine.trace().events())
        std::printf("trace %s\n", sim::format_trace_line(e).c_str());
    return 0;
}
