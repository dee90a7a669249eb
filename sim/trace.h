// The machine's event trace: what happened, when, in simulated time.
//
// Each event is a name and its arguments as text, e.g. "tone-on" "1590" or
// "fw-start" "0x101 10000 8". Tests read events() back; q7sim formats each
// event as one line, "SECONDS EVENT ARGS", as it happens.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/time.h"

namespace sim {

struct TraceEvent {
    Time time;
    std::string name;
    std::string args;
};

class Trace {
   public:
    void add(Time t, std::string_view name, std::string args = {});

    const std::vector<TraceEvent>& events() const { return events_; }
    std::vector<TraceEvent> named(std::string_view name) const;
    void clear() { events_.clear(); }

    // Called with each event as it is added (q7sim's --trace file).
    void set_sink(std::function<void(const TraceEvent&)> sink) { sink_ = std::move(sink); }
    // Keep events in memory (tests; the default) or only hand them to the
    // sink. A session keeps none: its memory must not grow with the run.
    void set_keep(bool keep) { keep_ = keep; }
    bool keeps() const { return keep_; }

   private:
    std::vector<TraceEvent> events_;
    std::function<void(const TraceEvent&)> sink_;
    bool keep_ = true;
};

// A port access event (in8, out8, in16, out16: --trace-io).
bool is_port_access(std::string_view name);

// "SECONDS EVENT ARGS": seconds with six decimals, args omitted when empty.
std::string format_trace_line(const TraceEvent& e);

}  // namespace sim
