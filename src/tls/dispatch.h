// The dispatcher, whose tables are all that callers see of the package.
//
// A credential's certificate decides its route: a GOST key goes to the own engine, any other to the
// platform's provider, and a credential without certificate to both. A context begins with its credential's
// route.
#pragma once

#include "tls/function_table.h"

template <class Char>
const SspTable<Char>& ssp_dispatch_table();
