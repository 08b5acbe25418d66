// The simulated card reader and its cards, as memory that a test shares with every process that loads the
// simulated w32gcr40.dll. A test looks at it and changes it between calls, through CardReader.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

inline constexpr char CARD_READER_MEMORY[] = R"(Global\SimulatedCardReader)";

enum class CardModel { RIC, MPCOS_BYTES, MPCOS_WORDS };

struct CardFile {
  uint16_t id;  // 0: no file
  uint16_t size;
  bool hides_size;  // a RIC card need not tell it
  std::array<uint8_t, 4096> data;
};

using CardSecret = std::array<char, 8>;
constexpr int CARD_TRIES = 3;

// What a card keeps without power.
struct Card {
  CardModel model;
  std::array<uint8_t, 64> atr;
  uint32_t atr_length;  // as the driver reports these two, true or not
  uint32_t historical_offset;
  std::array<uint8_t, 8> serial_number;  // a RIC card has the first four bytes
  uint8_t application;                   // the high byte of its files' identifiers
  CardSecret pin;
  CardSecret unblocking_code;
  int pin_tries;
  int unblocking_tries;
  std::array<CardFile, 6> files;
  unsigned commands;  // that have reached it, the identifying ones apart
};

// What the card in the slot loses with its power.
struct CardSession {
  int channel;  // that powered the card up, or 0; to every other channel the card seems to have been reset
  bool in_application;
  bool verified;
  uint16_t selected;
  std::array<uint8_t, 32> pending;  // waits for GET RESPONSE
  uint32_t pending_length;
};

enum class MishapKind {
  NONE,
  RESET,         // before the command reaches the card
  RESET_LATE,    // the card carries the command out, but its answer is lost
  PULL,          // the card is taken out
  SWAP,          // the other card takes its place
  DRIVER_ERROR,  // the driver fails with `result`
  ANSWER,        // `status_word` and `data` come back in place of the card's answer
};

struct Mishap {
  MishapKind kind;
  unsigned command;     // strikes the command of this number, counted from 1
  uint8_t instruction;  // or every command with this INS
  int16_t result;
  uint16_t status_word;
  uint32_t length;  // as reported, even beyond `data`
  std::array<uint8_t, 256> data;
};

constexpr int NO_CARD = -1;

struct CardReaderState {
  std::atomic_flag busy;
  uint32_t serial_port;  // COM number
  int failing_opens;     // so many of the next attempts to open a channel fail
  uint32_t channels;     // bit n: channel n is open

  std::array<Card, 2> cards;
  int inserted;  // an index, or NO_CARD
  CardSession session;

  std::array<Mishap, 4> mishaps;
  uint32_t noise;  // unless 0, the seed of random damage to ATRs and answers

  unsigned power_ups;
  unsigned commands;
  // Calls that the driver, and commands that the card, had to refuse as malformed or out of turn.
  unsigned violations;
  // The commands in hexadecimal, one to a line, as far as they fit.
  std::array<char, 16384> log;
  uint32_t log_length;
};
