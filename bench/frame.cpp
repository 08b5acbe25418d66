#include "bench/frame.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto TIME_PER_ROW = std::chrono::seconds(1);
constexpr int MIN_RUNS = 5;

// The seconds of each workload's best run.
std::vector<double> best_times(const std::vector<Workload>& workloads) {
  std::vector<double> best(workloads.size(), std::numeric_limits<double>::infinity());
  const Clock::time_point end = Clock::now() + TIME_PER_ROW;
  for (int runs = 0; runs < MIN_RUNS || Clock::now() < end; ++runs) {
    for (size_t i = 0; i < workloads.size(); ++i) {
      const Clock::time_point start = Clock::now();
      workloads[i].run();
      best[i] = std::min(best[i], std::chrono::duration<double>(Clock::now() - start).count());
    }
  }
  return best;
}

std::string quantity(double number, const std::string& unit, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f ", decimals, number);
  return text + unit;
}

// Megabytes a second, or microseconds.
double figure_of(const Workload& work, double seconds) {
  return work.bytes > 0 ? static_cast<double>(work.bytes) / seconds / 1e6 : seconds * 1e6;
}

std::string unit_of(const Workload& work) { return work.bytes > 0 ? "MB/s" : "us"; }

std::string verdict(double value, const std::string& unit, Target target) {
  if (target.bound == Target::NONE) return "";
  const bool at_least = target.bound == Target::AT_LEAST;
  const bool met = at_least ? value >= target.limit : value <= target.limit;
  return (at_least ? "at least " : "at most ") + quantity(target.limit, unit, 2) +
         (met ? ": met" : ": MISSED");
}

void print_row(const std::string& row, const std::string& figure, const std::string& ratio,
               const std::string& target) {
  std::printf("%-44s %14s %14s   %s\n", row.c_str(), figure.c_str(), ratio.c_str(), target.c_str());
  std::fflush(stdout);
}

}  // namespace

void bench_compare(const std::string& row, const Workload& work, const Yardstick& yardstick, Target target) {
  const std::vector<double> seconds = best_times({work, yardstick.workload});
  const double figure = figure_of(work, seconds[0]);
  const double ratio = figure / figure_of(yardstick.workload, seconds[1]);
  print_row(row, quantity(figure, unit_of(work), 1), quantity(ratio, yardstick.name, 2),
            verdict(ratio, yardstick.name, target));
}

double bench_best_seconds(const Workload& work) { return best_times({work})[0]; }

void bench_measure(const std::string& row, const Workload& work) {
  bench_report(row, figure_of(work, bench_best_seconds(work)), unit_of(work));
}

void bench_frequency(const std::string& row, const std::function<void()>& run) {
  bench_report(row, 1 / best_times({Workload{run}})[0], "/s");
}

void bench_report(const std::string& row, double figure, const std::string& unit, Target target) {
  print_row(row, quantity(figure, unit, 1), "", verdict(figure, unit, target));
}

void bench_require(bool succeeded, const char* step) {
  if (succeeded) return;
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", GetLastError());
  throw std::runtime_error(std::string(step) + " failed with " + code);
}

// A missed target is for the reader to judge; only work that fails makes the program fail.
int main() {
  try {
    print_row("work", "figure", "ratio", "target");
    bench_rows();
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
