#pragma once
// Builds with a leak checker (AddressSanitizer's, or the checker alone) define
// WEX_LEAK_CHECKED and have its interface.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define WEX_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(WEX_LEAK_CHECKED)
#define WEX_LEAK_CHECKED 1
#endif
#ifdef WEX_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif
