// The operations on a context as such, and the answers that need no card.
#include <algorithm>
#include <climits>

#include "reader/operations.h"

namespace {

// What the reader and its carriers can do, in the carrier library's numbering.
struct FlagGroup {
  DWORD bit_count;
  BYTE bits[2];
};
constexpr FlagGroup FLAG_GROUPS[] = {{1, {0x80}}, {11, {0x72, 0x40}}};

}  // namespace

KcStatus scard_op_flags(ReaderFlagsInfo& info) {
  if (info.group >= std::size(FLAG_GROUPS)) return KC_E_INVALID_PARAMETER;
  const FlagGroup& group = FLAG_GROUPS[info.group];
  if (info.bits) {
    const size_t size = (std::min(info.bit_count, group.bit_count) + CHAR_BIT - 1) / CHAR_BIT;
    if (IsBadWritePtr(info.bits, size)) return KC_E_INVALID_PARAMETER;
    copy_bytes({info.bits, size}, {group.bits, size});
  }
  info.bit_count = group.bit_count;
  return KC_OK;
}

KcStatus scard_op_context_dup(ReaderContext& context, ReaderContextInfo& info) {
  if (const KcStatus status = scard_context_copy(context, info.context)) return status;
  context.retry_procedure = nullptr;
  context.retry_argument = nullptr;
  return KC_OK;
}

KcStatus scard_op_context_free(ReaderContext* context, ReaderEmptyInfo& /*info*/) {
  if (!context) return KC_OK;
  if (context->retry_procedure) context->retry_procedure(context->retry_argument, SCARD_RETRY_RELEASE);
  scard_context_destroy(context);
  return KC_OK;
}

KcStatus scard_op_retry_proc_set(ReaderContext& context, ReaderRetryInfo& info) {
  context.retry_argument = info.argument;
  context.retry_procedure = info.procedure;
  return KC_OK;
}

KcStatus scard_op_retry_proc_get(ReaderContext& context, ReaderRetryInfo& info) {
  info.argument = context.retry_argument;
  info.procedure = context.retry_procedure;
  return KC_OK;
}

KcStatus scard_op_login_info_type(ReaderLoginTypeInfo& info) {
  info.type = READER_LOGIN_PIN;
  return KC_OK;
}

KcStatus scard_op_login_info_length(ReaderLoginLengthInfo& info) {
  if (info.type != READER_LOGIN_PIN && info.type != READER_LOGIN_UNBLOCKING_CODE) {
    return KC_E_INVALID_PARAMETER;
  }
  info.length = READER_PIN_LENGTH;
  return KC_OK;
}
