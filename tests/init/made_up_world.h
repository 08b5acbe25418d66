// A made-up system for the hooks of a watchdog's host. It stands in for the probe of the provider, the
// catalogs, the UTC clock and the waits of init/probes.h, and writes down each look at them.
//
// A round begins with each wait for the stop event. When the probes run out, the host is asked to stop.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <string>

struct WorldScript {
  std::string probes;               // one answer per probe, the first at the start: '+' answers, '-' fails
  std::map<size_t, WORD> new_days;  // the day from that round on; it begins as day 31
  size_t damaged_from = SIZE_MAX;   // the first round in which the files differ; 0 is the start
};

// Begins the story anew. `ask_to_stop` is what would stop the host, and is called on the watchdog's thread.
void world_begin(const WorldScript& script, std::function<void()> ask_to_stop);
// What happened so far: "probe+", "probe-", "check" and "damaged", and what the host adds, each followed by
// a space.
const std::string& world_log();
void world_note(const std::string& what);

inline std::string repeated(const std::string& what, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += what;
  return text;
}
