#include "kernel/provider_parameters.h"

#include <algorithm>
#include <stdexcept>

#include "core/error_detail.h"
#include "kernel/arguments.h"
#include "kernel/key_pair.h"
#include "support/windows_1251.h"

namespace {

constexpr DWORD PROVIDER_VERSION = 0x101;

// Long names are in Windows-1251, whatever the machine's code page. Rows are made while the program is built,
// so a letter that the code page lacks stops the build.
constexpr char to_windows_1251(char16_t letter) {
  const std::optional<char> byte = windows_1251_byte(letter);
  if (!byte) throw std::invalid_argument("a long name has a letter that Windows-1251 lacks");
  return *byte;
}

consteval PROV_ENUMALGS_EX algorithm_row(ALG_ID algorithm, DWORD bits, std::string_view name,
                                         std::u16string_view long_name) {
  PROV_ENUMALGS_EX row{.aiAlgid = algorithm,
                       .dwDefaultLen = bits,
                       .dwMinLen = bits,
                       .dwMaxLen = bits,
                       .dwNameLen = static_cast<DWORD>(name.size() + 1),
                       .dwLongNameLen = static_cast<DWORD>(long_name.size() + 1)};
  std::ranges::copy(name, row.szName);
  std::ranges::transform(long_name, row.szLongName, to_windows_1251);
  return row;
}

// In the order of enumeration.
constexpr std::array ALGORITHM_TABLE = {
    algorithm_row(ALGID_GOST_CIPHER, 256, "GOST 28147-89", u"NorCSP ГОСТ 28147-89"),
    algorithm_row(ALGID_GOST_HASH, 256, "GOST R 34.11-94", u"NorCSP ГОСТ Р 34.11-94"),
    algorithm_row(ALGID_GOST_MAC, 32, "HMAC GOST 28147-89", u"NorCSP Имитовставка ГОСТ 28147-89"),
    algorithm_row(ALGID_GOST_SIGNATURE, 1024, "GOST R 34.10-94", u"NorCSP ГОСТ Р 34.10-94"),
    algorithm_row(ALGID_GOST_EXCHANGE, 1024, "Diffie-Hellman", u"NorCSP Диффи-Хелман Norvane ГОСТ"),
    algorithm_row(ALGID_EPHEMERAL_EXCHANGE, 1024, "Diffie-Hellman", u"NorCSP Диффи-Хелман Norvane ГОСТ"),
};

// Has `bool answer(size_t index)` give the item at the cursor, and moves on if it did. Behind the last item
// the cursor goes back to the first.
template <class Answer>
bool enumerate(size_t& cursor, size_t count, DWORD flags, Answer answer) {
  if (flags == CRYPT_FIRST) cursor = 0;
  if (cursor == count) {
    cursor = 0;
    return fail(ERROR_NO_MORE_ITEMS);
  }
  if (!answer(cursor)) return false;
  ++cursor;
  return true;
}

PROV_ENUMALGS_EX extended_form(const PROV_ENUMALGS_EX& row) { return row; }

PROV_ENUMALGS short_form(const PROV_ENUMALGS_EX& row) {
  PROV_ENUMALGS brief{.aiAlgid = row.aiAlgid, .dwBitLen = row.dwDefaultLen, .dwNameLen = row.dwNameLen};
  std::ranges::copy(row.szName, brief.szName);
  return brief;
}

template <class Form>
bool next_algorithm(size_t& cursor, Form (*form)(const PROV_ENUMALGS_EX&), SizeQuery value, DWORD flags) {
  return size_query_fill(value, sizeof(Form), [&](MutableBytes out) {
    return enumerate(cursor, ALGORITHM_TABLE.size(), flags, [&](size_t index) {
      copy_bytes(out, bytes_of(form(ALGORITHM_TABLE[index])));
      return true;
    });
  });
}

// Asked for its size, it says 0: a caller learns the size from ERROR_MORE_DATA.
bool next_param_set(size_t& cursor, SizeQuery value, DWORD flags) {
  if (!value.data) return size_query_bytes(value, {});
  return enumerate(cursor, PARAM_SETS_ENUMERATED, flags,
                   [&](size_t index) { return size_query_text(value, PARAM_SET_TABLE[index].oid); });
}

bool get_unique_name(const ProviderContext& context, SizeQuery value) {
  return size_query_fill(value, CONTAINER_NAME_SIZE, [&](MutableBytes out) {
    wipe(out);
    DWORD length = CONTAINER_NAME_SIZE;
    return car_state_get_unique_name(context.container.get(), {out.data(), &length});
  });
}

}  // namespace

bool provparam_get(ProviderContext& context, DWORD parameter, SizeQuery value, DWORD flags) {
  EnumerationCursors& cursors = context.cursors;
  const ContextSets& sets = context.default_sets;
  switch (parameter) {
    case PP_ENUMALGS: return next_algorithm(cursors.algorithms, short_form, value, flags);
    case PP_ENUMALGS_EX: return next_algorithm(cursors.algorithms_extended, extended_form, value, flags);
    case PP_ENUM_PARAM_SETS: return next_param_set(cursors.param_sets, value, flags);
    case PP_IMPTYPE: return size_query_word(value, CRYPT_IMPL_SOFTWARE);
    case PP_NAME: return size_query_text(value, PROVIDER_NAME);
    case PP_VERSION: return size_query_word(value, PROVIDER_VERSION);
    case PP_PROVTYPE: return size_query_word(value, PROVIDER_TYPE);
    case PP_KEYSPEC: return size_query_word(value, AT_KEYEXCHANGE | AT_SIGNATURE);
    case PP_KEYX_KEYSIZE_INC:
    case PP_SIG_KEYSIZE_INC: return size_query_word(value, FULL_KEY_BITS);
    case PP_CONTAINER: return size_query_bytes(value, bytes_of(context.name).first(CONTAINER_NAME_SIZE));
    case PP_UNIQUE_CONTAINER: return get_unique_name(context, value);
    case PP_KEYSET_SEC_DESCR: return size_query_bytes(value, {});
    case PP_DETAIL_CODE: return size_query_word(value, error_detail_get());
    case PP_HASH_PARAM_SET: return size_query_text(value, sets.hash->oid);
    case PP_CIPHER_PARAM_SET: return size_query_text(value, sets.cipher->oid);
    case PP_SIGN_PARAM_SET: return size_query_text(value, sets.signature->oid);
    case PP_EXCHANGE_PARAM_SET: return size_query_text(value, sets.exchange->oid);
    default: return fail(NTE_BAD_TYPE);
  }
}

bool provparam_set(ProviderContext& context, DWORD parameter, const BYTE* data) {
  ContextSets& sets = context.default_sets;
  switch (parameter) {
    case PP_KEYSET_SEC_DESCR: return true;
    case PP_HASH_PARAM_SET: return replace_set(sets.hash, argument_set(data, PARAM_KIND_HASH));
    case PP_CIPHER_PARAM_SET: return replace_set(sets.cipher, argument_set(data, PARAM_KIND_CIPHER));
    case PP_SIGN_PARAM_SET: return replace_set(sets.signature, argument_set(data, PARAM_KIND_SIGNATURE));
    case PP_EXCHANGE_PARAM_SET: return replace_set(sets.exchange, argument_set(data, PARAM_KIND_EXCHANGE));
    default: return fail(NTE_BAD_TYPE);
  }
}
