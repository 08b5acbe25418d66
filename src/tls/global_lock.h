// The package's one global lock.
#pragma once

#include "support/rwlock.h"

// Guards the handle table, the list of credentials and the record of the callers' buffers. A credential's
// lock may be held while this one is taken, never the reverse.
inline RwLock ssp_global_lock;
