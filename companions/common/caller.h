// The user that the calling thread runs as: in the key service, the client whom it impersonates.
#pragma once

#include <windows.h>

#include <sddl.h>

#include "support/owned.h"

inline Handle caller_token(DWORD access) {
  HANDLE token = nullptr;
  if (!OpenThreadToken(GetCurrentThread(), access, TRUE, &token) && last_error_is(ERROR_NO_TOKEN)) {
    OpenProcessToken(GetCurrentProcess(), access, &token);
  }
  return Handle(token);
}

inline LocalMemory<char> caller_sid_text() {
  struct {
    TOKEN_USER user;
    BYTE sid[SECURITY_MAX_SID_SIZE];
  } information;
  DWORD size = 0;
  char* text = nullptr;
  const Handle token = caller_token(TOKEN_QUERY);
  if (token && GetTokenInformation(token.get(), TokenUser, &information, sizeof information, &size)) {
    ConvertSidToStringSidA(information.user.User.Sid, &text);
  }
  return LocalMemory<char>(text);
}
