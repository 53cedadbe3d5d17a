#pragma once

#include <cstring>

#include "extended.h"

// An Extended value in the 10 bytes that hold it; in memory a long double
// takes 16, six of them padding. A search reads its cached columns over and
// over, and at 100,000 rows they come from main memory: packed, the same
// values, to the bit, cost 37.5 % less traffic. The x87 loads and stores
// these 10 bytes directly, at any address.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
struct PackedExtended {
  unsigned char bytes[10];
};

inline Extended Unpack(const PackedExtended &p) {
  Extended x;
  asm("fldt %1" : "=t"(x) : "m"(p));
  return x;
}

inline void Pack(PackedExtended &p, Extended x) { asm("fstpt %0" : "=m"(p) : "t"(x) : "st"); }
#else
struct PackedExtended {
  unsigned char bytes[sizeof(Extended)];
};

inline Extended Unpack(const PackedExtended &p) {
  Extended x;
  std::memcpy(&x, p.bytes, sizeof x);
  return x;
}

inline void Pack(PackedExtended &p, Extended x) { std::memcpy(p.bytes, &x, sizeof x); }
#endif

// Whether two stored values are the same 80 bits.
inline bool SameBits(const PackedExtended &a, const PackedExtended &b) {
  return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}
