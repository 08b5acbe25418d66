// The handlers behind the plug-in's table of operations.
//
// The table checks the info block and the context before a handler runs. A handler that takes the context by
// reference needs one, one that takes a pointer can do without, and one that takes none ignores it.
#pragma once

#include "reader/context.h"

// Setting up and taking down. INIT and DONE change what the whole process shares, so they must not run beside
// any other operation. Each INIT has one DONE, with its context or a copy, before that context is freed.
KcStatus gempc_op_init(ReaderContext* unused, void* info_block);  // checks its block itself, last
KcStatus gempc_op_done(ReaderContext* context, ReaderEmptyInfo& info);
KcStatus gempc_op_port_test(ReaderPortInfo& info);
KcStatus gempc_op_port_get(ReaderContext& context, ReaderPortInfo& info);
KcStatus scard_op_flags(ReaderFlagsInfo& info);

// The context. The retry procedure passes to a copy.
KcStatus scard_op_context_dup(ReaderContext& context, ReaderContextInfo& info);
KcStatus scard_op_context_free(ReaderContext* context, ReaderEmptyInfo& info);
KcStatus scard_op_retry_proc_set(ReaderContext& context, ReaderRetryInfo& info);
KcStatus scard_op_retry_proc_get(ReaderContext& context, ReaderRetryInfo& info);

// The card session.
KcStatus scard_op_login_info_type(ReaderLoginTypeInfo& info);
KcStatus scard_op_login_info_length(ReaderLoginLengthInfo& info);
KcStatus scard_op_login(ReaderContext& context, ReaderLoginInfo& info);
KcStatus scard_op_logout(ReaderContext* context, ReaderContextInfo& info);
KcStatus scard_op_same_media(ReaderContext& context, ReaderEmptyInfo& info);
// The card type's name, a colon, and the card's identifier in hexadecimal.
KcStatus scard_op_unique_get(ReaderContext& context, ReaderUniqueInfo& info);
KcStatus scard_op_passwd_change(ReaderContext& context, ReaderPasswdChangeInfo& info);
// Gives the card the default PIN, and leaves the context in the state it was in. A context that is logged in
// needs no unblocking code.
KcStatus scard_op_passwd_clear(ReaderContext& context, ReaderPasswdClearInfo& info);

// Files, one open at a time. A file keeps the length that the card's issuer gave it.
KcStatus scard_op_file_open(ReaderContext& context, ReaderFileOpenInfo& info);
KcStatus scard_op_file_close(ReaderContext* context, ReaderEmptyInfo& info);
KcStatus scard_op_file_length(ReaderContext& context, ReaderFileLengthInfo& info);
// A read that the file's end cuts short is KC_E_END_OF_FILE; one that starts at or behind it brings nothing.
KcStatus scard_op_file_read(ReaderContext& context, ReaderReadInfo& info);
// A write that the end cuts short is KC_E_INVALID_PARAMETER; one that starts behind it is KC_E_END_OF_FILE.
KcStatus scard_op_file_write(ReaderContext& context, ReaderWriteInfo& info);
KcStatus scard_op_file_trunc(ReaderContext& context, ReaderTruncInfo& info);
