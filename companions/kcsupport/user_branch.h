// A user's own branch of "\global\USERS", where their random seed lies.
#pragma once

#include "support/owned.h"

enum class IfMissing { FAIL, CREATE };

// The subkey of `users` that is named by the SID of the calling thread's user.
//
// Anyone may add a branch under any name, and could then read what is stored in it. So one that another user
// owns fails with ERROR_INVALID_OWNER, until an administrator removes it.
RegistryKey user_branch_open(HKEY users, IfMissing missing);
