#include "TesselAsn/templates.h"

#include <openssl/err.h>

namespace {

constexpr int NO_TAG = -1;
constexpr long END_OF_CONTENTS_SIZE = 2;
constexpr uint8_t SEQUENCE_IDENTIFIER = V_ASN1_CONSTRUCTED | V_ASN1_SEQUENCE;

// An element of two bytes takes over a hundred when it is decoded, and users write their own key files. With
// no limit, a few of those would fill the key service's heap.
constexpr int MAX_TAIL_ELEMENTS = 256;

// One of the library's reason codes, or this.
using Reason = int;
constexpr Reason DECODED = 0;

// What is left of the contents of a constructed element. With an indefinite length, that is all the input.
struct Contents {
  const uint8_t* cursor;
  const uint8_t* end;
  bool indefinite;

  long available() const { return static_cast<long>(end - cursor); }
  bool at_end_mark() const { return available() >= END_OF_CONTENTS_SIZE && cursor[0] == 0 && cursor[1] == 0; }
  bool used_up() const { return cursor == end || (indefinite && at_end_mark()); }
};

Reason enter(Contents& contents, int tag) {
  AsnHeader header;
  const Bytes input(contents.cursor, contents.end);
  if (!asn_header_peek(input, header)) return ASN1_R_BAD_OBJECT_HEADER;
  if (header.tag != tag || header.tag_class != V_ASN1_UNIVERSAL || !header.constructed) {
    return ASN1_R_WRONG_TAG;
  }
  if (header.content_size > input.size() - header.size) return ASN1_R_SEQUENCE_LENGTH_MISMATCH;
  contents.cursor += header.size;
  contents.indefinite = header.indefinite;
  if (!header.indefinite) contents.end = contents.cursor + header.content_size;
  return DECODED;
}

Reason leave(Contents& contents) {
  if (!contents.indefinite) return contents.used_up() ? DECODED : ASN1_R_SEQUENCE_LENGTH_MISMATCH;
  if (!contents.at_end_mark()) return ASN1_R_MISSING_EOC;
  contents.cursor += END_OF_CONTENTS_SIZE;
  return DECODED;
}

// Nobody empties the queue, so each report takes the place of what is there.
void report(Reason reason, const uint8_t* input, const uint8_t* failed_at) {
  ERR_clear_error();
  ERR_raise_data(ERR_LIB_ASN1, reason, "address=%ju offset=%d", uintmax_t{reinterpret_cast<uintptr_t>(input)},
                 static_cast<int>(failed_at - input));
}

// Decodes a constructed element, whose contents are for `bool read(Contents&)`.
template <class Read>
bool decode_constructed(const uint8_t** cursor, long available, int tag, Read read) {
  Contents contents{*cursor, *cursor + std::max(available, 0L), false};
  Reason reason = enter(contents, tag);
  if (reason == DECODED) reason = read(contents) ? leave(contents) : ERR_R_NESTED_ASN1_ERROR;
  if (reason != DECODED) {
    report(reason, *cursor, contents.cursor);
    return false;
  }
  *cursor = contents.cursor;
  return true;
}

// `header` is the library's note of a header that it has looked at already.
bool read_into_list(OPENSSL_STACK*& list, Contents& contents, const ASN1_ITEM* item, ASN1_TLC* header) {
  ASN1_VALUE* value = nullptr;
  if (ASN1_item_ex_d2i(&value, &contents.cursor, contents.available(), item, NO_TAG, 0, false, header) <= 0) {
    return false;
  }
  if (asn_list_append(list, value)) return true;
  ASN1_item_free(value, item);
  return false;
}

void free_list(OPENSSL_STACK*& list, const ASN1_ITEM* item) {
  while (OPENSSL_sk_num(list) > 0) ASN1_item_free(static_cast<ASN1_VALUE*>(OPENSSL_sk_pop(list)), item);
  OPENSSL_sk_free(list);
  list = nullptr;
}

// The items one after the other, without a header. Negative if one has no encoding.
int encode_items(const OPENSSL_STACK* list, uint8_t** cursor, const ASN1_ITEM* item) {
  int total = 0;
  for (int i = 0; i < OPENSSL_sk_num(list); ++i) {
    const int size = asn_structure_i2d(OPENSSL_sk_value(list, i), cursor, item);
    if (size == 0 || size > INT_MAX - total) return -1;
    total += size;
  }
  return total;
}

OPENSSL_STACK*& as_list(ASN1_VALUE** field) { return *reinterpret_cast<OPENSSL_STACK**>(field); }

// An optional member is told by its first octet alone. The tail takes whatever comes.
bool member_present(const ASN1_TEMPLATE& member, const Contents& contents) {
  if (contents.used_up()) return false;
  const uint8_t identifier = *contents.cursor;
  if (member.flags & ASN1_TFLG_IMPTAG) {
    return (identifier & ~V_ASN1_CONSTRUCTED) == (V_ASN1_CONTEXT_SPECIFIC | member.tag);
  }
  return !(member.flags & ASN1_TFLG_SEQUENCE_OF) || identifier == SEQUENCE_IDENTIFIER;
}

bool read_member(ASN1_VALUE* record, const ASN1_TEMPLATE& member, Contents& contents) {
  ASN1_VALUE** field = reinterpret_cast<ASN1_VALUE**>(reinterpret_cast<uint8_t*>(record) + member.offset);
  const ASN1_ITEM* item = ASN1_ITEM_ptr(member.item);
  const bool absent = (member.flags & ASN1_TFLG_OPTIONAL) && !member_present(member, contents);

  if (member.flags & ASN1_TFLG_SEQUENCE_OF) {
    if (absent) free_list(as_list(field), item);
    return absent ||
           asn_list_d2i(&as_list(field), &contents.cursor, contents.available(), item, V_ASN1_SEQUENCE);
  }
  if (absent) {
    ASN1_item_ex_free(field, item);
    return true;
  }
  const int tag = member.flags & ASN1_TFLG_IMPTAG ? static_cast<int>(member.tag) : NO_TAG;
  const int tag_class = static_cast<int>(member.flags & ASN1_TFLG_TAG_CLASS);
  ASN1_TLC header{};
  return ASN1_item_ex_d2i(field, &contents.cursor, contents.available(), item, tag, tag_class, false,
                          &header) > 0;
}

void tail_free(ASN1_VALUE** tail, const ASN1_ITEM* /*item*/) { free_list(as_list(tail), ASN1_ANY_it()); }

// Takes elements up to the end of the contents or an end-of-contents mark, whichever the SEQUENCE has. A
// failure leaves the cursor at the element that failed.
int tail_d2i(ASN1_VALUE** tail, const uint8_t** cursor, long available, const ASN1_ITEM* item, int /*tag*/,
             int /*tag_class*/, char /*optional*/, ASN1_TLC* header) {
  tail_free(tail, item);
  Contents contents{*cursor, *cursor + available, true};
  while (!contents.used_up()) {
    // Any other form of tag 0 could be written back as an end-of-contents mark, and spoil the file.
    const bool reserved_tag = (*contents.cursor & ~V_ASN1_CONSTRUCTED) == V_ASN1_EOC;
    const bool full = OPENSSL_sk_num(as_list(tail)) >= MAX_TAIL_ELEMENTS;
    if (reserved_tag || full || !read_into_list(as_list(tail), contents, ASN1_ANY_it(), header)) return false;
    *cursor = contents.cursor;
  }
  return true;
}

int tail_i2d(const ASN1_VALUE** tail, uint8_t** cursor, const ASN1_ITEM* /*item*/, int /*tag*/,
             int /*tag_class*/) {
  return encode_items(reinterpret_cast<const OPENSSL_STACK*>(*tail), cursor, ASN1_ANY_it());
}

constexpr ASN1_EXTERN_FUNCS TAIL_CODEC{
    .asn1_ex_free = tail_free, .asn1_ex_d2i = tail_d2i, .asn1_ex_i2d = tail_i2d};

}  // namespace

IMPLEMENT_EXTERN_ASN1(AsnTail, V_ASN1_ANY, TAIL_CODEC)

int asn_structure_i2d(const void* record, uint8_t** cursor, const ASN1_ITEM* item) {
  return std::max(ASN1_item_i2d(static_cast<const ASN1_VALUE*>(record), cursor, item), 0);
}

ASN1_VALUE* asn_structure_d2i(ASN1_VALUE** record, const uint8_t** cursor, long available,
                              const ASN1_ITEM* item) {
  const bool callers = record && *record;
  ASN1_VALUE* target = callers ? *record : ASN1_item_new(item);
  if (!target) return nullptr;

  const std::span members(item->templates, static_cast<size_t>(item->tcount));
  const bool decoded = decode_constructed(cursor, available, V_ASN1_SEQUENCE, [&](Contents& contents) {
    return std::ranges::all_of(members,
                               [&](const ASN1_TEMPLATE& m) { return read_member(target, m, contents); });
  });
  if (!decoded) {
    if (!callers) ASN1_item_free(target, item);
    return nullptr;
  }
  if (record) *record = target;
  return target;
}

int asn_list_i2d(const OPENSSL_STACK* list, uint8_t** cursor, const ASN1_ITEM* item, int tag) {
  const int content_size = list ? encode_items(list, nullptr, item) : -1;
  const int size = ASN1_object_size(true, content_size, tag);
  if (size < 0) return 0;
  if (cursor) {
    ASN1_put_object(cursor, true, content_size, tag, V_ASN1_UNIVERSAL);
    encode_items(list, cursor, item);
  }
  return size;
}

OPENSSL_STACK* asn_list_d2i(OPENSSL_STACK** list, const uint8_t** cursor, long available,
                            const ASN1_ITEM* item, int tag) {
  const bool callers = list && *list;
  OPENSSL_STACK* target = callers ? *list : OPENSSL_sk_new_null();
  if (!target) return nullptr;

  const bool decoded = decode_constructed(cursor, available, tag, [&](Contents& contents) {
    ASN1_TLC header{};
    while (!contents.used_up()) {
      if (!read_into_list(target, contents, item, &header)) return false;
    }
    return true;
  });
  if (!decoded) {
    if (!callers) free_list(target, item);
    return nullptr;
  }
  if (list) *list = target;
  return target;
}

bool asn_list_append(OPENSSL_STACK*& list, void* value) {
  if (!list) list = OPENSSL_sk_new_null();
  return list && OPENSSL_sk_push(list, value) > 0;
}
