#include "companions/kcsupport/user_branch.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <array>
#include <string_view>

#include "companions/common/caller.h"
#include "support/registry.h"
#include "support/text.h"

namespace {

constexpr REGSAM BRANCH_ACCESS = READ_CONTROL | KEY_CREATE_SUB_KEY;

// The rights name the user. Inherited ones would go to the creator, which for an elevated user is the
// Administrators group, and would lock the same user out when not elevated.
RegistryKey create_branch(HKEY users, const char* sid) {
  std::array<char, 2 * MAX_PATH> rights;
  void* descriptor = nullptr;
  if (!text_format(rights, "O:%sD:P(A;CI;KA;;;%s)(A;CI;KA;;;SY)", sid, sid) ||
      !ConvertStringSecurityDescriptorToSecurityDescriptorA(rights.data(), SDDL_REVISION_1, &descriptor,
                                                            nullptr)) {
    return nullptr;
  }
  const LocalMemory<void> owned(descriptor);
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
  return registry_create(users, sid, BRANCH_ACCESS, &attributes);
}

// A branch that an administrator has restored is theirs, and they can read any branch anyway.
bool owner_is_trusted(HKEY branch, std::string_view sid) {
  PSID owner = nullptr;
  void* descriptor = nullptr;
  const DWORD status = GetSecurityInfo(branch, SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                       nullptr, nullptr, &descriptor);
  if (status != ERROR_SUCCESS) return fail(status);
  const LocalMemory<void> owned(descriptor);

  char* text = nullptr;
  if (!owner || !ConvertSidToStringSidA(owner, &text)) return fail(ERROR_INVALID_OWNER);
  const LocalMemory<char> owner_text(text);
  if (text != sid && !IsWellKnownSid(owner, WinBuiltinAdministratorsSid)) return fail(ERROR_INVALID_OWNER);
  return true;
}

}  // namespace

RegistryKey user_branch_open(HKEY users, IfMissing missing) {
  const LocalMemory<char> sid = caller_sid_text();
  if (!sid) return nullptr;
  RegistryKey branch = missing == IfMissing::CREATE ? create_branch(users, sid.get())
                                                    : registry_open(users, sid.get(), BRANCH_ACCESS);
  return branch && owner_is_trusted(branch.get(), sid.get()) ? std::move(branch) : nullptr;
}
