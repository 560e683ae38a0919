#pragma once

// VORLANE_TEST_UNDER_ASAN is defined in builds with AddressSanitizer, whose quarantine makes
// resident-memory figures meaningless.
#if defined(__SANITIZE_ADDRESS__)
#define VORLANE_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORLANE_TEST_UNDER_ASAN 1
#endif
#endif
