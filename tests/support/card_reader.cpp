#include "tests/support/card_reader.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "tests/support/machine.h"

namespace {

// A driver keeps its view for as long as it is loaded, so all tests of a program have the same memory.
void* shared_memory() {
  static const Handle memory(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                sizeof(CardReaderState), CARD_READER_MEMORY));
  static void* const view = MapViewOfFile(memory.get(), FILE_MAP_WRITE, 0, 0, 0);
  if (!view) throw std::runtime_error("cannot make the card reader's memory");
  return view;
}

uint16_t file_id(const Card& card, unsigned number) {
  return static_cast<uint16_t>(card.application << 8 | (card.model == CardModel::RIC ? number : number + 1));
}

}  // namespace

void PrintTo(CardModel model, std::ostream* out) {
  constexpr const char* NAMES[] = {"Ric", "MpcosBytes", "MpcosWords"};
  *out << NAMES[static_cast<int>(model)];
}

CardSecret card_secret(std::string_view eight_characters) {
  CardSecret secret = {};
  eight_characters.copy(secret.data(), secret.size());
  return secret;
}

Card issue_card(CardModel model, uint8_t serial) {
  constexpr const char* ATRS[] = {"3B 63 00 00 2E 63 0E", "3B 2A 00 80 65 A2 01 01 01 3D 72 D6 41",
                                  "3B 2A 00 80 65 A2 01 01 01 3D 72 D6 42"};
  const ByteVector atr = from_hex(ATRS[static_cast<int>(model)]);
  const bool ric = model == CardModel::RIC;
  Card card = {.model = model,
               .atr_length = static_cast<uint32_t>(atr.size()),
               .historical_offset = ric ? 4u : 3u,
               .serial_number = {0x01, 0x02, 0xA0, serial, 0x10, 0x20, 0x30, 0x40},
               .application = static_cast<uint8_t>(ric ? 0x0B : 0x3D),
               .pin = card_secret(CARD_PIN),
               .unblocking_code = card_secret(CARD_UNBLOCKING_CODE),
               .pin_tries = CARD_TRIES,
               .unblocking_tries = CARD_TRIES};
  std::ranges::copy(atr, card.atr.begin());
  for (unsigned number = 1; number <= 5; ++number) {
    card.files[number - 1] = {file_id(card, number), static_cast<uint16_t>(number == 3 ? 2000 : 100)};
  }
  return card;
}

MutableBytes card_file(Card& card, unsigned number) {
  CardFile& file = card.files.at(number - 1);
  return MutableBytes(file.data).first(file.size);
}

CardReader::CardReader(CardModel model) : state_(new (shared_memory()) CardReaderState()) {
  state_->serial_port = 2;
  state_->cards = {issue_card(model), issue_card(model, 0xEE)};
  register_app_path("w32gcr40.dll");
}

void CardReader::insert(int index) const {
  state_->inserted = index;
  state_->session = {};
}

void CardReader::expect(const std::vector<Mishap>& mishaps) const {
  state_->commands = state_->power_ups = state_->log_length = 0;
  state_->mishaps = {};
  for (size_t i = 0; i < mishaps.size(); ++i) state_->mishaps.at(i) = mishaps[i];
}

std::vector<std::string> CardReader::commands() const {
  std::istringstream log(std::string(state_->log.data(), state_->log_length));
  state_->log_length = 0;
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

Mishap card_answers(unsigned command, std::string_view hex) {
  const ByteVector bytes = from_hex(hex);
  const size_t length = bytes.size() - 2;
  Mishap mishap = {.kind = MishapKind::ANSWER,
                   .command = command,
                   .status_word = static_cast<uint16_t>(bytes[length] << 8 | bytes[length + 1]),
                   .length = static_cast<uint32_t>(length)};
  std::copy_n(bytes.begin(), length, mishap.data.begin());
  return mishap;
}
