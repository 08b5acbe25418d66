// Every single thing that a stranger on the path can do to one message of a handshake.
#include "tests/tls/connection.h"

namespace {

using namespace wire;

struct Scenario {
  const char* name;
  ClientAuth auth;
  bool suite_21;
  bool with_proxy;
  bool resumed;
};

// Between them they have every kind of message, in each of its forms.
constexpr Scenario SCENARIOS[] = {
    {"SigningWithProxy", ClientAuth::SIGNING, false, true, false},
    {"StaticWithSuite21", ClientAuth::STATIC, true, false, false},
    {"Resumed", ClientAuth::NONE, false, false, true},
};

class TlsTampering : public testing::TestWithParam<Scenario> {
 protected:
  void SetUp() override {
    if (GetParam().with_proxy) proxy_.emplace(*tls_cast().proxy);
    parties_.emplace(GetParam().auth);
    if (GetParam().resumed) Connection(*parties_).run();
    ASSERT_TRUE(works_with(
        0, [](Flight&) {}, &flights));
  }

  bool works_with(size_t number, const std::function<void(Flight&)>& change,
                  std::vector<Flight>* capture = nullptr) {
    Connection connection(*parties_);
    if (GetParam().suite_21) connection.adopt(client_hello({}, "0021"));
    const bool works = connection.run_changing(number, change).works();
    if (capture) *capture = connection.flights;
    // Or the next handshake would resume this one.
    if (!GetParam().resumed) parties_->forget_sessions();
    return works;
  }

  std::vector<Flight> flights;

 private:
  std::optional<InstalledProxy> proxy_;
  std::optional<Parties> parties_;
};

TEST_P(TlsTampering, NoMessageCanBeDroppedRepeatedOrMoved) {
  for (size_t number = 0; number < flights.size(); ++number) {
    for (size_t index = 0; index < flights[number].size(); ++index) {
      SCOPED_TRACE(testing::Message() << "flight " << number << ", message " << index);
      EXPECT_FALSE(works_with(number, [&](Flight& flight) { flight.erase(flight.begin() + index); }));
      for (size_t place = 0; place <= flights[number].size(); ++place) {
        EXPECT_FALSE(
            works_with(number, [&](Flight& flight) { flight.insert(flight.begin() + place, flight[index]); }))
            << "repeated at " << place;
        if (place >= index) continue;
        EXPECT_FALSE(works_with(number, [&](Flight& flight) { std::swap(flight[place], flight[index]); }))
            << "swapped with " << place;
      }
    }
  }
}

TEST_P(TlsTampering, NoByteCanBeChanged) {
  // It is no part of a message, and nothing reads it in a record without keys.
  constexpr size_t MINOR_VERSION = 2;
  for (size_t number = 0; number < flights.size(); ++number) {
    for (size_t index = 0; index < flights[number].size(); ++index) {
      const Unit& original = flights[number][index];
      for (size_t offset = 0; offset < original.bytes.size(); ++offset) {
        if (offset == MINOR_VERSION && original.type != SEALED) continue;
        ASSERT_FALSE(
            works_with(number, [&](Flight& flight) { flight.at(index).bytes.at(offset) ^= 1 << offset % 8; }))
            << "flight " << number << ", message " << index << ", byte " << offset;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, TlsTampering, testing::ValuesIn(SCENARIOS),
                         [](const auto& scenario) { return scenario.param.name; });

}  // namespace
