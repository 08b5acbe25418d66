// Stands in for a host program, and fails its step in one way only: by its exit code, or by an error box
// after which it exits as if all were well. FAILING_HOST_SHOWS_BOX set in its environment asks for the box.
#include <windows.h>

#include <cstdlib>

int main() {
  if (!std::getenv("FAILING_HOST_SHOWS_BOX")) return EXIT_FAILURE;
  MessageBoxA(nullptr, "The step went wrong", "Failing host", MB_OK | MB_ICONERROR);
  return EXIT_SUCCESS;
}
