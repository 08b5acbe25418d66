#include "init/watchdog.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace {

// What happens to a watchdog, round by round. It is asked to stop when the probes run out.
struct Story {
  const char* name;
  std::string probes;               // '+' answers, '-' fails
  std::map<size_t, WORD> new_days;  // from that round on; it begins on day 31
  size_t damaged_from = SIZE_MAX;   // the first round in which the files differ
  std::string log;                  // of both watchdogs,
  std::string log_if_day_is_first;  // unless this one is given
};

std::string restarts(size_t first_round, size_t count) {
  std::string log = "outage@" + std::to_string(first_round) + " ";
  for (size_t i = 0; i < count; ++i) log += "restart@" + std::to_string(first_round + 10 * i) + " ";
  return log;
}

std::string failures(size_t count) { return std::string(count, '-'); }

std::string play(const Story& story, DayCheck order) {
  size_t round = 0;
  WORD day = 31;
  std::string log;
  const auto note = [&](const std::string& what) { log += what + "@" + std::to_string(round) + " "; };

  const WatchdogHost host = {
      .stop_requested =
          [&](DWORD wait_ms) {
            EXPECT_EQ(wait_ms, 20'000u);
            if (story.new_days.contains(++round)) day = story.new_days.at(round);
            return round > story.probes.size();
          },
      .restart_key_service = [&] { note("restart"); },
      .report_outage = [&] { note("outage"); },
      .report_recovery = [&](unsigned count) { note("recovered(" + std::to_string(count) + ")"); },
      .probe = [&] { return story.probes[round - 1] == '+'; },
      .check_integrity = [&] { return note("check"), round < story.damaged_from; },
      .utc_day = [&] { return day; },
  };
  const WatchdogEnd end = watchdog_run(host, order, day);
  note(end == WatchdogEnd::STOPPED ? "stopped" : end == WatchdogEnd::GAVE_UP ? "gave-up" : "damaged");
  return log;
}

TEST(Watchdog, CountsProbesAndDaysInEitherOrder) {
  const Story stories[] = {
      {.name = "all is well", .probes = "+++", .log = "stopped@4 "},
      {.name = "a short outage", .probes = "+-----++", .log = "outage@2 restart@2 recovered(5)@7 stopped@9 "},
      {.name = "an outage without end", .probes = failures(200), .log = restarts(1, 11) + "gave-up@102 "},
      {.name = "the last restart helps",
       .probes = failures(101) + "+",
       .log = restarts(1, 11) + "recovered(101)@102 stopped@103 "},
      {.name = "one answer begins the count anew",
       .probes = failures(95) + "+" + failures(200),
       .log = restarts(1, 10) + "recovered(95)@96 " + restarts(97, 11) + "gave-up@198 "},
      {.name = "each new day is checked once, also a new month's",
       .probes = "++++++",
       .new_days = {{2, 1}, {5, 2}},
       .log = "check@2 check@5 stopped@7 "},
      {.name = "damage waits for the next day",
       .probes = "++++++",
       .new_days = {{4, 1}},
       .damaged_from = 1,
       .log = "check@4 damaged@4 "},
      {.name = "a new day in an outage",
       .probes = "--",
       .new_days = {{1, 1}},
       .log = "outage@1 restart@1 check@1 stopped@3 ",
       .log_if_day_is_first = "check@1 outage@1 restart@1 stopped@3 "},
      {.name = "damage on the day of the last probe",
       .probes = failures(200),
       .new_days = {{102, 1}},
       .damaged_from = 1,
       .log = restarts(1, 11) + "gave-up@102 ",
       .log_if_day_is_first = restarts(1, 11) + "check@102 damaged@102 "},
  };
  for (const Story& story : stories) {
    SCOPED_TRACE(story.name);
    EXPECT_EQ(play(story, DayCheck::AFTER_PROBE), story.log);
    EXPECT_EQ(play(story, DayCheck::BEFORE_PROBE),
              story.log_if_day_is_first.empty() ? story.log : story.log_if_day_is_first);
  }
}

}  // namespace
