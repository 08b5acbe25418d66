// Typed lists of records, over the library's stacks.
#pragma once

#include "TesselAsn/codec.h"

// Declares the list type ItemStack and its operations asn_STEM_stack_..., which behave as the library's
// sk_... do: num is -1 for a null list, and push returns 0 if the list could not take the item over.
// copy is asn_stack_copy with typed functions.
// i2d and d2i are the codec of SEQUENCE OF, or with V_ASN1_SET of SET OF. The order is always the list's,
// and decoding into a list appends to it.
#define ASN_DECLARE_STACK(Item, stem)                                                                 \
  DEFINE_STACK_OF(Item)                                                                               \
  using Item##Stack = STACK_OF(Item);                                                                 \
  [[maybe_unused]] static constexpr auto& asn_##stem##_stack_new = sk_##Item##_new;                   \
  [[maybe_unused]] static constexpr auto& asn_##stem##_stack_new_null = sk_##Item##_new_null;         \
  [[maybe_unused]] static constexpr auto& asn_##stem##_stack_free = sk_##Item##_free;                 \
  [[maybe_unused]] static constexpr auto& asn_##stem##_stack_num = sk_##Item##_num;                   \
  [[maybe_unused]] static constexpr auto& asn_##stem##_stack_value = sk_##Item##_value;               \
  [[maybe_unused]] static constexpr auto& asn_##stem##_stack_set = sk_##Item##_set;                   \
  [[maybe_unused]] static constexpr auto& asn_##stem##_stack_zero = sk_##Item##_zero;                 \
  [[maybe_unused]] static constexpr auto& asn_##stem##_stack_push = sk_##Item##_push;                 \
  [[maybe_unused]] static constexpr auto& asn_##stem##_stack_unshift = sk_##Item##_unshift;           \
  [[maybe_unused]] static constexpr auto& asn_##stem##_stack_find = sk_##Item##_find;                 \
  [[maybe_unused]] static constexpr auto& asn_##stem##_stack_delete = sk_##Item##_delete;             \
  [[maybe_unused]] static constexpr auto& asn_##stem##_stack_delete_ptr = sk_##Item##_delete_ptr;     \
  [[maybe_unused]] static constexpr auto& asn_##stem##_stack_insert = sk_##Item##_insert;             \
  [[maybe_unused]] static constexpr auto& asn_##stem##_stack_set_cmp_func = sk_##Item##_set_cmp_func; \
  [[maybe_unused]] static constexpr auto& asn_##stem##_stack_dup = sk_##Item##_dup;                   \
  [[maybe_unused]] static constexpr auto& asn_##stem##_stack_copy = sk_##Item##_deep_copy;            \
  [[maybe_unused]] static constexpr auto& asn_##stem##_stack_pop_free = sk_##Item##_pop_free;         \
  [[maybe_unused]] static constexpr auto& asn_##stem##_stack_shift = sk_##Item##_shift;               \
  [[maybe_unused]] static constexpr auto& asn_##stem##_stack_pop = sk_##Item##_pop;                   \
  [[maybe_unused]] static constexpr auto& asn_##stem##_stack_sort = sk_##Item##_sort;                 \
  int asn_##stem##_stack_i2d(const Item##Stack* list, uint8_t** cursor, int tag = V_ASN1_SEQUENCE);   \
  Item##Stack* asn_##stem##_stack_d2i(Item##Stack** list, const uint8_t** cursor, long available,     \
                                      int tag = V_ASN1_SEQUENCE);                                     \
  bool asn_stack_append(Item##Stack*& list, Asn<Item> item) /* makes the list if there is none */

// A list of names that owns them.
inline void asn_name_stack_free(STACK_OF(X509_NAME) * names) { sk_X509_NAME_pop_free(names, X509_NAME_free); }
using AsnNameStack = Owned<STACK_OF(X509_NAME), asn_name_stack_free>;
