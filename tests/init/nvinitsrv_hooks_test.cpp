// nvinitsrv's hooks in a made-up system, with the frame's status reports and event log written down too.
#include <gtest/gtest.h>

#include "service/nt/frame.h"
#include "tests/init/made_up_world.h"

namespace {

std::string event_name(DWORD event) {
  const std::map<DWORD, std::string> names = {
      {0x410301F4, "started"},   {0x410301F5, "stopped"},  {0x410301F6, "recovered"},
      {0xC103012F, "integrity"}, {0xC1030130, "no-event"}, {0xC1030131, "no-provider"},
      {0xC1030132, "gave-up"},   {0xC1030135, "outage"},
  };
  const auto name = names.find(event);
  return name != names.end() ? name->second : std::to_string(event);
}

struct Start {
  const char* name;
  WorldScript script;
  std::string log;
  DWORD exit_code = NO_ERROR;
};

// ServiceStart as the frame calls it: the last error that it leaves is the service's exit code.
DWORD serve(const WorldScript& script) {
  world_begin(script, ServiceStop);
  char program[] = "nvinitsrv.exe";
  char* argv[] = {program, nullptr};
  ServiceStart(1, argv);
  return GetLastError();
}

constexpr DWORD FILES_CHANGED = 0x80096010;  // TRUST_E_BAD_DIGEST
const std::string RUNNING = "check probe+ pending(1000) running started ";

TEST(InitializationServiceHooks, EndWithTheEventAndExitCodeOfTheirCause) {
  const Start starts[] = {
      {.name = "files changed before the start",
       .script = {.probes = "+", .damaged_from = 0},
       .log = "damaged integrity ",
       .exit_code = FILES_CHANGED},
      {.name = "no provider at the start", .script = {.probes = "-"}, .log = "check probe- no-provider "},
      {.name = "a stop request", .script = {.probes = "+++"}, .log = RUNNING + "probe+ probe+ stopped "},
      {.name = "an outage and the recovery",
       .script = {.probes = "+---+"},
       .log = RUNNING + "probe- outage probe- probe- probe+ recovered(3) stopped "},
      {.name = "files changed on a new day, found after the probe",
       .script = {.probes = "+--", .new_days = {{2, 1}}, .damaged_from = 2},
       .log = RUNNING + "probe- outage probe- damaged integrity ",
       .exit_code = FILES_CHANGED},
      {.name = "an outage without end",
       .script = {.probes = "+" + std::string(102, '-')},
       .log = RUNNING + "probe- outage " + repeated("probe- ", 101) + "gave-up "},
  };
  for (const Start& start : starts) {
    SCOPED_TRACE(start.name);
    EXPECT_EQ(serve(start.script), start.exit_code);
    EXPECT_EQ(world_log(), start.log);
  }
}

}  // namespace

bool svc_set_status(DWORD state, DWORD exit_code, DWORD wait_hint_ms) {
  EXPECT_EQ(exit_code, DWORD{NO_ERROR});
  if (state == SERVICE_START_PENDING) {
    world_note("pending(" + std::to_string(wait_hint_ms) + ")");
  } else {
    world_note(state == SERVICE_RUNNING ? "running" : std::to_string(state));
  }
  SetLastError(NO_ERROR);
  return true;
}

void svc_report_event(DWORD event, WORD /*category*/, const char* first, const char* second) {
  EXPECT_EQ(second, nullptr);
  world_note(event_name(event) + (first ? "(" + std::string(first) + ")" : ""));
  SetLastError(NO_ERROR);
}
