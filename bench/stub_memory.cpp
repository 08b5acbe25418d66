// The stubs of the empty call name these two, but have nothing to allocate.
#include "bench/empty_call.h"

void* __RPC_USER MIDL_user_allocate(size_t /*size*/) { return nullptr; }
void __RPC_USER MIDL_user_free(void* /*block*/) {}
