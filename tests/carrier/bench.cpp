#include "tests/carrier/bench.h"

#include <random>

#include "TesselAsn/memory.h"
#include "core/error_detail.h"
#include "core/sbox.h"
#include "paramset/registry.h"
#include "support/app_paths.h"
#include "support/outside_library.h"
#include "tests/support/core_setup.h"
#include "tests/support/reference.h"

namespace {

CarrierModule* module;
const SecureBuffer* generator_sbox;

thread_local KcStatus (*real_step)(ContainerRequest*);

KcStatus step_with_additions(ContainerRequest* request) {
  if (!ContainerBench::password.empty()) request->password = ContainerBench::password.c_str();
  request->progress = ContainerBench::progress;
  return real_step(request);
}

KcStatus on_media_call(MediaCall& call) {
  if (call.name == "wnd_context_login_a") {
    real_step = std::exchange(call.pointer<ContainerRequest>(0)->step, step_with_additions);
  }
  return ContainerBench::tap ? ContainerBench::tap(call) : call.forward();
}

void start_module() {
  register_app_path("kcsupport.dll");
  apppath_set_default("kcmedia.dll", built_file("media_tap.dll").c_str());
  decltype(&media_tap_install) install;
  ASSERT_TRUE(extlib_bind(LoadLibraryA(built_file("media_tap.dll").c_str()), "media_tap_install", install));
  install(LoadLibraryA(built_file("kcmedia.dll").c_str()), on_media_call);

  ASSERT_TRUE(cspmem_init() && error_detail_init() &&
              asn_install_hooks({cspmem_asn1_alloc, cspmem_asn1_realloc, cspmem_asn1_free}) &&
              param_registry_build());
  generator_sbox = sbox_create(SBOX_DEFAULT).release();
  ASSERT_TRUE(restart_carrier_module());
}

class ModuleEnvironment : public testing::Environment {
  void SetUp() override { start_module(); }
};
const testing::Environment* const environment = testing::AddGlobalTestEnvironment(new ModuleEnvironment);

OwnedGenerator new_generator() {
  std::random_device device;
  RandomFreshInput fresh;
  for (uint8_t& byte : fresh) byte = static_cast<uint8_t>(device());
  OwnedGenerator generator = random_create(nullptr, *generator_sbox);
  EXPECT_TRUE(despite_chance([&] { return random_seed(*generator, {.fresh = &fresh}); }));
  return generator;
}

// The last two arcs.
std::string short_oid(const ContainerState* state, bool (*get)(const ContainerState*, SizeQuery)) {
  char oid[64] = {};
  DWORD length = sizeof oid;
  EXPECT_TRUE(get(state, {reinterpret_cast<BYTE*>(oid), &length}));
  return oid + std::strlen("1.2.643.2.2.");
}

char letter_of(const MaskedSecret& key) {
  const ByteVector clear = revealed(key);
  const char letter = static_cast<char>(clear[0]);
  return masked_verify(key) && clear == test_key(letter) ? letter : '?';
}

std::string describe_key(const ContainerState* state, bool signature) {
  const OwnedSecret key = masked_create_holder(nullptr, GOST_KEY_SIZE);
  if (!(signature ? car_state_get_signature_key : car_state_get_exchange_key)(state, *key)) return "";
  std::string text =
      std::string(signature ? "signature " : "exchange ") + letter_of(*key) + " " +
      short_oid(state, signature ? car_state_get_signature_param_oid : car_state_get_exchange_param_oid);

  std::string certificate(0x10000, '\0');
  auto length = static_cast<DWORD>(certificate.size());
  if (car_state_get_certificate(state, {reinterpret_cast<BYTE*>(certificate.data()), &length}, signature)) {
    text += " '" + certificate.substr(0, length) + "'";
  }
  return text + ", ";
}

}  // namespace

bool restart_carrier_module() {
  car_module_destroy(module, false);
  module = car_module_create();
  return module != nullptr;
}

ByteVector test_key(char letter) {
  ByteVector key(GOST_KEY_SIZE);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(letter + 37 * i);
  return key;
}

void password_digest(HashValue& digest, const std::string& password, const std::string& hash_set) {
  PackedSbox packed;
  ExpandedSbox table;
  copy_bytes(packed, published_parameter_set(hash_set).bytes("sbox"));
  sbox_expand(packed, table);
  hctx_digest(digest, text_bytes(password), table);
}

std::string error_contents(DWORD error) {
  return (testing::Message() << "error " << std::hex << error).GetString();
}

OpenContainer::OpenContainer(DWORD flags, const char* name) : generator_(new_generator()) {
  RandomGenerator* generator = flags & CRYPT_DELETEKEYSET ? nullptr : generator_.get();
  attempt([&] { return (state_ = car_container_open(*module, name, flags, generator, nullptr)) != nullptr; });
}

bool OpenContainer::attempt(const std::function<bool()>& work) {
  const bool succeeded = despite_chance(work);
  error_ = succeeded ? 0 : GetLastError();
  return succeeded;
}

bool OpenContainer::store_key(bool signature, char letter, const ContainerKeySets& sets, DWORD flags) {
  const auto set_key = signature ? car_state_set_signature_key : car_state_set_exchange_key;
  return attempt([&] {
    const OwnedSecret key = masked_create(generator_.get(), test_key(letter));
    return key && set_key(state(), *key, flags, sets);
  });
}

bool OpenContainer::store_certificate(bool signature, const std::string& certificate) {
  return attempt([&] { return car_state_set_certificate(state(), text_bytes(certificate), signature); });
}

std::string OpenContainer::contents() const {
  if (!state_) return error_contents(error_);
  return describe_key(state(), SIGNATURE) + describe_key(state(), EXCHANGE) + "over " +
         short_oid(state(), car_state_get_hash_param_oid) + " " +
         short_oid(state(), car_state_get_cipher_param_oid);
}

ContainerBench::ContainerBench(const char* carrier) : media(carrier) {}

ContainerBench::~ContainerBench() {
  tap = nullptr;
  password.clear();
  progress = nullptr;
}

void ContainerBench::make_full_container() {
  OpenContainer box(CRYPT_NEWKEYSET);
  ASSERT_TRUE(box && box.store_key(SIGNATURE, 'A') && box.store_key(EXCHANGE, 'B') &&
              box.store_certificate(SIGNATURE, "a"))
      << std::hex << box.error();
}
