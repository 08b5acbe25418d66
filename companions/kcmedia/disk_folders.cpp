#include "companions/kcmedia/disk_folders.h"

#include <aclapi.h>
#include <shlobj.h>

#include <algorithm>
#include <array>

#include "companions/common/caller.h"
#include "companions/kcmedia/settings.h"
#include "support/integrity_hash.h"
#include "support/text.h"

namespace {

constexpr wchar_t BELOW_PROFILE[] = LR"(\Norvane\Keys)";
constexpr size_t LEGIBLE_LENGTH = 24;
constexpr size_t DIGEST_DIGITS = 32;

constexpr std::string_view TRUSTED_OWNERS[] = {
    "S-1-5-18",      // the system
    "S-1-5-32-544",  // the administrators
    "S-1-1-0",       // everyone: what a volume answers that keeps no owners
};

using WidePath = std::array<wchar_t, MAX_PATH>;

bool is_plain(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The front of the name helps a person to find the folder, but its hash is what tells names apart. So none
// can climb out of the root, name a device, grow too long, or meet one that differs only in case.
std::wstring folder_name(std::string_view container) {
  std::wstring name;
  for (const char c : container.substr(0, LEGIBLE_LENGTH)) {
    name += is_plain(c) ? static_cast<wchar_t>(c) : L'_';
  }

  IntegrityHashContext hash;
  IntegrityDigest digest;
  IntegrityTag tag;
  integr_hash_init(hash);
  integr_hash_update(hash, text_bytes(container));
  integr_hash_final(hash, digest);
  integr_digest_to_text(digest, tag);
  return name + L'-' + std::wstring(tag.data(), tag.data() + DIGEST_DIGITS);
}

// Not the roaming profile: every opening rewrites key files, and a mix from two machines would not open.
bool profile_root(bool machine, std::wstring& root) {
  WidePath path;
  const Handle token = caller_token(TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE);
  if (!token) return false;
  const int which = (machine ? CSIDL_COMMON_APPDATA : CSIDL_LOCAL_APPDATA) | CSIDL_FLAG_DONT_VERIFY;
  if (SHGetFolderPathW(nullptr, which, machine ? nullptr : token.get(), SHGFP_TYPE_CURRENT, path.data()) !=
      S_OK) {
    return fail(ERROR_NOT_READY);
  }
  root = std::wstring(path.data()) + BELOW_PROFILE;
  return true;
}

bool moved_root(const std::string& location, bool machine, std::wstring& root) {
  WidePath path;
  const LocalMemory<char> user = caller_sid_text();
  if (!user ||
      !text_to_wide(path, (location + '\\' + (machine ? MEDIA_MACHINE_FOLDER : user.get())).c_str())) {
    return false;
  }
  root = path.data();
  return true;
}

bool create_folder(const std::wstring& path, SECURITY_ATTRIBUTES* security) {
  return CreateDirectoryW(path.c_str(), security) || last_error_is(ERROR_ALREADY_EXISTS);
}

bool create_protected_folder(const std::wstring& path, const std::string& security_text) {
  SECURITY_ATTRIBUTES security = {.nLength = sizeof security};
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(security_text.c_str(), SDDL_REVISION_1,
                                                            &security.lpSecurityDescriptor, nullptr)) {
    return false;
  }
  const LocalMemory<void> descriptor(security.lpSecurityDescriptor);
  return create_folder(path, &security);
}

bool has_trusted_owner(HANDLE folder) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR security = nullptr;
  const DWORD status = GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                       nullptr, nullptr, &security);
  const LocalMemory<void> descriptor(security);
  if (status != ERROR_SUCCESS) return fail(status);
  if (!owner) return true;

  char* text = nullptr;
  if (!ConvertSidToStringSidA(owner, &text)) return false;
  const LocalMemory<char> owner_text(text);
  const LocalMemory<char> user = caller_sid_text();
  if (user && std::string_view(user.get()) == text) return true;
  if (std::ranges::count(TRUSTED_OWNERS, text) == 0) return fail(ERROR_ACCESS_DENIED);
  return true;
}

}  // namespace

bool disk_folder_locate(const MediaTarget& target, ContainerFolder& folder) {
  const std::string location = media_setting_text(MEDIA_LOCATION_VALUE, "");
  const bool found = location.empty() ? profile_root(target.machine, folder.root)
                                      : moved_root(location, target.machine, folder.root);
  if (found) folder.path = folder.root + L'\\' + folder_name(target.name);
  return found;
}

bool disk_folder_create_root(const std::wstring& root) {
  if (create_folder(root, nullptr)) return true;
  const size_t separator = root.rfind(L'\\');
  return last_error_is(ERROR_PATH_NOT_FOUND) && separator != std::wstring::npos &&
         disk_folder_create_root(root.substr(0, separator)) && create_folder(root, nullptr);
}

// The list is protected: everyone may read what lies in the machine's profile. An administrator gives the
// folder to the group, so that services will use it; nobody else is allowed to.
bool disk_folder_create(const ContainerFolder& folder) {
  const LocalMemory<char> user = caller_sid_text();
  if (!user) return false;
  const std::string list = std::string("D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;") + user.get() + ')';
  return create_protected_folder(folder.path, "O:BA" + list) || create_protected_folder(folder.path, list);
}

// A link is judged by its own owner, and not by that of the folder that it leads to.
Handle disk_folder_hold(const ContainerFolder& folder) {
  Handle held = file_handle(CreateFileW(folder.path.c_str(), FILE_LIST_DIRECTORY | READ_CONTROL,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  return held && has_trusted_owner(held.get()) ? std::move(held) : nullptr;
}
