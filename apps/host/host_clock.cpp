/*
 * Forwards each reading to the simulator's own host clock.
 */
#include "apps/host/host_clock.h"

#include "sim/clock.h"

namespace apps {

sim::Time host_clock() {
    return sim::system_host_clock().now();
}

}  // namespace apps
