// SPDX-License-Identifier: Zlib
// Forced into every C++ file of the WebAssembly build (-include): the libc++
// that Debian's emscripten ships predates std::bit_cast, which the library
// uses for exact float constants. The compiler's builtin does the same job.
#pragma once
#include <version>
#if !defined(__cpp_lib_bit_cast)
#include <type_traits>
namespace std {
template <class To, class From>
  requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> && is_trivially_copyable_v<From>)
constexpr To bit_cast(const From &from) noexcept {
  return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
