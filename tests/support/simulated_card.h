// The operating systems of the simulated cards, for the simulated driver.
#pragma once

#include <vector>

#include "tests/support/card_reader_state.h"

struct CardCommand {
  uint32_t header;  // CLA, INS, P1 and P2, in that order from the top
  std::vector<uint8_t> data;
  uint32_t le;
};

struct CardReply {
  uint16_t status_word;
  std::vector<uint8_t> data;
  bool violation;  // no correct program sends such a command at such a time
};

CardReply simulated_card_run(Card& card, CardSession& session, const CardCommand& command);
