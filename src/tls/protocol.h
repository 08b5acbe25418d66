// The numbers of TLS 1.0 as the own engine speaks it.
#pragma once

#include "support/provider.h"

constexpr uint8_t TLS_MAJOR_VERSION = 3;
constexpr uint16_t TLS_VERSION = 0x0301;

// Both suites use GOST 28147-89 and its MAC. They differ in the form of the certificate and key exchange
// messages and in the key block; only the second knows proxies.
enum CipherSuite : uint16_t {
  SUITE_21 = 0x0021,
  SUITE_31 = 0x0031,
};

constexpr uint8_t COMPRESSION_NONE = 0;

enum ContentType : uint8_t {
  CONTENT_CHANGE_CIPHER_SPEC = 20,
  CONTENT_ALERT = 21,
  CONTENT_HANDSHAKE = 22,
  CONTENT_APPLICATION_DATA = 23,
};

constexpr uint8_t ALERT_WARNING = 1;
constexpr uint8_t ALERT_FATAL = 2;
constexpr uint8_t ALERT_CLOSE_NOTIFY = 0;

enum HandshakeType : uint8_t {
  HELLO_REQUEST = 0,
  CLIENT_HELLO = 1,
  SERVER_HELLO = 2,
  CERTIFICATE = 11,
  SERVER_KEY_EXCHANGE = 12,
  CERTIFICATE_REQUEST = 13,
  SERVER_HELLO_DONE = 14,
  CERTIFICATE_VERIFY = 15,
  CLIENT_KEY_EXCHANGE = 16,
  FINISHED = 20,
};

constexpr size_t RECORD_HEADER_SIZE = 5;
constexpr size_t SSL2_HEADER_SIZE = 2;
constexpr size_t HANDSHAKE_HEADER_SIZE = 4;
constexpr size_t MAX_RECORD_FRAGMENT = 0x4000;  // of plaintext in a record that is sent
constexpr size_t MAX_RECORD_INPUT = 0x4800;     // of body in one that is received
constexpr size_t MAX_MESSAGE_SIZE = MAX_RECORD_FRAGMENT - RECORD_HEADER_SIZE;  // for EncryptMessage

// The format allows 16 MiB, which any stranger could make a server hold for each connection.
constexpr size_t MAX_HANDSHAKE_MESSAGE = 0x40000;

using TlsRandom = std::array<uint8_t, TLS_RANDOM_SIZE>;
using FinishedValue = std::array<uint8_t, 12>;
using HandshakeDigest = std::array<uint8_t, GOST_HASH_SIZE>;
