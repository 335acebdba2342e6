// Whether this build runs under the address sanitizer, whose shadow memory
// and quarantine make the address space and the resident size of a process
// far larger than the program's own.
#pragma once

namespace kolm::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitized = true;
#elif defined(__has_feature)
inline constexpr bool kAddressSanitized = __has_feature(address_sanitizer);
#else
inline constexpr bool kAddressSanitized = false;
#endif

}  // namespace kolm::test
