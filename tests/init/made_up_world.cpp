#include "tests/init/made_up_world.h"

#include <gtest/gtest.h>

#include "init/probes.h"

namespace {

struct {
  WorldScript script;
  std::function<void()> ask_to_stop;
  size_t round = 0;
  size_t probed = 0;
  WORD day = 0;
  std::string log;
} world;

constexpr WORD FIRST_DAY = 31;

}  // namespace

void world_begin(const WorldScript& script, std::function<void()> ask_to_stop) {
  world = {.script = script, .ask_to_stop = std::move(ask_to_stop), .day = FIRST_DAY};
}

const std::string& world_log() { return world.log; }

void world_note(const std::string& what) { world.log += what + " "; }

bool initsvc_probe_csp() {
  if (world.probed == world.script.probes.size()) {
    ADD_FAILURE() << "a probe after the last";
    return false;
  }
  const bool answers = world.script.probes[world.probed++] == '+';
  world_note(answers ? "probe+" : "probe-");
  return answers;
}

bool initsvc_check_integrity() {
  const bool intact = world.round < world.script.damaged_from;
  world_note(intact ? "check" : "damaged");
  return intact;
}

WORD initsvc_utc_day() { return world.day; }

std::function<bool(DWORD)> watchdog_stop_by(HANDLE event) {
  return [event](DWORD wait_ms) {
    EXPECT_EQ(wait_ms, 20'000u);
    if (world.round > world.script.probes.size()) {
      ADD_FAILURE() << "the host does not stop";
      return true;
    }
    ++world.round;
    if (const auto day = world.script.new_days.find(world.round); day != world.script.new_days.end()) {
      world.day = day->second;
    }
    if (world.probed == world.script.probes.size()) world.ask_to_stop();
    return WaitForSingleObject(event, 0) != WAIT_TIMEOUT;
  };
}
