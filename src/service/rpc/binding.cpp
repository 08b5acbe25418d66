#include "service/rpc/binding.h"

#include <array>

#include "support/text.h"

void rpc_binding_free(RPC_BINDING_HANDLE binding) { RpcBindingFree(&binding); }

RpcBinding rpc_bind(const char* endpoint) {
  std::array<char, MAX_PATH> address;
  if (!text_format(address, "%s:[%s]", RPC_PROTOCOL, endpoint)) return nullptr;
  RPC_BINDING_HANDLE binding = nullptr;
  const RPC_STATUS status = RpcBindingFromStringBindingA(rpc_text(address.data()), &binding);
  if (status != RPC_S_OK) return fail(status);
  return RpcBinding(binding);
}
