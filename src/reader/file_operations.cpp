// The operations on the files of a card's application.
#include <algorithm>
#include <utility>

#include "reader/card_commands.h"
#include "reader/operations.h"
#include "reader/retry.h"

namespace {

constexpr unsigned RESELECT_ATTEMPTS = 3;

// The part of the transfer limit that a command's header takes.
constexpr DWORD APDU_HEADER_LENGTH = sizeof(ApduHeader);

bool open_for(const ReaderContext& context, DWORD access) {
  return context.state == SCARD_STATE_FILE && (context.open_flags & access) != 0;
}

template <class Attempt>
KcStatus retry_selection(ReaderContext& context, Attempt attempt) {
  return scard_retry(context, OnReset::RECONNECT, {KC_E_NOT_SUPPORTED, KC_E_NO_FILE, KC_E_NO_MEMORY},
                     attempt);
}

KcStatus try_open(ReaderContext& context, DWORD number, DWORD& length) {
  const CardTypeDescriptor& type = *context.card_type;
  const KcStatus status = scard_card_select_file(context, number, length);
  if (status != KC_OK || type.select_file || !type.file_length) return status;
  return type.file_length(context, type, context.prefix, number, length);
}

// Selects a file as if it were the open one, so that a reconnection selects it too.
KcStatus select_in_passing(ReaderContext& context, DWORD number, DWORD& length) {
  const ReaderState state = std::exchange(context.state, SCARD_STATE_FILE);
  const DWORD open_number = std::exchange(context.file_number, number);
  const KcStatus status =
      retry_selection(context, [&] { return scard_card_select_file(context, number, length); });
  if (context.state == SCARD_STATE_FILE) {  // else the card has refused the PIN, and the file is closed
    context.state = state;
    context.file_number = open_number;
  }
  return status;
}

// The length is known by now, so the user is not asked for a card that has gone.
KcStatus return_to_open_file(ReaderContext& context) {
  DWORD length = 0;
  KcStatus status = KC_E_NO_MEDIA;
  for (unsigned attempt = 0; attempt < RESELECT_ATTEMPTS && status == KC_E_NO_MEDIA; ++attempt) {
    status = scard_retry(context, OnReset::RECONNECT,
                         {KC_E_NOT_SUPPORTED, KC_E_NO_FILE, KC_E_NO_MEMORY, KC_E_NO_MEDIA},
                         [&] { return scard_card_select_file(context, context.file_number, length); });
  }
  return status;
}

KcStatus measure_by_selecting(ReaderContext& context, DWORD number, DWORD& length) {
  KcStatus status = select_in_passing(context, number, length);
  if (status == KC_E_NO_FILE) return status;  // the selection has not moved
  if (status == KC_OK && context.state == SCARD_STATE_FILE) status = return_to_open_file(context);
  if (status != KC_OK && context.state == SCARD_STATE_FILE) context.close_session(&context);
  return status == KC_OK && length == SCARD_LENGTH_UNKNOWN ? KC_E_NOT_SUPPORTED : status;
}

KcStatus measure(ReaderContext& context, DWORD number, DWORD& length) {
  const CardTypeDescriptor& type = *context.card_type;
  if (number == context.file_number) {
    length = context.file_length;
    return KC_OK;
  }
  if (type.file_length) {
    return scard_retry(context, OnReset::RECONNECT, {KC_E_NO_FILE, KC_E_NO_MEMORY},
                       [&] { return type.file_length(context, type, context.prefix, number, length); });
  }
  return type.select_file ? measure_by_selecting(context, number, length) : KC_E_NOT_SUPPORTED;
}

KcStatus read_at(ReaderContext& context, DWORD block, MutableBytes buffer) {
  const CardTypeDescriptor::Read read = context.card_type->read;
  return scard_retry_block_io(read ? read : scard_read_binary, context, block, buffer);
}

KcStatus write_at(ReaderContext& context, DWORD block, Bytes data) {
  const CardTypeDescriptor::Write write = context.card_type->write;
  return scard_retry_block_io(write ? write : scard_update_binary, context, block, data);
}

// A command starts at the start of a block. These two deal with a transfer that starts `skip` bytes into one.
using Block = Wiped<std::array<BYTE, UINT8_MAX>>;

KcStatus read_inside(ReaderContext& context, DWORD block, DWORD skip, MutableBytes buffer) {
  Block whole;
  const MutableBytes part = whole.bytes().first(skip + buffer.size());
  const KcStatus status = read_at(context, block, part);
  if (status == KC_OK) copy_bytes(buffer, part.subspan(skip));
  return status;
}

KcStatus write_inside(ReaderContext& context, DWORD block, DWORD skip, Bytes data) {
  Block whole;
  const MutableBytes part = whole.bytes().first(skip + data.size());
  if (const KcStatus status = read_at(context, block, part.first(skip))) return status;
  copy_bytes(part.subspan(skip), data);
  return write_at(context, block, part);
}

// Splits a transfer into a head, which ends at a block's end, and chunks of whole blocks.
template <class Span>
KcStatus transfer(ReaderContext& context, DWORD offset, Span rest,
                  KcStatus (*head)(ReaderContext&, DWORD block, DWORD skip, Span),
                  KcStatus (*chunk)(ReaderContext&, DWORD block, Span)) {
  const DWORD unit = LOBYTE(context.card_type->offset_unit);
  const DWORD blocks_per_chunk = (context.transfer_limit - APDU_HEADER_LENGTH) / unit;
  const auto take = [&](size_t most) {
    const Span piece = rest.first(std::min(most, rest.size()));
    rest = rest.subspan(piece.size());
    return piece;
  };

  DWORD block = offset / unit;
  if (const DWORD skip = offset % unit) {
    if (const KcStatus status = head(context, block++, skip, take(unit - skip))) return status;
  }
  for (; !rest.empty(); block += blocks_per_chunk) {
    if (const KcStatus status = chunk(context, block, take(blocks_per_chunk * unit))) return status;
  }
  return KC_OK;
}

}  // namespace

KcStatus scard_op_file_open(ReaderContext& context, ReaderFileOpenInfo& info) {
  if (IsBadReadPtr(info.flags, sizeof *info.flags) || info.flag_count < READER_OPEN_FLAG_COUNT ||
      info.number == 0 || context.state != SCARD_STATE_VERIFIED) {
    return KC_E_INVALID_PARAMETER;
  }
  DWORD length = 0;
  const KcStatus status = retry_selection(context, [&] { return try_open(context, info.number, length); });
  if (status != KC_OK) return status;
  context.file_number = info.number;
  context.file_length = length;
  context.open_flags = *info.flags;
  context.state = SCARD_STATE_FILE;
  return KC_OK;
}

KcStatus scard_op_file_close(ReaderContext* context, ReaderEmptyInfo& /*info*/) {
  if (context) scard_step_down(*context, SCARD_STATE_VERIFIED);
  return KC_OK;
}

KcStatus scard_op_file_length(ReaderContext& context, ReaderFileLengthInfo& info) {
  if (info.number == 0 || context.state < SCARD_STATE_VERIFIED) return KC_E_INVALID_PARAMETER;
  DWORD length = 0;
  const KcStatus status = measure(context, info.number, length);
  if (status == KC_OK) info.length = length;
  return status;
}

KcStatus scard_op_file_read(ReaderContext& context, ReaderReadInfo& info) {
  if (!open_for(context, READER_OPEN_READ) || IsBadWritePtr(info.data, info.count)) {
    return KC_E_INVALID_PARAMETER;
  }
  if (info.offset >= context.file_length) {
    info.count = 0;
    return KC_OK;
  }
  const DWORD count = std::min(info.count, context.file_length - info.offset);
  const KcStatus status =
      transfer(context, info.offset, MutableBytes(info.data, count), read_inside, read_at);
  if (status != KC_OK || count == info.count) return status;
  info.count = count;
  return KC_E_END_OF_FILE;
}

KcStatus scard_op_file_write(ReaderContext& context, ReaderWriteInfo& info) {
  if (!open_for(context, READER_OPEN_WRITE) || IsBadReadPtr(info.data, info.count)) {
    return KC_E_INVALID_PARAMETER;
  }
  if (info.offset > context.file_length) {
    info.count = 0;
    return KC_E_END_OF_FILE;
  }
  const DWORD count = std::min(info.count, context.file_length - info.offset);
  const KcStatus status = transfer(context, info.offset, Bytes(info.data, count), write_inside, write_at);
  if (status != KC_OK || count == info.count) return status;
  info.count = count;
  return KC_E_INVALID_PARAMETER;
}

KcStatus scard_op_file_trunc(ReaderContext& context, ReaderTruncInfo& /*info*/) {
  return open_for(context, READER_OPEN_WRITE) ? KC_OK : KC_E_INVALID_PARAMETER;
}
