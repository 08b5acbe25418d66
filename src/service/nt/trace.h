// The key service's lines for a debugger.
#pragma once

// Takes a printf format. A line of more than 510 characters is cut, and still ends with a line feed. Safe on
// any thread; keeps the last error.
void svc_trace(const char* format, ...);
