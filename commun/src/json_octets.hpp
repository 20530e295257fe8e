#pragma once

// The bytes a JSON string cannot hold as they are, looked for eight at a
// time: shared by the reader (where a string's plain run ends) and the
// writer (where an escape is due).

#include <cstdint>

namespace foliens::commun::detail {

inline constexpr std::uint64_t bits_hauts = 0x8080808080808080ULL;

// The bytes of `mot` that are a quotation mark, a backslash or below U+0020,
// as the high bit of each: none when the word holds none, and the lowest bit
// set is exactly the first such byte (a byte above it may be marked wrongly,
// by the borrow of a subtraction; a byte of 0x80 or more never borrows).
inline std::uint64_t octets_a_part(std::uint64_t mot) noexcept {
    constexpr std::uint64_t uns = 0x0101010101010101ULL;
    const std::uint64_t guillemets = mot ^ (uns * '"'), barres = mot ^ (uns * '\\');
    return (((guillemets - uns) & ~guillemets) | ((barres - uns) & ~barres) | ((mot - uns * 0x20) & ~mot)) &
           bits_hauts;
}

}  // namespace foliens::commun::detail
