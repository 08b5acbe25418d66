// What a container's password and keys leave on the dead stack and in the heaps when the container is
// stored, opened, and refused for a wrong password. The bench makes its test keys in clear heap blocks of
// its own, so only the stack is searched for them.
#include "tests/carrier/bench.h"
#include "tests/support/residue_search.h"

namespace {

class Residue : public CarrierBench {
 protected:
  static ByteVector inverted_digest(const std::string& typed) {
    HashValue digest;
    password_digest(digest, typed, OID_DEFAULT_HASH_SET);
    const auto copy = inverted<GOST_HASH_SIZE>(digest);
    wipe(digest);
    return to_vector(copy);
  }

  void expect_none(const std::string& name, const std::function<void()>& work) {
    run_and_keep_stack(work);
    expect_left_nowhere(name + ", the password's hash", digest);
    for (const ByteVector& key : keys) {
      EXPECT_FALSE(holds_part_of(dead_stack, key)) << name << ": a key on the stack";
      EXPECT_FALSE(holds_part_of(dead_stack, key, 4, 4)) << name << ": a word of a key on the stack";
    }
  }

  const ByteVector digest = inverted_digest("right");
  const std::array<ByteVector, 2> keys = {to_vector(inverted<GOST_KEY_SIZE>(test_key('A'))),
                                          to_vector(inverted<GOST_KEY_SIZE>(test_key('B')))};
};

TEST_P(Residue, StoringOpeningAndAWrongPasswordLeaveNeitherThePasswordNorTheKeys) {
  password = "right";
  expect_none("storing", [] { make_full_container(); });
  expect_none("opening", [] { EXPECT_TRUE(OpenContainer()); });
  password = "wrong";
  expect_none("a wrong password", [] { EXPECT_EQ(OpenContainer().error(), ERROR_INVALID_PASSWORDNAME); });
  password = "";
}

ON_BOTH_CARRIERS(Residue);

}  // namespace
