// Ballot validation and the padded plaintext.

#include <foliens/vote/bulletin.hpp>

#include <foliens/commun/essayer.hpp>
#include <foliens/commun/json_ecrivain.hpp>

#include <algorithm>
#include <set>

namespace foliens::vote {

namespace {

// Each prefix is completed by refus with the question's text in guillemets, so the member reads
// for example "Trop de choix à « Budget »".
constexpr std::string_view REPONDEZ = "Répondez à :";
constexpr std::string_view TROP = "Trop de choix à";
constexpr std::string_view PAS_ASSEZ = "Pas assez de choix à";
constexpr std::string_view DEUX_FOIS = "Un même choix revient deux fois à";
constexpr std::string_view INATTENDUE = "Réponse inattendue à";

ErreurVote refus(std::string_view prefixe, const Question& question) {
    return ErreurVote::bulletin(std::string(prefixe) + " « " + question.texte + " »");
}

bool parmi(const std::vector<std::string>& choix, const std::string& texte) {
    return std::find(choix.begin(), choix.end(), texte) != choix.end();
}

// The two types answered by one string. A list is refused for them even when empty, and so is a
// missing answer even when abstention is permitted: abstaining there takes the explicit text
// "abstention".
bool reponse_unique(const Question& q) { return q.type == "oui_non" || q.type == "choix_unique"; }

// A single text answer.
std::expected<void, ErreurVote> valider_texte(const Question& q, const std::string& texte) {
    // Stays false for the list types, so a plain text sent to one of them is refused as
    // unexpected.
    bool accepte = false;
    if (q.type == "oui_non") {
        accepte = texte == "oui" || texte == "non" || (texte == "abstention" && q.abstention_permise);
    } else if (q.type == "choix_unique") {
        accepte = parmi(q.choix, texte) || (texte == "abstention" && q.abstention_permise);
    }
    if (!accepte) return std::unexpected(refus(INATTENDUE, q));
    return {};
}

// A list answer, its rules in order.
std::expected<void, ErreurVote> valider_liste(const Question& q, const std::vector<std::string>& liste) {
    // 1.
    if (reponse_unique(q)) return std::unexpected(refus(INATTENDUE, q));
    // 2. NB: the choices looked up in a set, not scanned for each element:
    // a ballot of thousands of choices all listed stays quick.
    if (!liste.empty()) {
        const std::set<std::string_view> offerts(q.choix.begin(), q.choix.end());
        for (const auto& element : liste)
            if (!offerts.contains(element)) return std::unexpected(refus(INATTENDUE, q));
    }
    // 3.
    std::set<std::string_view> vus;
    // insert reports false for a value already seen. Since the choices were checked first, a
    // repeated unknown choice is refused as unexpected, not as a duplicate.
    for (const auto& element : liste)
        if (!vus.insert(element).second) return std::unexpected(refus(DEUX_FOIS, q));
    // 4.
    if (liste.empty()) {
        // An empty list is an abstention and returns here, before the minimum below could refuse
        // it.
        if (q.abstention_permise) return {};
        return std::unexpected(refus(REPONDEZ, q));
    }
    // 5. Ranked questions have no count limit.
    if (q.type == "preferentiel" || (q.type == "poste" && q.methode_poste == "preferentiel")) return {};
    // 6.
    std::uint64_t maximum = q.type == "poste" ? q.sieges.value_or(1) : q.max_choix.value_or(q.choix.size());
    // Without max_choix the limit is the number of choices, which a list of distinct offered
    // choices cannot exceed; a "poste" without sieges allows one name.
    if (liste.size() > maximum) return std::unexpected(refus(TROP, q));
    // 7.
    if (q.type == "choix_multiple" && q.min_choix && liste.size() < *q.min_choix)
        return std::unexpected(refus(PAS_ASSEZ, q));
    return {};
}

}  // namespace

// Stops at the first refusal. The result follows the order of the ballot's questions, not that of
// the answers received, and holds one entry per question.
std::expected<ReponsesValidees, ErreurVote> valider_reponses(const Bulletin& bulletin, const Reponses& reponses) {
    // 1. Unknown answers first.
    std::set<std::string_view> ids;
    for (const auto& q : bulletin.questions) ids.insert(q.id);
    for (const auto& [cle, _] : reponses)
        if (!ids.contains(cle)) return std::unexpected(ErreurVote::bulletin("question inconnue : " + cle));

    // 2. Each question in ballot order.
    ReponsesValidees validees;
    validees.reserve(bulletin.questions.size());
    for (const auto& q : bulletin.questions) {
        auto trouvee = reponses.find(q.id);
        if (trouvee == reponses.end()) {
            // 5. No answer: an empty list, except on the single-answer types.
            if (reponse_unique(q)) return std::unexpected(refus(REPONDEZ, q));
            if (!q.abstention_permise) return std::unexpected(refus(REPONDEZ, q));
            // A skipped question is recorded just like an explicit empty list, so the two ways of
            // abstaining give the same plaintext.
            validees.emplace_back(q.id, Reponse{std::vector<std::string>{}});
            continue;
        }
        const Reponse& reponse = trouvee->second;
        if (const auto* texte = std::get_if<std::string>(&reponse.valeur)) {
            ESSAYER(valider_texte(q, *texte));
        } else {
            ESSAYER(valider_liste(q, std::get<std::vector<std::string>>(reponse.valeur)));
        }
        validees.emplace_back(q.id, reponse);
    }
    return validees;
}

// Writes the answers in the order given and checks nothing itself; the rules are those already
// applied by valider_reponses.
std::string bulletin_clair(std::string_view scrutin, const ReponsesValidees& reponses) {
    // 1–2. The record without padding.
    std::string texte = R"({"v":1,"s":)";
    commun::ecrire_texte_json(texte, scrutin);
    texte += R"(,"r":{)";
    bool premier = true;
    for (const auto& [id, reponse] : reponses) {
        if (!premier) texte += ',';
        premier = false;
        commun::ecrire_texte_json(texte, id);
        texte += ':';
        commun::TypeJson<Reponse>::ecrire(texte, reponse);
    }
    texte += R"(},"p":")";
    // 3–4. "." needs no escape: the padding lengthens the text by its count.
    const std::size_t longueur = texte.size() + 2;
    // Fills up to the next multiple of 1024 bytes, the 2 being the closing quote and brace. With
    // 100 bytes so far, longueur is 102 and 922 dots bring the total to 1024. The outer modulo
    // gives 0 instead of a whole extra block when longueur is already a multiple. Plaintext
    // lengths thus differ only by whole blocks, which hides the exact size of the answers.
    const std::size_t remplissage = (1024 - longueur % 1024) % 1024;
    texte.append(remplissage, '.');
    texte += "\"}";
    return texte;
}

}  // namespace foliens::vote
