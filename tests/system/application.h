// What the system tests share: being an ordinary program on a machine with the suite installed.
#pragma once

#include <gmock/gmock.h>

#include "examples/common/crypto.h"
#include "service/frame/names.h"
#include "tests/support/process.h"
#include "tests/support/suite.h"

// The call fails, with this last error.
#define EXPECT_ERROR(call, code) EXPECT_EQ(error_of(call), static_cast<DWORD>(code))
inline DWORD error_of(BOOL succeeded) { return succeeded ? ERROR_SUCCESS : GetLastError(); }

// The first test of a program that needs it installs the suite.
class Installed : public testing::Test {
 protected:
  static void SetUpTestSuite();
};

inline CryptProvider verifier() { return context_acquire(nullptr, CRYPT_VERIFYCONTEXT); }

CryptHash new_hash(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTKEY key = 0);
Blob hash_value(HCRYPTHASH hash);
// A session key with exactly these 32 bytes.
CryptKey planted_key(HCRYPTPROV provider, Bytes bytes);

// Also holds the signature against the reference.
Blob sign(HCRYPTPROV provider, Bytes message, DWORD key_spec = AT_SIGNATURE);

Handle open_process(DWORD id);

// While this lives, the key service faults when it next asks its random source for bytes, which it does to
// generate a key pair.
class BrokenRandomSource {
 public:
  explicit BrokenRandomSource(DWORD service_id);
  BrokenRandomSource(const BrokenRandomSource&) = delete;
  ~BrokenRandomSource();

 private:
  static constexpr uint16_t UNDEFINED_INSTRUCTION = 0x0B0F;

  Handle service_;
  void* entry_ = nullptr;
  uint16_t original_ = 0;
};
