#include "bench/frame.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A round is a burst long enough that a switch to another process is a small part of it, and short enough
// that the machine's load changes little between a round and its yardstick's; the load of a shared machine
// moves within a second, so many short rounds give a steadier median than a few long ones.
constexpr auto ROUND_TIME = std::chrono::milliseconds(50);
constexpr size_t ROUNDS = 21;

// What one round of a workload gave: how often it ran, in how many seconds.
struct Round {
  size_t runs = 0;
  double seconds = 0;
};

Round run_round(const Workload& work) {
  Round round;
  const Clock::time_point start = Clock::now();
  Clock::time_point now = start;
  for (; round.runs == 0 || now - start < ROUND_TIME; now = Clock::now()) {
    work.run();
    ++round.runs;
  }
  round.seconds = std::chrono::duration<double>(now - start).count();
  return round;
}

// Megabytes a second, or microseconds a run, over the whole round.
double figure_of(const Workload& work, Round round) {
  const double per_run = round.seconds / static_cast<double>(round.runs);
  return work.bytes > 0 ? static_cast<double>(work.bytes) / per_run / 1e6 : per_run * 1e6;
}

std::string unit_of(const Workload& work) { return work.bytes > 0 ? "MB/s" : "us"; }

// The median of the rounds, and their range as a share of it.
struct Figure {
  double median;
  double spread;
};

Figure figure_of(std::vector<double> values) {
  std::ranges::sort(values);
  const double median = values[values.size() / 2];
  return {median, (values.back() - values.front()) / median};
}

// Rounds of the workloads in turn, each round in the other order than the one before, so that a machine that
// speeds up or slows down favours none of them. Gives each workload's figure of each round.
std::vector<std::vector<double>> figures_by_round(const std::vector<Workload>& workloads) {
  std::vector<std::vector<double>> figures(workloads.size());
  for (size_t round = 0; round < ROUNDS; ++round) {
    for (size_t turn = 0; turn < workloads.size(); ++turn) {
      const size_t i = round % 2 == 0 ? turn : workloads.size() - 1 - turn;
      figures[i].push_back(figure_of(workloads[i], run_round(workloads[i])));
    }
  }
  return figures;
}

std::string quantity(double number, const std::string& unit, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f ", decimals, number);
  return text + unit;
}

std::string percent(double share) { return quantity(100 * share, "%", 0); }

std::string verdict(double value, const std::string& unit, Target target) {
  if (target.bound == Target::NONE) return "";
  const bool at_least = target.bound == Target::AT_LEAST;
  const bool met = at_least ? value >= target.limit : value <= target.limit;
  return (at_least ? "at least " : "at most ") + quantity(target.limit, unit, 2) +
         (met ? ": met" : ": MISSED");
}

void print_row(const std::string& row, const std::string& figure, const std::string& ratio,
               const std::string& spread, const std::string& target) {
  std::printf("%-44s %12s %12s %7s   %s\n", row.c_str(), figure.c_str(), ratio.c_str(), spread.c_str(),
              target.c_str());
  std::fflush(stdout);
}

}  // namespace

void bench_compare(const std::string& row, const Workload& work, const Yardstick& yardstick, Target target) {
  const std::vector<std::vector<double>> figures = figures_by_round({work, yardstick.workload});
  // Each round's ratio is taken from figures measured moments apart, under the same load.
  std::vector<double> ratios(ROUNDS);
  std::ranges::transform(figures[0], figures[1], ratios.begin(), std::divides());
  const Figure ratio = figure_of(ratios);
  print_row(row, quantity(figure_of(figures[0]).median, unit_of(work), 1),
            quantity(ratio.median, yardstick.name, 2), percent(ratio.spread),
            verdict(ratio.median, yardstick.name, target));
}

double bench_seconds(const Workload& work) { return figure_of(figures_by_round({work})[0]).median / 1e6; }

void bench_measure(const std::string& row, const Workload& work) {
  const Figure figure = figure_of(figures_by_round({work})[0]);
  print_row(row, quantity(figure.median, unit_of(work), 1), "", percent(figure.spread), "");
}

void bench_frequency(const std::string& row, const std::function<void()>& run) {
  const std::vector<double> microseconds = figures_by_round({Workload{run}})[0];
  std::vector<double> rates(microseconds.size());
  std::ranges::transform(microseconds, rates.begin(), [](double each) { return 1e6 / each; });
  const Figure rate = figure_of(rates);
  print_row(row, quantity(rate.median, "/s", 1), "", percent(rate.spread), "");
}

void bench_report(const std::string& row, double figure, const std::string& unit, Target target) {
  print_row(row, quantity(figure, unit, 1), "", "", verdict(figure, unit, target));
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
    print_row("work", "median", "ratio", "spread", "target");
    bench_rows();
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
