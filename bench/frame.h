// The benchmark's frame. A row sets a piece of work against a yardstick that is measured alongside it, so
// that its target holds on any machine. The frame has the program's entry.
#pragma once

#include <functional>
#include <string>

// Each benchmark program defines this, and prints its rows from it. It throws if it cannot do its work.
void bench_rows();

struct Workload {
  std::function<void()> run;
  size_t bytes = 0;  // what one run processes; zero for work that is measured by its time
};

struct Yardstick {
  std::string name;  // a letter or a word, as in "2.5 Y"
  Workload workload;
};

// A row without a target only informs.
struct Target {
  enum { NONE, AT_LEAST, AT_MOST } bound = NONE;
  double limit = 0;
};

inline Target at_least(double limit) { return {Target::AT_LEAST, limit}; }
inline Target at_most(double limit) { return {Target::AT_MOST, limit}; }

// Every row is the median of several rounds, printed with the range of the rounds as a share of it. A round
// runs its work again and again for a while, so that rates are sustained ones and times are averages.

// Runs the two in alternate rounds. The ratio is one of rates for work that has bytes, and else one of times.
void bench_compare(const std::string& row, const Workload& work, const Yardstick& yardstick,
                   Target target = {});

// A row for work that has no yardstick.
void bench_measure(const std::string& row, const Workload& work);

// A row for how often the work can be done in a second.
void bench_frequency(const std::string& row, const std::function<void()>& run);

// The median seconds of one run, for work that cannot take turns with its yardstick.
double bench_seconds(const Workload& work);

// A row for a figure that the caller has measured, with a target in the same unit.
void bench_report(const std::string& row, double figure, const std::string& unit, Target target = {});

// Throws unless a step of the work succeeded: a call that fails is fast.
void bench_require(bool succeeded, const char* step);
