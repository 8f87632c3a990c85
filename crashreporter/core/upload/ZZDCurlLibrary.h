// libcurl, opened when a report is first sent rather than with the program: it and the TLS,
// Kerberos, LDAP and SSH libraries it brings would cost every start, for a feature that runs only
// when there is something to send. The functions the SDK calls in it are forwarded
// (ZZDCurlLibrary.cpp).
#pragma once

#include "base/LazyLibrary.h"

namespace zozod {

base::LazyLibrary& curlLibrary();

}  // namespace zozod
