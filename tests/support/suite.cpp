#include "tests/support/suite.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "companions/nvinstall/package.h"
#include "examples/common/crypto.h"
#include "service/frame/services.h"
#include "tests/support/process.h"
#include "tests/support/reference.h"

namespace {

ServiceHandle open_service(const char* name) {
  ServiceHandle service = scm_open_service(name, SERVICE_ALL_ACCESS);
  if (!service) throw std::runtime_error(std::string("no service ") + name);
  return service;
}

SERVICE_STATUS_PROCESS settled_status(const char* name) {
  SERVICE_STATUS status;
  scm_settled_status(name, 60'000, status);
  return service_status(name);
}

Handle process_of(const char* name) {
  return Handle(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, service_status(name).dwProcessId));
}

Blob hash_parameter(HCRYPTHASH hash, DWORD parameter) {
  return blob_fetch("CryptGetHashParam", [&](BYTE* data, DWORD* length) {
    return CryptGetHashParam(hash, parameter, data, length, 0);
  });
}

// The hash value, changed by the digest of the description over the hash's own set.
Blob signed_value(HCRYPTPROV provider, HCRYPTHASH hash, const wchar_t* description) {
  Blob value = hash_parameter(hash, HP_HASHVAL);
  if (!description || !*description) return value;
  CryptHash of_description;
  check(CryptCreateHash(provider, ALGID_GOST_HASH, 0, 0, of_description.put()), "CryptCreateHash");
  check(CryptSetHashParam(of_description, HP_OWN_PARAM_SET, hash_parameter(hash, HP_OWN_PARAM_SET).data(), 0),
        "CryptSetHashParam");
  check(CryptHashData(of_description, reinterpret_cast<const BYTE*>(description),
                      static_cast<DWORD>(wcslen(description) * sizeof(wchar_t)), 0),
        "CryptHashData");
  const Blob digest = hash_parameter(of_description, HP_HASHVAL);
  for (size_t i = 0; i < value.size(); ++i) value[i] ^= digest[i];
  return value;
}

}  // namespace

void expect_sound_signature(HCRYPTPROV provider, DWORD key_spec, HCRYPTHASH hash, const wchar_t* description,
                            Bytes signature) {
  CryptKey pair;
  check(CryptGetUserKey(provider, key_spec, pair.put()), "CryptGetUserKey");
  const Blob set = blob_fetch("CryptGetKeyParam", [&](BYTE* data, DWORD* length) {
    return CryptGetKeyParam(pair, KP_KEY_PARAM_SET, data, length, 0);
  });
  const ReferenceDomain domain = reference_domain(reinterpret_cast<const char*>(set.data()));
  const Blob public_blob = key_to_blob(pair, PUBLICKEYBLOB);
  EXPECT_TRUE(reference_gost94_valid(domain, Bytes(public_blob).last(domain.p.size()),
                                     signed_value(provider, hash, description), signature))
      << "a signature that only we accept: " << to_hex(signature);
}

void install_suite(const std::vector<std::string>& options) {
  std::vector<std::string> command = {built_file("nvinstall.exe")};
  command.insert(command.end(), options.begin(), options.end());
  const ProgramResult result = run_program(command);
  if (result.exit_code != 0) throw std::runtime_error("nvinstall failed:\n" + result.output);
}

void copy_suite(const std::string& folder) {
  for (const char* file : PACKAGE_FILES) copy_built_file(file, folder);
}

ByteVector use_container(const char* name, DWORD flags) {
  const CryptProvider provider = context_acquire(name, flags);
  if (flags & CRYPT_NEWKEYSET) key_generate(provider, AT_SIGNATURE);
  CryptKey key;
  check(CryptGetUserKey(provider, AT_SIGNATURE, key.put()), "CryptGetUserKey");

  const CryptHash hash = hash_of(provider, pattern(100));
  const Blob signature = blob_fetch("CryptSignHash", [&](BYTE* data, DWORD* length) {
    return CryptSignHashA(hash, AT_SIGNATURE, nullptr, 0, data, length);
  });
  expect_sound_signature(provider, AT_SIGNATURE, hash, nullptr, signature);
  check(CryptVerifySignatureA(hash_of(provider, pattern(100)), signature.data(), size_of(signature), key,
                              nullptr, 0),
        "CryptVerifySignature");
  return key_to_blob(key, PUBLICKEYBLOB);
}

std::string run_services_value(const Win9xNames& host) {
  char text[1024];
  return svc9x_runservices_get(host.program, text) ? text : "";
}

DWORD win9x_process_id(const Win9xNames& host) {
  DWORD id = 0;
  GetWindowThreadProcessId(FindWindowA((std::string(host.program) + "WindowClass").c_str(), nullptr), &id);
  return id;
}

bool service_exists(const char* name) { return scm_open_service(name, SERVICE_QUERY_STATUS) != nullptr; }

SERVICE_STATUS_PROCESS service_status(const char* name) {
  SERVICE_STATUS_PROCESS status = {};
  DWORD size = 0;
  QueryServiceStatusEx(open_service(name).get(), SC_STATUS_PROCESS_INFO, mutable_bytes_of(status).data(),
                       sizeof status, &size);
  return status;
}

SERVICE_STATUS_PROCESS start_service(const char* name) {
  StartServiceA(open_service(name).get(), 0, nullptr);
  return settled_status(name);
}

SERVICE_STATUS_PROCESS stop_service(const char* name) {
  const Handle process = process_of(name);
  SERVICE_STATUS status;
  if (ControlService(open_service(name).get(), SERVICE_CONTROL_STOP, &status)) {
    WaitForSingleObject(process.get(), 60'000);
  }
  return settled_status(name);
}

void kill_service(const char* name) {
  const Handle process = process_of(name);
  if (!TerminateProcess(process.get(), ERROR_PROCESS_ABORTED)) {
    throw std::runtime_error(std::string("cannot end ") + name);
  }
  WaitForSingleObject(process.get(), INFINITE);
}
