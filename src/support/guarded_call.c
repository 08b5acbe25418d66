// The system's one __try. Compiled by clang; everything else uses it through fault_guard.h.

unsigned long __cdecl _exception_code(void);

// Returns 1 if work(argument) came back, else 0 with the exception's code in *code.
int guarded_call(void (*work)(void*), void* argument, volatile unsigned long* code) {
  __try {
    work(argument);
  } __except (*code = _exception_code(), 1) {  // by the time the handler runs, Wine has lost the code
    return 0;
  }
  return 1;
}
