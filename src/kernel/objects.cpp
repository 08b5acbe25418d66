#include "kernel/objects.h"

#include "kernel/context.h"
#include "kernel/handle_table.h"

namespace {

void kernel_unlink_object(ProviderContext& context, const ObjectHeader& object) {
  (object.prev ? object.prev->next : context.objects) = object.next;
  if (object.next) object.next->prev = object.prev;
}

}  // namespace

void kernel_free_object(ObjectHeader* object) {
  if (object->object_class == ObjectClass::KEY) {
    const HeapRecord<KeyObject> key(static_cast<KeyObject*>(object));
  } else {
    const HeapRecord<HashObject> hash(static_cast<HashObject*>(object));
  }
}

OwnedKey kernel_new_key(ALG_ID algorithm, DWORD permissions, KeyPart part) {
  OwnedKey key(cspmem_new<KeyObject>().release());
  if (key) *key = {{ObjectClass::KEY}, algorithm, permissions, std::move(part)};
  return key;
}

OwnedHash kernel_new_hash(ALG_ID algorithm, size_t value_size, HashState state) {
  OwnedHash hash(cspmem_new<HashObject>().release());
  if (!hash) return nullptr;
  hash->object_class = ObjectClass::HASH;
  hash->algorithm = algorithm;
  hash->value_size = static_cast<DWORD>(value_size);
  hash->state = std::move(state);
  return hash;
}

uint32_t kernel_link_object(ProviderContext& context, OwnedObject object) {
  object->owner = &context;
  object->next = context.objects;
  if (object->next) object->next->prev = object.get();
  context.objects = object.release();
  ++context.account->handles;
  return kernel_handle_register(*context.objects);
}

void kernel_destroy_object(ProviderContext& context, ObjectHeader& object) {
  --context.account->handles;
  kernel_handle_unregister(object);
  kernel_unlink_object(context, object);
  kernel_free_object(&object);
}
