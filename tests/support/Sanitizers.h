// KV_ASAN is 1 in a program built with AddressSanitizer, whichever compiler
// built it (GCC and clang announce it differently), and then brings in the
// leak checker's interface.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define KV_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_ASAN 1
#endif
#endif
#ifndef KV_ASAN
#define KV_ASAN 0
#endif

#if KV_ASAN
#include <sanitizer/lsan_interface.h>
#endif
