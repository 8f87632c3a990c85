#include "core/upload/ZZDCurlLibrary.h"

#include <curl/curl.h>

#include <cstdarg>

namespace zozod {

// The ABI the build linked against, by the name its library file declares (FARVIEW_CURL_SONAME,
// from the build). Never destroyed: the upload worker may call in while the program exits.
base::LazyLibrary& curlLibrary() {
  static auto& library = *new base::LazyLibrary(FARVIEW_CURL_SONAME);
  return library;
}

}  // namespace zozod

using zozod::curlLibrary;

FARVIEW_LAZY_FORWARD(curlLibrary(), CURLcode, curl_global_init, (long flags), (flags))
FARVIEW_LAZY_FORWARD(curlLibrary(), void, curl_free, (void* pointer), (pointer))
FARVIEW_LAZY_FORWARD(curlLibrary(), CURL*, curl_easy_init, (), ())
FARVIEW_LAZY_FORWARD(curlLibrary(), void, curl_easy_cleanup, (CURL * easy), (easy))
FARVIEW_LAZY_FORWARD(curlLibrary(), const char*, curl_easy_strerror, (CURLcode code), (code))
FARVIEW_LAZY_FORWARD(curlLibrary(), curl_slist*, curl_slist_append,
                     (curl_slist * list, const char* text), (list, text))
FARVIEW_LAZY_FORWARD(curlLibrary(), void, curl_slist_free_all, (curl_slist * list), (list))
FARVIEW_LAZY_FORWARD(curlLibrary(), CURLM*, curl_multi_init, (), ())
FARVIEW_LAZY_FORWARD(curlLibrary(), CURLMcode, curl_multi_add_handle, (CURLM * multi, CURL* easy),
                     (multi, easy))
FARVIEW_LAZY_FORWARD(curlLibrary(), CURLMcode, curl_multi_remove_handle,
                     (CURLM * multi, CURL* easy), (multi, easy))
FARVIEW_LAZY_FORWARD(curlLibrary(), CURLMcode, curl_multi_perform, (CURLM * multi, int* running),
                     (multi, running))
FARVIEW_LAZY_FORWARD(curlLibrary(), CURLMsg*, curl_multi_info_read, (CURLM * multi, int* left),
                     (multi, left))
FARVIEW_LAZY_FORWARD(curlLibrary(), CURLMcode, curl_multi_poll,
                     (CURLM * multi, curl_waitfd extra[], unsigned int count, int timeout,
                      int* ready),
                     (multi, extra, count, timeout, ready))
FARVIEW_LAZY_FORWARD(curlLibrary(), CURLMcode, curl_multi_wakeup, (CURLM * multi), (multi))
FARVIEW_LAZY_FORWARD(curlLibrary(), CURLU*, curl_url, (), ())
FARVIEW_LAZY_FORWARD(curlLibrary(), void, curl_url_cleanup, (CURLU * url), (url))
FARVIEW_LAZY_FORWARD(curlLibrary(), CURLUcode, curl_url_set,
                     (CURLU * url, CURLUPart part, const char* text, unsigned int flags),
                     (url, part, text, flags))
FARVIEW_LAZY_FORWARD(curlLibrary(), CURLUcode, curl_url_get,
                     (CURLU * url, CURLUPart part, char** text, unsigned int flags),
                     (url, part, text, flags))

// A variadic call is passed on with its one value read as the type libcurl itself reads: by the
// option's number range for an option, a pointer for an information query. Their names are in
// parentheses, as curl.h may define them as type-checking macros.
// The last named parameter is an enum, as libcurl declares it; its underlying type is int here,
// which is passed as it is.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wvarargs"
FARVIEW_LAZY_FUNCTION(curlLibrary(), curl_easy_setopt)
FARVIEW_LAZY_FORWARDER CURLcode(curl_easy_setopt)(CURL* easy, CURLoption option, ...) {
  const auto forward = FARVIEW_LAZY_TARGET(curl_easy_setopt);
  va_list values;
  va_start(values, option);
  CURLcode code;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    code = forward(easy, option, va_arg(values, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    code = forward(easy, option, va_arg(values, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    code = forward(easy, option, va_arg(values, void (*)()));
  } else if (option < CURLOPTTYPE_BLOB) {
    code = forward(easy, option, va_arg(values, curl_off_t));
  } else {
    code = forward(easy, option, va_arg(values, curl_blob*));
  }
  va_end(values);
  return code;
}

FARVIEW_LAZY_FUNCTION(curlLibrary(), curl_easy_getinfo)
FARVIEW_LAZY_FORWARDER CURLcode(curl_easy_getinfo)(CURL* easy, CURLINFO info, ...) {
  va_list values;
  va_start(values, info);
  void* result = va_arg(values, void*);
  va_end(values);
  return FARVIEW_LAZY_TARGET(curl_easy_getinfo)(easy, info, result);
}
#pragma GCC diagnostic pop
