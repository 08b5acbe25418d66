// A test's hands on the simulated card reader. NEEDS w32gcr40.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/card_reader_state.h"
#include "tests/support/data.h"

constexpr CardModel ALL_CARD_MODELS[] = {CardModel::RIC, CardModel::MPCOS_BYTES, CardModel::MPCOS_WORDS};
void PrintTo(CardModel model, std::ostream* out);

inline constexpr char CARD_PIN[] = "12345678";
inline constexpr char CARD_UNBLOCKING_CODE[] = "99887766";

CardSecret card_secret(std::string_view eight_characters);

// A card as issued, with files 1 to 5 full of zeros: 3 has room for a header, the others for a key or a mask.
// Its serial number is 01 02 A0 `serial` (10 20 30 40), and its application's prefix 0B (RIC) or 3D.
Card issue_card(CardModel model, uint8_t serial = 0xFF);

// The bytes of the file that the carrier library knows by this number.
MutableBytes card_file(Card& card, unsigned number);

// A reader on COM2, with a new card in it and another of the same model beside it. One at a time.
class CardReader {
 public:
  explicit CardReader(CardModel model);

  CardReaderState* operator->() const { return state_; }
  Card& card() const { return state_->cards[0]; }
  Card& other_card() const { return state_->cards[1]; }

  // Puts card 0 or 1, or NO_CARD, in the place of what is in the slot.
  void insert(int index) const;

  // Forgets the commands so far, and has the mishaps count from here.
  void expect(const std::vector<Mishap>& mishaps = {}) const;
  // The commands since the last call of this or of expect.
  std::vector<std::string> commands() const;

 private:
  CardReaderState* state_;
};

// A mishap: the card answers that command with these bytes, the last two of which are the status word.
Mishap card_answers(unsigned command, std::string_view hex);
