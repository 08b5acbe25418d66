// What the carrier library sees of a reader plug-in: a table of operations, and the info block of each.
//
// An info block starts with its size in bytes. An operation refuses a block that is too small or not
// writable, and otherwise writes back the size of the layout that it uses. Members called `reserved` are the
// carrier library's business and are not read.
#pragma once

#include <windows.h>

#include <cstddef>
#include <span>

#include "support/kc_status.h"

// One connection to one reader port, used by one thread at a time.
struct ReaderContext;

enum ReaderOp : DWORD {
  READER_OP_INSTANCE = 0x0005,
  READER_OP_CONTEXT_DUP = 0x0006,
  READER_OP_CONTEXT_FREE = 0x0007,
  READER_OP_FLAGS = 0x000C,
  READER_OP_LOGIN_INFO_TYPE = 0x0102,
  READER_OP_LOGIN_INFO_LENGTH = 0x0103,
  READER_OP_INIT = 0x1000,
  READER_OP_DONE = 0x1001,
  READER_OP_PORT_TEST = 0x1104,
  READER_OP_RETRY_PROC_SET = 0x1106,
  READER_OP_RETRY_PROC_GET = 0x1107,
  READER_OP_SAME_MEDIA = 0x1108,
  READER_OP_PASSWD_CLEAR = 0x2001,
  READER_OP_LOGIN = 0x2002,
  READER_OP_LOGOUT = 0x2003,
  READER_OP_UNIQUE_GET = 0x3000,
  READER_OP_FILE_OPEN = 0x3003,
  READER_OP_FILE_CLOSE = 0x3004,
  READER_OP_PORT_GET = 0x3006,
  READER_OP_FILE_LENGTH = 0x3007,
  READER_OP_PASSWD_CHANGE = 0x3008,
  READER_OP_FILE_READ = 0x4000,
  READER_OP_FILE_WRITE = 0x4001,
  READER_OP_FILE_TRUNC = 0x4002,
};

struct ReaderOpEntry {
  ReaderOp id;
  KcStatus (*handler)(ReaderContext* context, void* info);
};

struct ReaderDescriptor {
  DWORD size;
  DWORD entry_count;
  const ReaderOpEntry* entries;  // by ascending id
};

// The plug-in's readers, counted from 0; null behind the last.
extern "C" const ReaderDescriptor* reader_get_handle(DWORD index);
extern "C" const ReaderDescriptor* gempc4xx_reader_get_handle();

template <class Info>
KcStatus reader_call(const ReaderDescriptor& reader, ReaderOp id, ReaderContext* context, Info&& info) {
  info.size = sizeof info;
  for (const ReaderOpEntry& entry : std::span(reader.entries, reader.entry_count)) {
    if (entry.id == id) return entry.handler(context, &info);
  }
  return KC_E_NOT_SUPPORTED;
}

// Hears of a failed card operation; answers 0 to have it tried again. This is the one place where a user can
// be asked to put the card back: the plug-in never waits by itself.
using ReaderRetryProc = DWORD (*)(void* argument, KcStatus status);

// Tells the retry procedure that its context is being freed.
constexpr KcStatus SCARD_RETRY_RELEASE = 0x30FF;
// The card was removed or reset. A caller sees this only if it happens again while the card is restored.
constexpr KcStatus SCARD_CARD_RESET = 0x3E01;

// The first serial port; the others follow it.
constexpr DWORD READER_PORT_COM1 = 16;

// Kinds of login information.
constexpr DWORD READER_LOGIN_DEFAULT = 0;  // none is given: the default PIN
constexpr DWORD READER_LOGIN_PIN = 1;
constexpr DWORD READER_LOGIN_UNBLOCKING_CODE = 2;

// The longest text of a PIN or an unblocking code. The default PIN makes up what a shorter text lacks.
constexpr DWORD READER_PIN_LENGTH = 8;

// The flags of an open file, and how many a caller must have room for.
constexpr DWORD READER_OPEN_READ = 0x1;
constexpr DWORD READER_OPEN_WRITE = 0x2;
constexpr DWORD READER_OPEN_FLAG_COUNT = 5;

// CONTEXT_FREE, DONE, SAME_MEDIA, FILE_CLOSE
struct ReaderEmptyInfo {
  DWORD size;
};

struct ReaderInstanceInfo {
  DWORD size;
  HINSTANCE instance;  // out: the module that holds the reader's strings and icon
};

// CONTEXT_DUP, LOGOUT
struct ReaderContextInfo {
  DWORD size;
  ReaderContext* context;  // out
};

struct ReaderFlagsInfo {
  DWORD size;
  DWORD group;
  DWORD bit_count;  // in: the room at `bits`; out: how many the group has
  BYTE* bits;       // or null; numbered from the most significant bit of the first byte
};

struct ReaderLoginTypeInfo {
  DWORD size;
  DWORD type;  // out
};

struct ReaderLoginLengthInfo {
  DWORD size;
  DWORD type;
  DWORD length;  // out
};

struct ReaderInitInfo {
  DWORD size;
  ReaderContext* context;  // out
  DWORD reserved[3];
  DWORD optional[3];  // a caller's block may end before these
};

// PORT_TEST, PORT_GET
struct ReaderPortInfo {
  DWORD size;
  DWORD port;
  DWORD reserved[2];
};

// RETRY_PROC_SET, RETRY_PROC_GET
struct ReaderRetryInfo {
  DWORD size;
  void* argument;
  ReaderRetryProc procedure;
};

struct ReaderPasswdClearInfo {
  DWORD size;
  DWORD port;
  DWORD reserved[3];
  const char* unblocking_code;
};

struct ReaderLoginInfo {
  DWORD size;
  DWORD type;
  DWORD port;
  DWORD reserved[3];
  const char* pin;  // read for READER_LOGIN_PIN only
  DWORD reserved_last;
};

struct ReaderUniqueInfo {
  DWORD size;
  DWORD length;  // in: the room at `text`, which has one more byte for a terminator; out: the text's length
  char* text;    // or null
};

struct ReaderFileOpenInfo {
  DWORD size;
  DWORD flag_count;
  const DWORD* flags;
  DWORD reserved[2];
  DWORD number;  // not 0
};

struct ReaderFileLengthInfo {
  DWORD size;
  DWORD reserved[2];
  DWORD number;
  DWORD length;  // out
};

struct ReaderPasswdChangeInfo {
  DWORD size;
  DWORD reserved;
  const char* new_pin;
};

template <class Byte>
struct ReaderTransferInfo {
  DWORD size;
  DWORD offset;
  DWORD count;  // lowered if the file ends first
  Byte* data;
};
using ReaderReadInfo = ReaderTransferInfo<BYTE>;
using ReaderWriteInfo = ReaderTransferInfo<const BYTE>;

struct ReaderTruncInfo {
  DWORD size;
  DWORD length;
};

#ifndef _WIN64
static_assert(sizeof(ReaderOpEntry) == 8 && sizeof(ReaderDescriptor) == 12);
static_assert(sizeof(ReaderEmptyInfo) == 4 && sizeof(ReaderTruncInfo) == 8);
static_assert(sizeof(ReaderInstanceInfo) == 8 && sizeof(ReaderContextInfo) == 8);
static_assert(sizeof(ReaderFlagsInfo) == 16 && offsetof(ReaderFlagsInfo, bits) == 12);
static_assert(sizeof(ReaderLoginTypeInfo) == 8 && sizeof(ReaderLoginLengthInfo) == 12);
static_assert(sizeof(ReaderInitInfo) == 32 && offsetof(ReaderInitInfo, optional) == 20);
static_assert(sizeof(ReaderPortInfo) == 16 && offsetof(ReaderPortInfo, port) == 4);
static_assert(sizeof(ReaderRetryInfo) == 12 && offsetof(ReaderRetryInfo, procedure) == 8);
static_assert(sizeof(ReaderPasswdClearInfo) == 24 && offsetof(ReaderPasswdClearInfo, unblocking_code) == 20);
static_assert(sizeof(ReaderLoginInfo) == 32 && offsetof(ReaderLoginInfo, pin) == 24);
static_assert(sizeof(ReaderUniqueInfo) == 12 && offsetof(ReaderUniqueInfo, text) == 8);
static_assert(sizeof(ReaderFileOpenInfo) == 24 && offsetof(ReaderFileOpenInfo, number) == 20);
static_assert(sizeof(ReaderFileLengthInfo) == 20 && offsetof(ReaderFileLengthInfo, number) == 12);
static_assert(sizeof(ReaderPasswdChangeInfo) == 12 && offsetof(ReaderPasswdChangeInfo, new_pin) == 8);
static_assert(sizeof(ReaderReadInfo) == 16 && offsetof(ReaderReadInfo, data) == 12);
#endif
