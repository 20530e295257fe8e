#pragma once

// A secret text (an access or refresh token): it can be kept, copied, moved
// and compared, but it never becomes text by accident. There is no stream
// operator, no std::formatter, no JSON conversion and no conversion to a
// string: the one way out is `reveler()`, written at the point of use (the
// Authorization header, the revocation form, the credential store's record).
// A test compiles small misuses and expects each to be refused
// (commun/tests/secret_mauvais_usages.cpp).
//
// Making one from a string is implicit: wrapping a value hides it, so a token
// read from an answer or built by a test fixture becomes a Secret as it is.

#include <iosfwd>
#include <string>
#include <utility>

namespace foliens::commun {

class Secret {
public:
    Secret() = default;
    Secret(std::string valeur) : valeur_(std::move(valeur)) {}  // NOLINT: implicit by design, see above
    Secret(const char* valeur) : valeur_(valeur) {}             // NOLINT: the same for a literal

    /// The secret's text, for the one place that must send or store it.
    [[nodiscard]] const std::string& reveler() const noexcept { return valeur_; }
    [[nodiscard]] bool vide() const noexcept { return valeur_.empty(); }

    friend bool operator==(const Secret&, const Secret&) = default;

    /// Never written to a stream (a log line, an error text being built).
    friend std::ostream& operator<<(std::ostream&, const Secret&) = delete;

    /// What a test framework prints for it (gtest looks this name up).
    friend void PrintTo(const Secret&, std::ostream* sortie);

private:
    std::string valeur_;
};

}  // namespace foliens::commun
