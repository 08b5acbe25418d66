// How the examples report: a line for each step, and an exception for the first thing that goes wrong.
#pragma once

#include <windows.h>

// Prints a line for a step that has succeeded.
[[gnu::format(gnu_printf, 1, 2)]] void step(const char* format, ...);

// Throws std::runtime_error, naming the call and the thread's last error, unless it succeeded.
void check(bool succeeded, const char* call);

// Throws std::runtime_error unless the claim holds.
void expect(bool holds, const char* claim);

// Prints the title, runs the example and says what stopped it, if anything did. Returns the exit code.
int example_run(const char* title, void (*example)());
