#pragma once

// Push registration of the device with the cloud. A registration has two
// halves: the cloud's notifications push endpoint receives a digest of the
// device's push token, its public key and the relay's address, and answers a
// device identifier, a signature and the user's public key; the push relay (a
// path of the union server) then receives the token with that answer.
//
// Every operation blocks its thread (run them on the blocking pool) and
// builds its own short-lived client: User-Agent "Quorvane/0.1.16", 20 s per
// request, no redirect followed. The cloud half goes through the request
// guard; the relay half is sent directly. Nothing here keeps any state: the
// caller stores the `Inscription` and hands it back to remove it.
//
// The app password goes to libcurl's Basic authentication only, and only to
// an https cloud (or a loopback one in tests); the push token goes only to an
// https relay (or a loopback one). Neither ever appears in an error text.

#include <optional>
#include <string>
#include <string_view>

#include <foliens/commun/json_description.hpp>
#include <foliens/rulva/lib.hpp>

namespace foliens::rulva {

/// One registration, as the app keeps it in "inscription.json".
struct Inscription {
    std::string empreinte_jeton;   ///< `empreinte_sha512` of the registered token
    std::string relais;            ///< the relay's base address, no trailing "/"
    std::string deviceIdentifier;  ///< issued by the cloud
    std::string signature;         ///< the cloud's signature of the device identifier
    std::string publicKey;         ///< the cloud user's public key
    friend bool operator==(const Inscription&, const Inscription&) = default;
};

constexpr auto decrire_json(const Inscription*) {
    using namespace foliens::commun;
    return enregistrement("Inscription", membre("empreinte_jeton", &Inscription::empreinte_jeton, Absent::Erreur),
                          membre("relais", &Inscription::relais, Absent::Erreur),
                          membre("deviceIdentifier", &Inscription::deviceIdentifier, Absent::Erreur),
                          membre("signature", &Inscription::signature, Absent::Erreur),
                          membre("publicKey", &Inscription::publicKey, Absent::Erreur));
}

/// SHA-512 of the bytes, 128 lower-case hexadecimal digits.
[[nodiscard]] std::string empreinte_sha512(std::string_view octets);

/// "<serveur without trailing "/">/ocs/v2.php/apps/notifications/api/v2/push".
[[nodiscard]] std::string adresse_pousse_rulva(std::string_view serveur);

/// GET on the relay: true for any answer but 404 and 5xx; false when nothing answers.
[[nodiscard]] bool sonder_relais(std::string_view relais);

/// Registers with the cloud, then with the relay. `Injoignable`, the guard's
/// refusals, `Illisible` (the cloud refused or answered without its three
/// texts; the relay is then not contacted) or `Http` (the relay refused; the
/// cloud half stays registered).
[[nodiscard]] ResultatRulva<Inscription> inscrire_pousse(const Identifiants& identifiants, std::string_view jeton,
                                                         std::string_view cle_publique, std::string_view relais);

/// Removes a registration: the cloud half when credentials are given (through
/// the guard), then always the relay half. Every outcome is dropped.
void desinscrire_pousse(const std::optional<Identifiants>& identifiants, const Inscription& inscription);

/// The standard reason phrase of an HTTP status ("Bad Request"), or
/// "<unknown status code>".
[[nodiscard]] std::string_view raison_statut(long statut) noexcept;

}  // namespace foliens::rulva
