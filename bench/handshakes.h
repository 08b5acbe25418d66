// TLS handshakes as rows. A handshake is the work of both its ends, on one thread, through whichever provider
// the program has set up.
#pragma once

#include "bench/frame.h"
#include "tests/support/tls_cast.h"

// Tells more about one run of a piece of work.
using WorkReport = void (*)(const std::function<void()>& work);

// Full handshakes, with and without a signing client, and resumed ones; each row is followed by the report of
// one handshake more, if there is a report.
void handshake_rows(SspiCredential& server_credential, WorkReport report = nullptr);

// Throws unless the two ends connect.
void bench_connect(SspiEnd& client, SspiEnd& server);
