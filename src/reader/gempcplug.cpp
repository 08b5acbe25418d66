// gempcplug.dll: the table of operations through which the carrier library uses cards in GemPC 4xx readers.
#include <algorithm>

#include "reader/operations.h"

namespace {

HINSTANCE module_instance;

KcStatus scard_op_instance(ReaderInstanceInfo& info) {
  info.instance = module_instance;
  return KC_OK;
}

bool is_context(ReaderContext* context) { return !IsBadWritePtr(context, sizeof *context); }

// What a handler takes says what is checked for it.
template <class Info>
KcStatus check_and_run(KcStatus (*handler)(Info&), ReaderContext* /*context*/, void* block) {
  Info* info = scard_info_accept<Info>(block);
  return info ? handler(*info) : KC_E_INVALID_PARAMETER;
}

template <class Info>
KcStatus check_and_run(KcStatus (*handler)(ReaderContext&, Info&), ReaderContext* context, void* block) {
  Info* info = scard_info_accept<Info>(block);
  return info && is_context(context) ? handler(*context, *info) : KC_E_INVALID_PARAMETER;
}

template <class Info>
KcStatus check_and_run(KcStatus (*handler)(ReaderContext*, Info&), ReaderContext* context, void* block) {
  Info* info = scard_info_accept<Info>(block);
  return info && (!context || is_context(context)) ? handler(context, *info) : KC_E_INVALID_PARAMETER;
}

template <auto Handler>
KcStatus checked(ReaderContext* context, void* block) {
  return check_and_run(Handler, context, block);
}

constexpr ReaderOpEntry OPERATIONS[] = {
    {READER_OP_INSTANCE, checked<scard_op_instance>},
    {READER_OP_CONTEXT_DUP, checked<scard_op_context_dup>},
    {READER_OP_CONTEXT_FREE, checked<scard_op_context_free>},
    {READER_OP_FLAGS, checked<scard_op_flags>},
    {READER_OP_LOGIN_INFO_TYPE, checked<scard_op_login_info_type>},
    {READER_OP_LOGIN_INFO_LENGTH, checked<scard_op_login_info_length>},
    {READER_OP_INIT, gempc_op_init},
    {READER_OP_DONE, checked<gempc_op_done>},
    {READER_OP_PORT_TEST, checked<gempc_op_port_test>},
    {READER_OP_RETRY_PROC_SET, checked<scard_op_retry_proc_set>},
    {READER_OP_RETRY_PROC_GET, checked<scard_op_retry_proc_get>},
    {READER_OP_SAME_MEDIA, checked<scard_op_same_media>},
    {READER_OP_PASSWD_CLEAR, checked<scard_op_passwd_clear>},
    {READER_OP_LOGIN, checked<scard_op_login>},
    {READER_OP_LOGOUT, checked<scard_op_logout>},
    {READER_OP_UNIQUE_GET, checked<scard_op_unique_get>},
    {READER_OP_FILE_OPEN, checked<scard_op_file_open>},
    {READER_OP_FILE_CLOSE, checked<scard_op_file_close>},
    {READER_OP_PORT_GET, checked<gempc_op_port_get>},
    {READER_OP_FILE_LENGTH, checked<scard_op_file_length>},
    {READER_OP_PASSWD_CHANGE, checked<scard_op_passwd_change>},
    {READER_OP_FILE_READ, checked<scard_op_file_read>},
    {READER_OP_FILE_WRITE, checked<scard_op_file_write>},
    {READER_OP_FILE_TRUNC, checked<scard_op_file_trunc>},
};
static_assert(std::ranges::is_sorted(OPERATIONS, {}, &ReaderOpEntry::id));

constexpr ReaderDescriptor DESCRIPTOR = {sizeof(ReaderDescriptor), std::size(OPERATIONS), OPERATIONS};

}  // namespace

const ReaderDescriptor* gempc4xx_reader_get_handle() { return &DESCRIPTOR; }

const ReaderDescriptor* reader_get_handle(DWORD index) { return index == 0 ? &DESCRIPTOR : nullptr; }

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void* /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    module_instance = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}
