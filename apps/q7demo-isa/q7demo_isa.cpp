// q7demo-isa: the demo on a real QUORLAN-7x board in this PC's ISA slot,
// through the Linux ISA binding, its keys typed at the terminal.
#include <cstdio>
#include <cstring>

#include "apps/host/std_fds.h"
#include "apps/host/version.h"
#include "apps/q7demo-isa/isa_run.h"

namespace {
const char kUsage[] =
    "Usage: q7demo-isa [--board-is-installed]\n"
    "Runs the demo on a QUORLAN-7x board at port 0x350 in this PC (x86 Linux, root or\n"
    "CAP_SYS_RAWIO, /dev/mem). Without --board-is-installed it asks first.\n"
    "\n"
    "  --board-is-installed  Do not ask whether the board is there\n"
    "  --help                Show this and exit\n"
    "  --version             Show the version and exit\n";
}  // namespace

int main(int argc, char** argv) {
    apps::open_standard_fds();
    apps::IsaRun run;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--board-is-installed") == 0) {
            run.board_is_installed = true;
        } else if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (std::strcmp(argv[i], "--version") == 0) {
            // "q7sim VERSION ...": the version with this program's name.
            const char* version = std::strchr(apps::version_text(), ' ');
            std::printf("q7demo-isa%s\n", version ? version : "");
            return 0;
        } else {
            std::fprintf(stderr, "q7demo-isa: unknown option \"%s\" (see --help)\n", argv[i]);
            return apps::kBadOptionStatus;
        }
    }
    return apps::run_isa(run);
}
