// How densely the long sweeps of the application tests (seeded random
// programs, and faults at each position of an association) run in a build.
//
// Under the address sanitizer every process a test starts (the peer, a C
// client, a Python interpreter) costs several times its normal CPU time,
// and these sweeps start thousands: there they take every
// `kSanitizedStride`-th position and fewer programs a peer, so that each
// kind of fault still meets the instrumented driver within the sanitizer
// stage's time. The normal build runs them whole.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t kSanitizedStride = 3;
#else
inline constexpr std::size_t kSanitizedStride = 1;
#endif

// Whether the k-th position (from 0) of a sweep runs in this build.
inline bool inSweep(std::size_t k) { return k % kSanitizedStride == 0; }
