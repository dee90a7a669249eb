// q7demo: the demo on a simulated PC with the default board (type 0x0100
// at 0x350), its keys typed at the terminal. It takes no options.
#include "apps/host/std_fds.h"
#include "apps/live/sound_and_scope.h"
#include "apps/run/session.h"

int main() {
    apps::open_standard_fds();
    apps::Session session;
    session.program = "q7demo";
    session.machine.virtual_time = false;
    // The speaker through the host's sound.
    if (auto sound = apps::make_host_sound(apps::LiveOptions{}, false).attachment)
        session.attachments.push_back(std::move(sound));
    return apps::run_session(session);
}
