// The published numbers of GOST R 34.10-94, named after the last two arcs of their OIDs.
#pragma once

#include "paramset/table.h"

extern const ParamSetNumbers NUMBERS_32_0;
extern const ParamSetNumbers NUMBERS_32_2;
extern const ParamSetNumbers NUMBERS_32_3;
extern const ParamSetNumbers NUMBERS_32_4;
extern const ParamSetNumbers NUMBERS_32_5;
extern const ParamSetNumbers NUMBERS_33_1;
extern const ParamSetNumbers NUMBERS_33_2;
extern const ParamSetNumbers NUMBERS_33_3;
