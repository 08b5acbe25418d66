// The container code without the kernel, over the real carrier library with a tap on its calls.
#pragma once

#include <functional>

#include <gmock/gmock.h>

#include "carrier/container.h"
#include "core/hash.h"
#include "core/random.h"
#include "support/container_request.h"
#include "tests/support/key_media.h"
#include "tests/support/media_tap.h"

constexpr bool SIGNATURE = true;
constexpr bool EXCHANGE = false;

constexpr ContainerKeySets USUAL_SETS = {OID_DEFAULT_KEY_SET, OID_DEFAULT_HASH_SET, OID_DEFAULT_CIPHER_SET};
constexpr ContainerKeySets OTHER_SETS = {"1.2.643.2.2.32.4", "1.2.643.2.2.30.0", "1.2.643.2.2.31.2"};
constexpr ContainerKeySets OTHER_KEY_SET = {"1.2.643.2.2.33.1", OID_DEFAULT_HASH_SET, OID_DEFAULT_CIPHER_SET};

// As at the next start of the key service. No container may be open.
bool restart_carrier_module();

// The key that tests call by this letter.
ByteVector test_key(char letter);

// The hash of a password under a published hash set, which a stored key carries on its value.
void password_digest(HashValue& digest, const std::string& password, const std::string& hash_set);

// A provider context, as far as a container needs one.
class OpenContainer {
 public:
  explicit OpenContainer(DWORD flags = 0, const char* name = "box");

  explicit operator bool() const { return state_ != nullptr; }
  // Of the opening, and then of the last store; 0 after a success.
  DWORD error() const { return error_; }
  ContainerState* state() const { return state_.get(); }

  bool store_key(bool signature, char letter, const ContainerKeySets& sets = USUAL_SETS, DWORD flags = 0);
  bool store_certificate(bool signature, const std::string& certificate);

  // "signature A 32.2 'certificate', exchange B 33.1, over 30.1 31.1", or "error 80090016". A key that is
  // no test key shows as "?".
  std::string contents() const;

 private:
  bool attempt(const std::function<bool()>& work);

  OwnedGenerator generator_;
  OwnedContainerState state_;
  DWORD error_ = 0;
};

std::string error_contents(DWORD error);

class ContainerBench : public testing::Test {
 protected:
  explicit ContainerBench(const char* carrier = MEDIA_CARRIER_FOLDER);
  ~ContainerBench() override;

  // Makes "box" with signature key A, whose certificate is "a", and exchange key B.
  static void make_full_container();
  static constexpr char FULL[] = "signature A 32.2 'a', exchange B 32.2, over 30.1 31.1";

  ScratchMedia media;

 public:
  // While it is set, this answers the calls to the carrier library.
  static inline std::function<KcStatus(MediaCall&)> tap;
  // Unless it is empty, it reaches the container code as if the user had typed it.
  static inline std::string password;
  // The dialog's steps report to it, unless it is null.
  static inline CarrierProgress* progress;
};

// A test that runs on both carriers.
class CarrierBench : public ContainerBench, public testing::WithParamInterface<const char*> {
 protected:
  CarrierBench() : ContainerBench(GetParam()) {}
  bool streamed() const { return GetParam() == std::string_view(MEDIA_CARRIER_STREAM); }
};

#define ON_BOTH_CARRIERS(suite)                                                                  \
  INSTANTIATE_TEST_SUITE_P(, suite, testing::Values(MEDIA_CARRIER_FOLDER, MEDIA_CARRIER_STREAM), \
                           [](const auto& which) { return std::string(which.param); })
