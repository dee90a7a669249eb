/*
 * Gathers events, passes them on and formats them as lines; an event that neither the sink nor the
 * list wants is dropped before any string is built.
 */
#include "sim/trace.h"

#include <cstdio>

namespace sim {

void Trace::add(Time t, std::string_view name, std::string args) {
    if (!sink_ && !keep_) return;
    TraceEvent e{t, std::string(name), std::move(args)};
    // The sink comes first, because the move below empties the event.
    if (sink_) sink_(e);
    if (keep_) events_.push_back(std::move(e));
}

std::vector<TraceEvent> Trace::named(std::string_view name) const {
    std::vector<TraceEvent> out;
    for (const auto& e : events_)
        if (e.name == name) out.push_back(e);
    return out;
}

bool is_port_access(std::string_view name) {
    return name == "in8" || name == "out8" || name == "in16" || name == "out16";
}

std::string format_trace_line(const TraceEvent& e) {
    char secs[32];
    // Digits below a microsecond are cut, not rounded: 1234567890 ns prints as 1.234567.
    std::snprintf(secs, sizeof secs, "%lld.%06lld", static_cast<long long>(e.time / kSecond),
                  static_cast<long long>((e.time % kSecond) / kMicrosecond));
    std::string line = secs;
    line += ' ';
    line += e.name;
    if (!e.args.empty()) {
        line += ' ';
        line += e.args;
    }
    return line;
}

}  // namespace sim
