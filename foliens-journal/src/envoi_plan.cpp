/*
 * Turns one intention into a plan for a cloud request, or into the reason why none can be made.
 * preparer_envoi dispatches on the kind of intention; each handler checks the disk beneath the
 * open root, looks up sections and groups in the index where it needs them, and returns an id with
 * a typed body. methode, chemin_requete and corps_requete then derive the parts of the request
 * from that body's type alone. Nothing is written or sent here, and the first failure met ends the
 * planning.
 */
#include <foliens/journal/envoi_plan.hpp>

#include <algorithm>
#include <limits>
#include <system_error>
#include <type_traits>

#include <foliens/commun/essayer.hpp>
#include <foliens/format/chemins.hpp>
#include <foliens/format/en_tete.hpp>

namespace foliens::journal {

namespace {

using Echec = std::unexpected<EchecPlan>;

// The folder is filled in only for SectionInconnue and ParentInconnu, where it names the path that
// the index could not resolve.
Echec echec(EchecPlan::Genre genre, std::string dossier = {}) {
    return Echec(EchecPlan{genre, std::move(dossier)});
}

// The part before the last "/" ("" when there is none), and the last segment.
using format::dernier_segment;
using format::parent_relatif;

enum class Genre { Fichier, Dossier };

// Whether the store path names a file (a folder) beneath the root; links
// followed only while they stay beneath it.
bool existe(const format::RacineOuverte& racine, std::string_view relatif, Genre genre) {
    // An exact match is required: a folder where a file is expected counts as absent.
    const auto nature = racine.nature(relatif);
    return nature == (genre == Genre::Fichier ? commun::Nature::Fichier : commun::Nature::Dossier);
}

// Reading a page: its identity header, or why there is none.
std::expected<format::EnTete, EchecPlan> lire_page(const format::RacineOuverte& racine,
                                                   std::string_view chemin) {
    // A text that cannot be read and a text without an identity header fail differently: the first
    // leaves nothing to send, the second is a page that has no id to be sent under.
    auto texte = racine.lire_texte(chemin);
    if (!texte)
        return echec(EchecPlan::Genre::RienAEnvoyer);
    auto en_tete = format::lire_id_en_tete(*texte);
    if (!en_tete)
        return echec(EchecPlan::Genre::SansEnTete);
    return *en_tete;
}

// parent_id is set only for a sub-page, and holds the id of the page whose folder contains it.
struct SectionTrouvee {
    std::string section_id;
    std::optional<std::string> parent_id;
};

// The section of a page in folder `dossier`: a section of the index, or the
// sub-page folder of a page, whose own section is searched the same way.
std::expected<SectionTrouvee, EchecPlan> section_de(const format::RacineOuverte& racine,
                                                    const IndexFolien& index,
                                                    const CheminsIndex& chemins,
                                                    std::string_view dossier) {
    // The index is asked first, so a folder it knows as a section wins over a page of the same
    // name beside it. This match is also the only successful end of the recursion.
    if (const auto* section = chemins.section(index, dossier))
        return SectionTrouvee{section->id, std::nullopt};
    // The page owning a sub-page folder sits beside it under the same name: "A/S/p" gives
    // "A/S/p.md". Without a parent the "/" is left out, so "p" gives "p.md" and not "/p.md".
    auto parent = parent_relatif(dossier);
    std::string page_parente =
        parent.empty() ? std::string(dernier_segment(dossier)) + ".md"
                       : std::string(parent) + "/" + std::string(dernier_segment(dossier)) + ".md";
    // The empty folder is refused before the disk is asked, since its page would be named ".md".
    // It also bounds the recursion, which drops one segment at each level.
    if (dossier.empty() || !existe(racine, page_parente, Genre::Fichier))
        return echec(EchecPlan::Genre::SectionInconnue, std::string(dossier));
    // With "A/S" a section, the folder "A/S/p/q" reads "A/S/p/q.md", then "A/S/p.md", then finds
    // "A/S". The result is the section of "A/S" with the id of q as parent: the parent found
    // higher up is dropped. A page missing or without header at one of these levels fails the
    // whole search.
    auto en_tete = ESSAYER(lire_page(racine, page_parente));
    auto au_dessus = ESSAYER(section_de(racine, index, chemins, parent));
    return SectionTrouvee{std::move(au_dessus.section_id), en_tete.id};
}

// The group holding a folder at `chemin`, none directly in the notebook.
std::expected<std::optional<std::string>, EchecPlan> parent_de(const IndexFolien& index,
                                                               const CheminsIndex& chemins,
                                                               std::string_view chemin) {
    // The first segment is the notebook. "N/S" has one "/" and so no group; "N/G/S" has two, and
    // "N/G" must then be a group of the index.
    if (std::count(chemin.begin(), chemin.end(), '/') < 2)
        return std::optional<std::string>{};
    auto dossier = parent_relatif(chemin);
    const auto* groupe = chemins.groupe(index, dossier);
    // An unknown group is a failure, as returning no parent would place the folder directly in the
    // notebook.
    if (!groupe)
        return echec(EchecPlan::Genre::ParentInconnu, std::string(dossier));
    return std::optional<std::string>{groupe->id};
}

// The folder's own server position, else one past its last sibling; it
// saturates at the largest position rather than wrapping to 0.
std::uint32_t position_dossier(const IndexFolien& index, const std::string& id,
                               const std::optional<std::string>& parent) {
    // A folder already in the index keeps its position, so sending it again does not move it
    // behind its siblings.
    for (const auto& section : index.arbre.sections)
        if (section.id == id)
            return section.position;
    for (const auto& groupe : index.arbre.groupes)
        if (groupe.id == id)
            return groupe.position;
    // Empty until a sibling is seen, which tells "no sibling" (position 0) from "one sibling at 0"
    // (position 1).
    std::optional<std::uint32_t> plus_grande;
    auto voir = [&](std::uint32_t position) {
        if (!plus_grande || position > *plus_grande)
            plus_grande = position;
    };
    // Sections and groups under one parent share a single numbering: sections at 0 and 3 with a
    // group at 5 give 6. An empty parent matches the entries that have none either.
    for (const auto& section : index.arbre.sections)
        if (section.groupe_id == parent)
            voir(section.position);
    for (const auto& groupe : index.arbre.groupes)
        if (groupe.parent_id == parent)
            voir(groupe.position);
    if (!plus_grande)
        return 0;
    if (*plus_grande == std::numeric_limits<std::uint32_t>::max())
        return *plus_grande;
    return *plus_grande + 1;
}

// Cloud path of an attachment or a folder: the base as given, trimmed, then the path.
std::string chemin_nuage(std::string_view racine_distante, std::string_view chemin) {
    // Only the base is trimmed; an empty one still leaves a leading "/".
    return std::string(sans_barres(racine_distante)) + "/" + std::string(chemin);
}

// Cloud path of a page: the index's normalised base, then the path trimmed.
std::string chemin_nuage_page(const IndexFolien& index, std::string_view chemin) {
    return index.base + "/" + std::string(sans_barres(chemin));
}

// Shared by groups and sections, which differ only in the body type. chemins is dereferenced as
// soon as index is set, so a caller must give both. The disk is checked before the index: a
// missing folder gives RienAEnvoyer even when no index was read.
std::expected<PlanEnvoi, EchecPlan> planifier_dossier(bool section, const std::string& chemin,
                                                      const std::string& id,
                                                      const format::RacineOuverte& racine,
                                                      const IndexFolien* index,
                                                      const CheminsIndex* chemins,
                                                      std::string_view racine_distante) {
    if (!existe(racine, chemin, Genre::Dossier))
        return echec(EchecPlan::Genre::RienAEnvoyer);
    if (!index)
        return echec(EchecPlan::Genre::IndexNonLu);
    auto parent = ESSAYER(parent_de(*index, *chemins, chemin));
    // Must come before the returns below, which move parent away.
    auto position = position_dossier(*index, id, parent);
    auto nom = std::string(dernier_segment(chemin));
    auto nuage = chemin_nuage(racine_distante, chemin);
    if (section)
        return PlanEnvoi{id, CorpsSection{index->arbre.folien.id, std::move(parent),
                                          std::move(nom), position, std::move(nuage)}};
    return PlanEnvoi{id, CorpsGroupe{index->arbre.folien.id, std::move(parent), std::move(nom),
                                     position, std::move(nuage)}};
}

}  // namespace

// Without a "/", find gives npos and the whole path is returned: "N/S" and "N" both give "N".
std::string premier_segment(std::string_view chemin) {
    return std::string(chemin.substr(0, chemin.find('/')));
}

// The view points to a literal, so it stays valid after the plan is gone.
std::string_view methode(const PlanEnvoi& plan) {
    return std::holds_alternative<Suppression>(plan.genre) ? "DELETE" : "PUT";
}

// A section body with id "s1" gives "sections/s1". A deletion carries its own segment, because its
// type does not tell what is deleted.
std::string chemin_requete(const PlanEnvoi& plan) {
    // std::visit needs an overload for each body type, so a type added to the variant without one
    // here does not compile.
    struct Segment {
        std::string operator()(const CorpsPage&) const { return "pages"; }
        std::string operator()(const CorpsPiece&) const { return "pieces"; }
        std::string operator()(const Suppression& s) const { return s.segment; }
        std::string operator()(const CorpsFolien&) const { return "foliens"; }
        std::string operator()(const CorpsGroupe&) const { return "groupes"; }
        std::string operator()(const CorpsSection&) const { return "sections"; }
    };
    return std::visit(Segment{}, plan.genre) + "/" + plan.id;
}

std::optional<std::string> corps_requete(const PlanEnvoi& plan) {
    return std::visit(
        [](const auto& genre) -> std::optional<std::string> {
            // The type is decayed because decltype gives a const reference, which would never
            // equal Suppression. The branch not taken is not instantiated, so corps_texte needs no
            // overload for a deletion.
            if constexpr (std::is_same_v<std::decay_t<decltype(genre)>, Suppression>)
                return std::nullopt;
            else
                return api::corps_texte(genre);
        },
        plan.genre);
}

// Opens the root for this call alone; the temporary lives until the planning returns. To plan
// several intentions, open the root once and use the other overload.
std::expected<PlanEnvoi, EchecPlan> preparer_envoi(const Intention& intention,
                                                   const std::filesystem::path& racine,
                                                   const IndexFolien* index,
                                                   std::string_view racine_distante,
                                                   const CheminsIndex* chemins) {
    return preparer_envoi(intention, format::RacineOuverte(racine), index, racine_distante, chemins);
}

std::expected<PlanEnvoi, EchecPlan> preparer_envoi(const Intention& intention,
                                                   const format::RacineOuverte& racine,
                                                   const IndexFolien* index,
                                                   std::string_view racine_distante,
                                                   const CheminsIndex* chemins) {
    // Declared outside the "if" because chemins may point into it until the visit ends. It is
    // filled only when the caller gives an index without its paths.
    std::optional<CheminsIndex> pour_cet_appel;
    if (index && !chemins)
        chemins = &pour_cet_appel.emplace(*index);
    struct Planificateur {
        const format::RacineOuverte& racine;
        const IndexFolien* index;
        const CheminsIndex* chemins;
        std::string_view racine_distante;

        // Here the index is tested before the disk, so without one the answer is IndexNonLu even
        // if the page is gone. The id, title and position come from the page's header, not from
        // the intention.
        std::expected<PlanEnvoi, EchecPlan> operator()(const IntentionPage& page) const {
            if (!index)
                return echec(EchecPlan::Genre::IndexNonLu);
            auto en_tete = ESSAYER(lire_page(racine, page.chemin));
            auto section = ESSAYER(section_de(racine, *index, *chemins, parent_relatif(page.chemin)));
            return PlanEnvoi{std::move(en_tete.id), CorpsPage{std::move(section.section_id),
                                                    std::move(section.parent_id),
                                                    std::move(en_tete.titre), en_tete.position,
                                                    chemin_nuage_page(*index, page.chemin)}};
        }
        // The attachment keeps the intention's id, while the header of its note supplies the page
        // it belongs to; that note must therefore still be readable. No index is needed.
        std::expected<PlanEnvoi, EchecPlan> operator()(const IntentionPiece& piece) const {
            if (!existe(racine, piece.chemin, Genre::Fichier))
                return echec(EchecPlan::Genre::RienAEnvoyer);
            auto en_tete = ESSAYER(lire_page(racine, piece.note));
            return PlanEnvoi{piece.id,
                             CorpsPiece{en_tete.id, std::string(dernier_segment(piece.chemin)),
                                        chemin_nuage(racine_distante, piece.chemin)}};
        }
        // Neither disk nor index is consulted, so a page already gone can still be planned for
        // deletion.
        std::expected<PlanEnvoi, EchecPlan> operator()(const IntentionSuppressionPage& s) const {
            return PlanEnvoi{s.id, Suppression{"pages"}};
        }
        std::expected<PlanEnvoi, EchecPlan> operator()(const IntentionFolien& folien) const {
            if (!existe(racine, folien.chemin, Genre::Dossier))
                return echec(EchecPlan::Genre::RienAEnvoyer);
            return PlanEnvoi{folien.id, CorpsFolien{folien.chemin,
                                                    chemin_nuage(racine_distante, folien.chemin)}};
        }
        std::expected<PlanEnvoi, EchecPlan> operator()(const IntentionGroupe& groupe) const {
            return planifier_dossier(false, groupe.chemin, groupe.id, racine, index, chemins,
                                     racine_distante);
        }
        std::expected<PlanEnvoi, EchecPlan> operator()(const IntentionSection& section) const {
            return planifier_dossier(true, section.chemin, section.id, racine, index, chemins,
                                     racine_distante);
        }
        std::expected<PlanEnvoi, EchecPlan>
        operator()(const IntentionSuppressionDossier& s) const {
            // A value of objet other than "groupes" selects "sections".
            return PlanEnvoi{s.id, Suppression{s.objet == "groupes" ? "groupes" : "sections"}};
        }
    };
    return std::visit(Planificateur{racine, index, chemins, racine_distante}, intention);
}

}  // namespace foliens::journal
