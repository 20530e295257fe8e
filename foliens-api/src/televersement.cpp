/*
 * Sends a local file to the server in chunks, resuming where an earlier attempt stopped. The
 * caller's `Fichier` carries the progress: `televerser_app` fills in its size, key, upload id and
 * offset as they become known, and hands it to the hook after these changes. A new upload is
 * hashed and created first, while a known one asks the server for its offset. Both then share one
 * loop, in which the server's answer to each chunk decides where the next one starts.
 */
#include "foliens/api/televersement.hpp"

#include "outils.hpp"

#include <foliens/commun/essayer.hpp>
#include <foliens/commun/fichiers.hpp>
#include <foliens/commun/hachage.hpp>
#include <foliens/commun/hex.hpp>
#include <foliens/commun/ids.hpp>
#include <foliens/commun/json.hpp>
#include <foliens/commun/texte.hpp>

#include <cerrno>
#include <memory>
#include <utility>

namespace foliens::api {

using nlohmann::json;

namespace {

// A null `termine` reads as not finished.
std::expected<bool, std::string> booleen_ou_nul(json valeur) {
    if (valeur.is_null()) return false;
    if (!valeur.is_boolean())
        return std::unexpected("invalid type: " + commun::json_detail::decrire(valeur) + ", expected a boolean");
    return valeur.get<bool>();
}

}  // namespace

constexpr auto decrire_json(const DescriptionFichier*) {
    using namespace commun;
    return enregistrement("DescriptionFichier", membre("nom", &DescriptionFichier::nom, Absent::Erreur),
                          membre("sha256", &DescriptionFichier::sha256, Absent::Erreur),
                          membre("taille", &DescriptionFichier::taille, Absent::Erreur),
                          membre("type_mime", &DescriptionFichier::type_mime, Absent::Erreur));
}

constexpr auto decrire_json(const Televersement*) {
    using namespace commun;
    return enregistrement("Televersement", membre("id", &Televersement::id, Absent::Erreur),
                          membre("taille", &Televersement::taille, Absent::Erreur),
                          membre("offset", &Televersement::offset, Absent::Erreur),
                          membre("taille_morceau", &Televersement::taille_morceau, Absent::Erreur),
                          membre_converti("termine", &Televersement::termine, &booleen_ou_nul));
}

// The key travels with the request, and `televerser_app` keeps it in the `Fichier`, so a repeated
// attempt sends the same one.
Resultat<Televersement> creer_televersement(const ClientApi& client, const DescriptionFichier& d,
                                            const std::optional<std::string>& cle) {
    // 1. Keys sorted by name: nom, sha256, taille, type_mime.
    json corps = commun::vers_valeur(d);
    // 2.
    json reponse = ESSAYER(envoyer_app(client, DemandeApp{"POST", "televersements", corps, cle, std::nullopt}));
    // 3.
    return outils::lire_reponse<Televersement>(reponse);
}

// Reads the header as an unsigned decimal with at most one leading plus sign. A missing, empty,
// malformed or overflowing value gives the same error, so callers have a single failure to handle:
// "+5" reads as 5, while "+" and "++5" are refused.
Resultat<std::uint64_t> lire_upload_offset(const commun::EnTetes& entetes) {
    auto absent = [] { return std::unexpected(ErreurApi::reponse("Upload-Offset absent")); };
    auto valeur = entetes.premier("Upload-Offset");
    if (!valeur || valeur->empty()) return absent();
    std::string_view texte = *valeur;
    for (unsigned char c : texte)
        if (c < 0x21 || c > 0x7E) return absent();
    if (texte.starts_with("+")) texte.remove_prefix(1);
    if (texte.empty()) return absent();
    std::uint64_t n = 0;
    for (char c : texte) {
        if (c < '0' || c > '9') return absent();
        std::uint64_t chiffre = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying. With n at 1844674407370955161, a digit 5 passes
        // and gives exactly UINT64_MAX, while a digit 6 lowers the limit to 1844674407370955160
        // and is refused.
        if (n > (UINT64_MAX - chiffre) / 10) return absent();
        n = n * 10 + chiffre;
    }
    return n;
}

namespace {

std::string chemin_televersement(const std::string& id) { return "televersements/" + id; }

}  // namespace

Resultat<std::uint64_t> etat_televersement(const ClientApi& client, const std::string& id) {
    auto reponse = ESSAYER(echanger_authentifie(client, DemandeBrute{Famille::App, "HEAD", chemin_televersement(id), {}, std::nullopt}));
    // An answer to HEAD has no body to take an error code or message from, so the code is empty
    // and the message fixed.
    if (reponse.statut < 200 || reponse.statut > 299)
        return std::unexpected(ErreurApi::serveur(reponse.statut, "", "téléversement introuvable"));
    return lire_upload_offset(reponse.en_tetes);
}

// Answers the offset to continue from, which need not be the end of this chunk. The caller must
// adopt it as it stands, even when it lies behind `offset`.
Resultat<std::uint64_t> envoyer_morceau(const ClientApi& client, const std::string& id, std::uint64_t offset,
                                        std::string octets) {
    // The chunk is moved, not copied, into the request: the upload holds about one chunk at a time.
    const std::uint64_t taille = octets.size();
    DemandeBrute d{Famille::App, "PATCH", chemin_televersement(id),
                   {{"Upload-Offset", std::to_string(offset)}, {"Content-Type", "application/offset+octet-stream"}},
                   std::move(octets)};
    auto reponse = ESSAYER(echanger_authentifie(client, d));
    if (reponse.statut >= 200 && reponse.statut <= 299) {
        // A success without a readable Upload-Offset counts as the whole chunk taken. The size was
        // saved before `octets` was moved, since the moved string can no longer tell it.
        if (auto lu = lire_upload_offset(reponse.en_tetes)) return *lu;
        return offset + taille;
    }
    // A body that is not JSON becomes null, and every lookup below then finds nothing, so the
    // fallback texts apply.
    json corps = outils::lire_json(commun::decoder_utf8_avec_pertes(reponse.corps)).value_or(json(nullptr));
    auto pointe = [&](const char* pointeur) -> const json* {
        try {
            const json& v = corps.at(json::json_pointer(pointeur));
            return &v;
        } catch (const json::exception&) {
            return nullptr;
        }
    };
    // A conflict that names the server's offset is not a failure: that offset is returned as a
    // normal result and the upload goes on from there. Without an unsigned offset, the 409 is
    // reported like any other refusal.
    if (reponse.statut == 409)
        if (const json* o = pointe("/error/offset"); o && o->is_number_unsigned()) return o->get<std::uint64_t>();
    const json* code = pointe("/error/code");
    const json* message = pointe("/error/message");
    return std::unexpected(ErreurApi::serveur(reponse.statut, code && code->is_string() ? code->get<std::string>() : "",
                                              message && message->is_string() ? message->get<std::string>()
                                                                               : "téléversement refusé"));
}

namespace {

using commun::FichierOrdinaire;

// The local file of an upload, opened once: its digest and every chunk are
// read from that one open file, so a file renamed over it, or a FIFO or a
// folder put in its place meanwhile, changes nothing of what goes.
std::expected<FichierOrdinaire, std::string> ouvrir_local(const std::filesystem::path& chemin) {
    auto fichier = FichierOrdinaire::ouvrir(chemin, FichierOrdinaire::Liens::Suivre);
    if (!fichier) return std::unexpected(commun::texte_cause(fichier.error()));
    return std::move(*fichier);
}

// Hashes from position 0 to the end of the file. When `taille` is given, the byte count must match
// it exactly, so a file that shrank or grew is an error rather than a digest of other content.
std::expected<std::string, std::string> empreinte_de(const FichierOrdinaire& fichier, const std::filesystem::path& chemin,
                                                     std::optional<std::uint64_t> taille) {
    commun::Sha256Progressif empreinte;
    std::vector<char> tampon(64 * 1024);
    std::uint64_t lus = 0;
    while (true) {
        // NB: a file that keeps growing is read no further than one byte past
        // its size: the digest is that of the bytes sent, and the read ends.
        std::uint64_t voulus = tampon.size();
        // Asking for one extra byte is what reveals growth. For a size of 10 the first read asks
        // for 11: if 10 arrive, the next read asks for 1 and gets 0, which ends the loop; if 11
        // arrive, the count exceeds the size and the check after the loop fails.
        if (taille) voulus = std::min<std::uint64_t>(voulus, *taille + 1 - lus);
        auto n = fichier.lire(tampon.data(), static_cast<std::size_t>(voulus), lus);
        if (!n) return std::unexpected(commun::texte_errno(n.error()));
        if (*n == 0) break;
        lus += *n;
        if (taille && lus > *taille) break;
        empreinte.ajouter(std::string_view(tampon.data(), *n));
    }
    if (taille && lus != *taille)
        return std::unexpected("lecture de " + chemin.string() + " : le fichier a changé pendant sa lecture");
    return commun::hex_minuscules(empreinte.terminer());
}

}  // namespace

// Computes the digest alone, without contacting the server. Without a size, whatever the file
// holds is hashed.
std::expected<std::string, std::string> preparer_televersement(const std::filesystem::path& chemin,
                                                               std::optional<std::uint64_t> taille) {
    auto fichier = ESSAYER(ouvrir_local(chemin));
    return empreinte_de(fichier, chemin, taille);
}

// Returns the upload's id once the server's offset reaches the size. `r` is updated in place and
// keeps its progress when an error is returned, so calling again with the same `r` resumes. The
// hook's flag is true only after a chunk has been answered.
Resultat<std::string> televerser_app(const ClientApi& client, Fichier& r, const CrochetTeleversement& crochet) {
    auto appeler = [&](bool morceau) {
        if (crochet) crochet(r, morceau);
    };
    auto erreur_fichier = [](std::string texte) { return std::unexpected(ErreurApi::reponse(std::move(texte))); };
    // 1.
    if (r.taille == 0) {
        std::error_code ec;
        auto taille = std::filesystem::file_size(r.chemin, ec);
        if (ec) return erreur_fichier(commun::texte_errno(ec.value()));
        r.taille = taille;
    }
    std::string id;
    std::optional<FichierOrdinaire> local;
    if (r.televersement) {
        // 2.
        if (r.termine) return *r.televersement;
        id = *r.televersement;
        // The server's offset replaces the one in `r`, which may be out of date if an earlier
        // answer was lost.
        r.offset = ESSAYER(etat_televersement(client, id));
    } else {
        // 3.
        auto ouvert = ouvrir_local(r.chemin);
        if (!ouvert) return erreur_fichier(ouvert.error());
        local.emplace(std::move(*ouvert));
        auto empreinte = empreinte_de(*local, r.chemin, r.taille);
        if (!empreinte) return erreur_fichier(empreinte.error());
        std::string nom = r.chemin.filename().string();
        // The name goes into JSON, whose text must be UTF-8, so a name in other bytes is replaced.
        if (nom.empty() || !commun::est_utf8_valide(nom)) nom = "fichier";
        // The key is set before the hook and the request. A hook that records `r` thus has it even
        // if the answer to the creation never arrives, and a key already present is reused.
        if (!r.cle) r.cle = commun::nouvel_uuid();
        appeler(false);
        Televersement t = ESSAYER(creer_televersement(client, {nom, r.taille, *empreinte, r.type_mime}, r.cle));
        r.televersement = t.id;
        r.offset = t.offset;
        id = t.id;
    }
    // 4.
    appeler(false);
    // 5. A new upload keeps the file it hashed.
    if (!local) {
        auto ouvert = ouvrir_local(r.chemin);
        if (!ouvert) return erreur_fichier(ouvert.error());
        local.emplace(std::move(*ouvert));
    }
    // 6.
    int sans_avancee = 0;
    while (true) {
        // Also covers an offset beyond the size, which would make the subtraction below wrap
        // around.
        if (r.offset >= r.taille) {
            r.termine = true;
            appeler(false);
            return id;
        }
        // The last chunk is whatever remains: with a chunk size of 4 and a file of 10, the lengths
        // are 4, 4 and 2.
        std::uint64_t n = std::min<std::uint64_t>(r.taille - r.offset, TAILLE_MORCEAU);
        std::string octets(static_cast<std::size_t>(n), '\0');
        auto lus = local->lire(octets.data(), octets.size(), r.offset);
        if (!lus) return erreur_fichier(commun::texte_errno(lus.error()));
        // A short read means the file lost bytes since its size was taken; sending the buffer
        // would pad the content with zeros.
        if (*lus != n) return erreur_fichier("lecture de " + r.chemin.string() + " : fichier plus court que prévu");
        std::uint64_t envoye = r.offset;
        r.offset = ESSAYER(envoyer_morceau(client, id, envoye, std::move(octets)));
        appeler(true);
        // NB: a server that keeps answering an offset that does not move
        // forward would have the same chunk sent for ever: give up after a
        // few such answers in a row.
        if (r.offset <= envoye) {
            // Counts answers in a row, since any forward move resets it; one step back after a
            // conflict is therefore tolerated.
            if (++sans_avancee >= REPONSES_SANS_AVANCEE)
                return std::unexpected(ErreurApi::reponse("le téléversement n'avance plus (décalage " +
                                                          std::to_string(r.offset) + ")"));
        } else {
            sans_avancee = 0;
        }
    }
}

}  // namespace foliens::api
