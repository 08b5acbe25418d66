// Written from the cards' side, with none of the plug-in's definitions: a card knows only the commands here,
// and only with exactly these lengths and at the right time.
#include "tests/support/simulated_card.h"

#include <algorithm>
#include <span>
#include <utility>

namespace {

using Data = std::vector<uint8_t>;

constexpr uint16_t DONE = 0x9000;
constexpr uint16_t MORE_TO_FETCH = 0x6100;
constexpr uint16_t TRIES_LEFT = 0x63C0;
constexpr uint16_t WRONG_LENGTH = 0x6700;
constexpr uint16_t NOT_VERIFIED = 0x6982;
constexpr uint16_t BLOCKED = 0x6983;
constexpr uint16_t OUT_OF_TURN = 0x6985;
constexpr uint16_t NOT_FOUND = 0x6A82;
constexpr uint16_t OUTSIDE_THE_FILE = 0x6B00;
constexpr uint16_t UNKNOWN_COMMAND = 0x6D00;

constexpr uint16_t RIC_PIN_FILE = 0x0001;

CardReply refuse(uint16_t status_word) { return {status_word, {}, true}; }

uint8_t high(unsigned word) { return static_cast<uint8_t>(word >> 8); }
uint8_t low(unsigned word) { return static_cast<uint8_t>(word); }

// One command on its way through a card.
struct Run {
  Card& card;
  CardSession& session;
  const CardCommand& command;
  Data pending;  // what the command before this one left to be fetched

  uint16_t id_in_data() const { return static_cast<uint16_t>(command.data[0] << 8 | command.data[1]); }

  CardFile* file(uint16_t id) const {
    const auto found = std::ranges::find(card.files, id, &CardFile::id);
    return id != 0 && found != card.files.end() ? &*found : nullptr;
  }

  CardReply announce(const Data& response) const {
    std::ranges::copy(response, session.pending.begin());
    session.pending_length = static_cast<uint32_t>(response.size());
    return {static_cast<uint16_t>(MORE_TO_FETCH | response.size())};
  }
};

CardReply check_secret(bool right, int& tries) {
  if (tries == 0) return {BLOCKED};
  tries = right ? CARD_TRIES : tries - 1;
  return {right ? DONE : static_cast<uint16_t>(TRIES_LEFT | tries)};
}

CardReply verify(Run& run) {
  const bool in_turn =
      run.card.model == CardModel::RIC ? run.session.selected == RIC_PIN_FILE : run.session.in_application;
  if (!in_turn) return refuse(OUT_OF_TURN);
  const CardReply reply =
      check_secret(std::ranges::equal(run.command.data, run.card.pin, {}, {}, low), run.card.pin_tries);
  run.session.verified = reply.status_word == DONE;
  return reply;
}

CardReply get_response(Run& run) {
  if (run.pending.empty()) return refuse(OUT_OF_TURN);
  return run.command.le == run.pending.size() ? CardReply{DONE, run.pending} : refuse(WRONG_LENGTH);
}

CardReply get_serial_number(Run& run) {
  return {DONE, Data(run.card.serial_number.begin(), run.card.serial_number.begin() + run.command.le)};
}

// Has `CardReply use(span)` read or write `count` bytes of the selected file.
template <class Use>
CardReply access_file(Run& run, size_t count, Use use) {
  CardFile* file = run.file(run.session.selected);
  if (!file) return refuse(OUT_OF_TURN);
  if (!run.session.verified) return refuse(NOT_VERIFIED);
  if (count == 0) return refuse(WRONG_LENGTH);
  const size_t offset = (run.command.header & 0xFFFF) * (run.card.model == CardModel::MPCOS_WORDS ? 4 : 1);
  if (offset + count > file->size) return refuse(OUTSIDE_THE_FILE);
  return use(std::span(file->data).subspan(offset, count));
}

CardReply read_binary(Run& run) {
  return access_file(run, run.command.le, [](auto bytes) {
    return CardReply{DONE, Data(bytes.begin(), bytes.end())};
  });
}

CardReply update_binary(Run& run) {
  return access_file(run, run.command.data.size(), [&](auto bytes) {
    std::ranges::copy(run.command.data, bytes.begin());
    return CardReply{DONE};
  });
}

CardReply ric_select(Run& run) {
  const uint16_t id = run.id_in_data();
  const CardFile* file = run.file(id);
  if (!file && id != RIC_PIN_FILE) return {NOT_FOUND};
  run.session.selected = id;

  Data fcp = {0x62, 0, 0x83, 2, high(id), low(id)};
  if (file && !file->hides_size) {
    const Data size =
        file->size > 0xFF ? Data{0x80, 2, high(file->size), low(file->size)} : Data{0x80, 1, low(file->size)};
    std::ranges::copy(size, std::back_inserter(fcp));
  }
  fcp[1] = static_cast<uint8_t>(fcp.size() - 2);
  return run.announce(fcp);
}

CardReply ric_update_record(Run& run) {
  if (run.session.selected != RIC_PIN_FILE) return refuse(OUT_OF_TURN);
  if (!run.session.verified) return refuse(NOT_VERIFIED);
  std::ranges::copy(run.command.data, run.card.pin.begin());
  return {DONE};
}

Data mpcos_description(uint16_t id, uint16_t size) {
  return {0x84,       1,         0x85, 0x85, 16,   0xE0, 0xE1, high(id), low(id), 0xE4, 0xE5,
          high(size), low(size), 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED,     0xEE,    0xEF};
}

CardReply mpcos_select_application(Run& run) {
  if (run.command.data != Data{'N', 'V', 'C', 'S', 'P'}) return {NOT_FOUND};
  run.session.in_application = true;
  run.session.verified = false;
  run.session.selected = 0;
  return run.announce(mpcos_description(static_cast<uint16_t>(run.card.application << 8), 0));
}

CardReply mpcos_select_file(Run& run) {
  if (!run.session.in_application) return refuse(OUT_OF_TURN);
  const CardFile* file = run.file(run.id_in_data());
  if (!file) return {NOT_FOUND};
  run.session.selected = file->id;
  return run.announce(mpcos_description(file->id, file->size));
}

CardSecret unpack_digits(const uint8_t* packed) {
  CardSecret digits;
  for (size_t i = 0; i < digits.size(); ++i) {
    digits[i] = static_cast<char>('0' + (i % 2 ? packed[i / 2] % 16 : packed[i / 2] / 16));
  }
  return digits;
}

CardReply mpcos_set_pin(Run& run, const CardSecret& proof, int& tries) {
  if (!run.session.in_application) return refuse(OUT_OF_TURN);
  const CardReply reply = check_secret(unpack_digits(&run.command.data[0]) == proof, tries);
  if (reply.status_word == DONE) {
    run.card.pin = unpack_digits(&run.command.data[4]);
    run.card.pin_tries = CARD_TRIES;
  }
  return reply;
}

CardReply mpcos_change_pin(Run& run) { return mpcos_set_pin(run, run.card.pin, run.card.pin_tries); }
CardReply mpcos_unblock(Run& run) {
  return mpcos_set_pin(run, run.card.unblocking_code, run.card.unblocking_tries);
}

constexpr int ANY = -1;
constexpr uint32_t ANY_OFFSET = 0xFFFF0000;

struct KnownCommand {
  uint32_t header;
  int lc;
  int le;
  CardReply (*run)(Run&);
  uint32_t header_mask = 0xFFFFFFFF;
};

constexpr KnownCommand RIC_COMMANDS[] = {
    {0x00CA0100, 0, 4, get_serial_number},
    {0x00A40004, 2, 0, ric_select},
    {0x00C00000, 0, ANY, get_response},
    {0x00200000, 8, 0, verify},
    {0x00DC0000, 8, 0, ric_update_record},
    {0x00B00000, 0, ANY, read_binary, ANY_OFFSET},
    {0x00D60000, ANY, 0, update_binary, ANY_OFFSET},
};

constexpr KnownCommand MPCOS_COMMANDS[] = {
    {0x80C002A1, 0, 8, get_serial_number},
    {0x00A40400, ANY, 0, mpcos_select_application},
    {0x00A40200, 2, 0, mpcos_select_file},
    {0x00C00000, 0, ANY, get_response},
    {0x00200000, 8, 0, verify},
    {0x80240000, 8, 0, mpcos_change_pin},
    {0x80240100, 8, 0, mpcos_unblock},
    {0x00B00000, 0, ANY, read_binary, ANY_OFFSET},
    {0x00D60000, ANY, 0, update_binary, ANY_OFFSET},
};

bool length_fits(int wanted, size_t length) { return wanted == ANY || std::cmp_equal(wanted, length); }

}  // namespace

CardReply simulated_card_run(Card& card, CardSession& session, const CardCommand& command) {
  const uint32_t pending_length = std::exchange(session.pending_length, 0);
  Run run = {card, session, command, Data(session.pending.begin(), session.pending.begin() + pending_length)};

  using Commands = std::span<const KnownCommand>;
  for (const KnownCommand& known :
       card.model == CardModel::RIC ? Commands(RIC_COMMANDS) : Commands(MPCOS_COMMANDS)) {
    if ((command.header & known.header_mask) != known.header) continue;
    if (known.run != get_serial_number) ++card.commands;
    const bool well_formed = length_fits(known.lc, command.data.size()) && length_fits(known.le, command.le);
    return well_formed ? known.run(run) : refuse(WRONG_LENGTH);
  }
  return refuse(UNKNOWN_COMMAND);
}
