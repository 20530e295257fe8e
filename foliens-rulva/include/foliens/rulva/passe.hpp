#pragma once

// One synchronisation pass between a local folder and a cloud folder: the
// state of the last pass, both views, the replayed moves, the plan carried out
// action by action (every local file operation beneath the folder, never
// through a link), conflict copies, progress, the saved state and the report.
// Also the outcome of a pass as the application keeps and shows it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <foliens/commun/confine.hpp>
#include <foliens/rulva/plan.hpp>

namespace foliens::rulva {

/// A blocking pass; the report, or the error that ended it.
[[nodiscard]] ResultatRulva<Bilan> synchroniser_dossier(const ContexteSynchro& contexte);

/// Both sides changed `chemin`: the cloud version keeps the name, the local one
/// is kept beside it as a conflict copy when its bytes differ. When the cloud
/// still holds the recorded bytes, only the record's tag changes. The
/// download asks for `orthographe` (the server's spelling) when given. The
/// listing's tag (of `listee`, the listing's entry when there is one) is
/// recorded in place of the download's when it is a token (see
/// `est_jeton_liste`: the next listing compares with it, not with a tag) or
/// when the download brings no tag; a download without a tag whose length
/// differs from the listed one is `ModifieAilleurs`, nothing changed.
[[nodiscard]] ResultatRulva<void> resoudre_conflit(const ContexteSynchro& contexte, const std::string& chemin,
                                                   const std::string& file_id, Etat& etat, const Locaux& locaux,
                                                   Bilan& bilan, std::string_view orthographe = {},
                                                   const EntreeDistante* listee = nullptr);

/// Writes one local file beneath the folder atomically (never through a
/// link); answers its metadata as written.
[[nodiscard]] ResultatRulva<commun::Metadonnees> ecrire_fichier(const std::filesystem::path& dossier,
                                                                std::string_view chemin, std::string_view octets);

/// The outcome of one pass as the application keeps it.
struct RapportSynchro {
    std::uint64_t quand_ms = 0;
    std::optional<Bilan> bilan;         ///< a pass that ended without error
    std::optional<std::string> erreur;  ///< the display text of the error that ended it
    bool passagere = false;
    bool suppression_massive = false;
    friend bool operator==(const RapportSynchro&, const RapportSynchro&) = default;
};
using DerniereSynchro = RapportSynchro;

[[nodiscard]] RapportSynchro rapport_de(const ResultatRulva<Bilan>& issue, std::uint64_t quand_ms);
/// {"quand_ms":…,"bilan":{…}|null,"erreur":…|null,"passagere":…,"suppression_massive":…}
[[nodiscard]] std::string ecrire_rapport(const RapportSynchro& rapport);

}  // namespace foliens::rulva
