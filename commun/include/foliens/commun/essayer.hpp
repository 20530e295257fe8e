#pragma once

#include <expected>
#include <utility>

// Passes an error up, or yields the value of a std::expected:
//   auto fichier = ESSAYER(ouvrir(chemin));
// A GCC/Clang statement expression; the enclosing function must return a
// std::expected whose error type can be built from the inner one.
#define ESSAYER(expr)                                                                              \
    ({                                                                                             \
        auto&& essayer_resultat_ = (expr);                                                         \
        if (!essayer_resultat_)                                                                    \
            return std::unexpected(std::move(essayer_resultat_).error());                          \
        std::move(essayer_resultat_).value();                                                      \
    })
