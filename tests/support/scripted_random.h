// scripted_random.dll: a random-source library that does what a test tells it.
#pragma once

#include "support/kcrandom.h"

struct RandomScript {
  DWORD kind;
  // Called for every draw, on the drawing thread. The bytes of a draw that succeeds are zeros.
  KcStatus (*on_draw)(DWORD count);
  // Sources opened and not yet freed.
  LONG open_sources;
};

extern "C" RandomScript* random_script();
