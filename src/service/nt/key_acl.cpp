#include "service/nt/key_acl.h"

#include <windows.h>

#include <aclapi.h>

#include <array>

#include "support/kcsupport.h"
#include "support/owned.h"

namespace {

constexpr char USERS_SECTION[] = R"(\global\USERS)";

struct Grant {
  SID_IDENTIFIER_AUTHORITY authority;
  DWORD relative_id;
  DWORD access;
};

constexpr std::array<Grant, 3> GRANTS = {{
    {{SECURITY_NT_AUTHORITY}, SECURITY_LOCAL_SYSTEM_RID, KEY_ALL_ACCESS},
    {{SECURITY_CREATOR_SID_AUTHORITY}, SECURITY_CREATOR_OWNER_RID, KEY_ALL_ACCESS},
    {{SECURITY_WORLD_SID_AUTHORITY},
     SECURITY_WORLD_RID,
     READ_CONTROL | KEY_NOTIFY | KEY_ENUMERATE_SUB_KEYS | KEY_CREATE_SUB_KEY},
}};

LocalMemory<ACL> make_access_list() {
  std::array<SID, GRANTS.size()> trustees;  // the structure has room for one sub-authority
  std::array<EXPLICIT_ACCESS_A, GRANTS.size()> entries;
  for (size_t i = 0; i < GRANTS.size(); ++i) {
    trustees[i] = {SID_REVISION, 1, GRANTS[i].authority, {GRANTS[i].relative_id}};
    entries[i] = {.grfAccessPermissions = GRANTS[i].access,
                  .grfAccessMode = SET_ACCESS,
                  .grfInheritance = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                  .Trustee = {.TrusteeForm = TRUSTEE_IS_SID,
                              .TrusteeType = TRUSTEE_IS_USER,
                              .ptstrName = reinterpret_cast<char*>(&trustees[i])}};
  }
  ACL* list = nullptr;
  const DWORD status = SetEntriesInAclA(entries.size(), entries.data(), nullptr, &list);
  if (status != ERROR_SUCCESS) return fail(status);
  return LocalMemory<ACL>(list);
}

}  // namespace

bool svc_set_key_acl() {
  const LocalMemory<ACL> list = make_access_list();
  if (!list || extlib_kcsupport_load() != KC_OK) return false;
  const KcStatus status = support_registry_put_acl(USERS_SECTION, list.get());
  extlib_kcsupport_unload();
  return status == KC_OK;
}
