// What the frame knows of each operation: the codes that it may report, and whether the gate applies.
#pragma once

#include <array>

#include "support/provider_operations.h"

enum class Operation {
#define CSP_ENTRY(name) name,
  CSP_OPERATIONS(CSP_ENTRY)
#undef CSP_ENTRY
};

enum Gating { UNGATED, GATED };

struct OperationRules {
  Operation operation;
  Gating gating;
  HRESULT default_code;                 // reported in place of any code that is not allowed
  std::array<HRESULT, 10> other_codes;  // the other allowed ones, then zeros
};

const OperationRules& operation_rules(Operation operation);

// No operation allows this code, so a failure that carries it is reported with the operation's default.
constexpr DWORD REPORT_DEFAULT_CODE = ERROR_SUCCESS;

// The code itself if it is allowed, else the default.
DWORD operation_reported_code(Operation operation, DWORD code);
