// w32gcr40.dll for tests: the driver of a card reader that exists only in shared memory. It has none of the
// plug-in's definitions, and takes the plug-in's records as the plain words that they are.
#include <windows.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <random>

#include "support/owned.h"
#include "tests/support/simulated_card.h"

namespace {

constexpr INT16 SUCCESS = 0;
constexpr INT16 CARD_ABSENT = -1;
constexpr INT16 NO_READER = -2;
constexpr INT16 CARD_NOT_POWERED = -5;
constexpr INT16 BAD_CALL = -300;
constexpr INT16 CARD_DISTURBED = -503;

constexpr uint32_t TRANSFER_LIMIT = 48;  // with the four bytes of the header
constexpr int CHANNEL_COUNT = 32;

struct Command {
  uint8_t cla, ins, p1, p2;
  uint32_t lc;
  const uint8_t* data;
  uint32_t le;
};

struct Response {
  uint32_t length;
  uint8_t* data;
  uint32_t status_word;
};

// Runs `INT16 work(CardReaderState&)`, one call at a time in all processes.
template <class Work>
INT16 with_reader(Work work) {
  static const Handle memory(OpenFileMappingA(FILE_MAP_WRITE, FALSE, CARD_READER_MEMORY));
  static const Owned<void, UnmapViewOfFile> view(MapViewOfFile(memory.get(), FILE_MAP_WRITE, 0, 0, 0));
  if (!view) return NO_READER;
  auto& reader = *static_cast<CardReaderState*>(view.get());
  while (reader.busy.test_and_set()) Sleep(1);
  const INT16 result = work(reader);
  if (result == BAD_CALL) ++reader.violations;
  reader.busy.clear();
  return result;
}

template <class Work>
INT16 with_channel(WORD channel, Work work) {
  return with_reader([&](CardReaderState& reader) -> INT16 {
    return channel < CHANNEL_COUNT && reader.channels >> channel & 1 ? work(reader) : BAD_CALL;
  });
}

INT16 power_down(CardReaderState& reader, WORD channel) {
  if (reader.session.channel == channel) reader.session = {};
  return SUCCESS;
}

void log_command(CardReaderState& reader, const Command& command) {
  std::vector<uint8_t> bytes = {command.cla, command.ins, command.p1, command.p2};
  if (command.lc != 0) bytes.push_back(static_cast<uint8_t>(command.lc));
  std::copy_n(command.data, command.lc, std::back_inserter(bytes));
  if (command.le != 0) bytes.push_back(static_cast<uint8_t>(command.le));

  if (reader.log_length + 3 * bytes.size() > reader.log.size()) return;
  for (const uint8_t byte : bytes) {
    for (const int digit : {byte / 16, byte % 16}) {
      reader.log[reader.log_length++] = "0123456789ABCDEF"[digit];
    }
    reader.log[reader.log_length++] = ' ';
  }
  reader.log[reader.log_length - 1] = '\n';
}

uint32_t random_below(CardReaderState& reader, uint32_t limit) {
  reader.noise = static_cast<uint32_t>(std::minstd_rand(reader.noise)());
  return (reader.noise >> 4) % limit;
}

// Most answers stay whole, so that a conversation gets far enough to meet the damage everywhere.
INT16 damage_answer(CardReaderState& reader, Response& response) {
  constexpr uint16_t STATUS_HIGH_BYTES[] = {0x9000, 0x6100, 0x6300, 0x6900, 0x6A00};
  const auto random = [&](uint32_t limit) { return random_below(reader, limit); };
  switch (random(40)) {
    case 0: response.status_word = STATUS_HIGH_BYTES[random(5)] | random(256); break;
    case 1: response.status_word = random(2) ? 0x9000 : 0x61FF; break;
    case 2: response.length = random(2) ? random(300) : ~random(300); break;
    case 3: std::generate_n(response.data, 256, [&] { return random(256); }); break;
    case 4:
    case 5: response.data[random(24)] = static_cast<uint8_t>(random(256)); break;
    case 6: return random(2) ? CARD_DISTURBED : static_cast<INT16>(-1 - static_cast<int>(random(12)));
  }
  return SUCCESS;
}

const Mishap& mishap_for(const CardReaderState& reader, const Command& command) {
  static constexpr Mishap NO_MISHAP = {};
  const auto found = std::ranges::find_if(reader.mishaps, [&](const Mishap& mishap) {
    return mishap.command == reader.commands ||
           (mishap.instruction != 0 && mishap.instruction == command.ins);
  });
  return found != reader.mishaps.end() ? *found : NO_MISHAP;
}

void pass_to_card(CardReaderState& reader, const Command& command, Response& response) {
  const uint32_t header = uint32_t{command.cla} << 24 | command.ins << 16 | command.p1 << 8 | command.p2;
  const CardReply reply = simulated_card_run(reader.cards[reader.inserted], reader.session,
                                             {header, {command.data, command.data + command.lc}, command.le});
  if (reply.violation) ++reader.violations;
  std::ranges::copy(reply.data, response.data);
  response.length = static_cast<uint32_t>(reply.data.size());
  response.status_word = reply.status_word;
}

INT16 exchange(CardReaderState& reader, WORD channel, const Command& command, Response& response) {
  if (std::max(command.lc, command.le) > TRANSFER_LIMIT - 4 && command.ins != 0xC0) return BAD_CALL;
  ++reader.commands;
  log_command(reader, command);
  if (reader.inserted == NO_CARD) return CARD_ABSENT;
  if (reader.session.channel != channel) return CARD_NOT_POWERED;

  const Mishap& mishap = mishap_for(reader, command);
  switch (mishap.kind) {
    case MishapKind::NONE:
      pass_to_card(reader, command, response);
      return reader.noise != 0 ? damage_answer(reader, response) : SUCCESS;
    case MishapKind::ANSWER:
      std::copy_n(mishap.data.begin(), std::min<size_t>(mishap.length, mishap.data.size()), response.data);
      response.length = mishap.length;
      response.status_word = mishap.status_word;
      return SUCCESS;
    case MishapKind::DRIVER_ERROR: return mishap.result;
    case MishapKind::RESET: break;
    case MishapKind::RESET_LATE: pass_to_card(reader, command, response); break;
    case MishapKind::PULL: reader.inserted = NO_CARD; break;
    case MishapKind::SWAP: reader.inserted = 1 - reader.inserted; break;
  }
  reader.session = {};
  return CARD_DISTURBED;
}

}  // namespace

extern "C" {

INT16 WINAPI G4_OpenChannel(const uint32_t* words) {
  return with_reader([&](CardReaderState& reader) -> INT16 {
    if (words[0] != 4 || words[1] != 0 || words[2] != 0 || words[4] != 9600 || words[5] != 255) {
      return BAD_CALL;
    }
    if (words[3] != reader.serial_port) return NO_READER;
    if (reader.failing_opens > 0) {
      --reader.failing_opens;
      return NO_READER;
    }
    const int channel = std::countr_one(reader.channels | 1);
    if (channel == CHANNEL_COUNT) return BAD_CALL;
    reader.channels |= 1u << channel;
    return static_cast<INT16>(channel);
  });
}

INT16 WINAPI G4_CloseChannel(WORD channel) {
  return with_channel(channel, [&](CardReaderState& reader) {
    reader.channels &= ~(1u << channel);
    return power_down(reader, channel);
  });
}

// The plug-in must find these two, and has no use for them.
INT16 WINAPI G4_LockChannel(WORD /*channel*/) {
  return with_reader([](CardReaderState&) { return BAD_CALL; });
}

INT16 WINAPI G4_UnlockChannel(WORD channel) { return G4_LockChannel(channel); }

INT16 WINAPI G4_OpenSession(WORD channel, uint32_t* words) {
  return with_channel(channel, [&](CardReaderState& reader) {
    if (words[0] != 2 || words[1] != TRANSFER_LIMIT) return BAD_CALL;
    ++reader.power_ups;
    if (reader.inserted == NO_CARD) return CARD_ABSENT;
    const Card& card = reader.cards[reader.inserted];
    reader.session = {.channel = channel};
    words[2] = card.atr_length;
    words[4] = card.historical_offset;
    std::memcpy(&words[5], card.atr.data(), std::min<size_t>(card.atr_length, card.atr.size()));
    if (reader.noise != 0 && random_below(reader, 8) == 0) {
      words[2 + random_below(reader, 5)] = random_below(reader, 80) - 16;
    }
    return SUCCESS;
  });
}

INT16 WINAPI G4_CloseSession(WORD channel) {
  return with_channel(channel, [&](CardReaderState& reader) { return power_down(reader, channel); });
}

INT16 WINAPI G4_ExchangeApdu(WORD channel, const void* command, void* response) {
  return with_channel(channel, [&](CardReaderState& reader) {
    return exchange(reader, channel, *static_cast<const Command*>(command),
                    *static_cast<Response*>(response));
  });
}

}  // extern "C"
