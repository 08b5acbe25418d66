// The entry of the TLS test programs, and the check that no test leaves a provider handle behind.
#include <gtest/gtest.h>

#include "tests/support/inprocess.h"
#include "tests/support/tls_cast.h"
#include "tls/package.h"

namespace {

class HandleWatch : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo& /*test*/) override { before_ = inprocess_live_handles(); }
  void OnTestEnd(const testing::TestInfo& /*test*/) override {
    EXPECT_EQ(inprocess_live_handles(), before_) << "provider handles were leaked";
  }

  size_t before_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  restart_with_inprocess_csp();
  check(ssp_package_init(), "Starting the package");
  tls_cast();
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new HandleWatch);
  return RUN_ALL_TESTS();
}
