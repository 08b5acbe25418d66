#include "tls/package.h"

#include "tls/global_lock.h"
#include "tls/handle_table.h"
#include "tls/platform_provider.h"

namespace {

bool initialised;

}  // namespace

bool ssp_package_init() {
  if (!initialised) {
    initialised =
        cryptmem_init() && ssp_platform_init() && ssp_handle_table_init() && rwlock_init(ssp_global_lock);
  }
  return initialised;
}

void ssp_package_done() {
  if (!initialised) return;
  initialised = false;
  rwlock_delete(ssp_global_lock);
  ssp_handle_table_done();
  ssp_platform_done();
}
