#pragma once

// The JSON text reader under the record reader of <foliens/commun/json.hpp>.
// Only a new member type (a specialisation of TypeJson) needs this file
// directly; everything here reports errors through the reader it works on.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace foliens::commun {

// The kind of a reading error; the text is in ErreurJson::message.
enum class GenreErreurJson {
    Syntaxe,          // the JSON text itself is malformed
    MembreManquant,   // "missing field `x`"
    MembreEnDouble,   // "duplicate field `x`"
    LongueurInvalide, // "invalid length n, expected …"
    TypeInvalide,     // "invalid type: …, expected …"
    HorsLimites,      // "invalid value: integer `n`, expected u32"
    VarianteInconnue, // "unknown variant `x`, expected …"
    Conversion,       // refused by a member's own conversion
};

// One reading error. `message` is the text without position; a read from
// text always gives a position, a read from a held value never does.
struct ErreurJson {
    GenreErreurJson genre = GenreErreurJson::Syntaxe;
    std::string message;
    std::size_t ligne = 0; // from 1; 0 when the error has no position
    std::size_t colonne = 0;

    [[nodiscard]] bool positionnee() const { return ligne != 0; }
};

// The full text: message, then " at line L column C" when positioned.
[[nodiscard]] std::string afficher(const ErreurJson& erreur);

// A JSON number as the reader classifies it: an integer without fraction or
// exponent within the 64-bit ranges, otherwise a 64-bit float (minus zero
// included).
struct NombreJson {
    enum class Genre { Positif, Negatif, Flottant };
    Genre genre = Genre::Positif;
    std::uint64_t positif = 0;
    std::int64_t negatif = 0;
    double flottant = 0.0;
};

namespace json_detail {

// Descriptions of a value found, as the wrong-type errors quote them.
[[nodiscard]] std::string decrire(const NombreJson& nombre);
[[nodiscard]] std::string decrire_texte(std::string_view texte);
[[nodiscard]] std::string decrire(const nlohmann::json& valeur);

[[nodiscard]] ErreurJson type_invalide(std::string description, std::string_view attendu,
                                       std::string_view nom = {});
[[nodiscard]] ErreurJson membre_manquant(std::string_view nom);
[[nodiscard]] ErreurJson membre_en_double(std::string_view nom);
[[nodiscard]] ErreurJson longueur_invalide(std::size_t nombre, std::string_view attendu);
// "unknown variant `x`, expected one of `a`, `b`, `c`" (or "`a` or `b`", "`a`").
[[nodiscard]] ErreurJson variante_inconnue(std::string_view nom, const std::string_view* variantes,
                                           std::size_t nombre);
// "struct Nom with N elements" (element when N is 1).
[[nodiscard]] std::string attendu_tableau(std::string_view nom, std::size_t membres);

// The out-of-range error for an integer found ("invalid value: integer `n`,
// expected u32").
[[nodiscard]] ErreurJson hors_limites(const NombreJson& nombre, std::string_view attendu);

// The number held in a JSON value; false when it holds no number.
[[nodiscard]] bool nombre_depuis(const nlohmann::json& valeur, NombreJson& nombre);

} // namespace json_detail

// The deepest nesting of arrays and objects a text is read with; one level
// more is the error "recursion limit exceeded".
inline constexpr int niveaux_json_admis = 127;

// Walks one JSON text. Every reading function returns false on failure and
// keeps the first error; positions follow the bytes consumed so far.
class LecteurTexte {
  public:
    explicit LecteurTexte(std::string_view texte, int niveaux_admis = niveaux_json_admis) noexcept
        : debut_(texte.data()), position_(texte.data()), fin_(texte.data() + texte.size()),
          profondeur_restante_(niveaux_admis + 1) {}

    // Skips blank, tab, line feed and carriage return; gives the next byte
    // (not consumed) or -1 at the end of the text.
    int blancs() noexcept {
        while (position_ != fin_) {
            const unsigned char c = static_cast<unsigned char>(*position_);
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r')
                return c;
            ++position_;
        }
        return -1;
    }
    void avancer() noexcept { ++position_; }
    // A place in the text to come back to (a second pass over an object).
    [[nodiscard]] std::size_t marque() const noexcept {
        return static_cast<std::size_t>(position_ - debut_);
    }
    void revenir(std::size_t marque) noexcept { position_ = debut_ + marque; }

    // Errors. `echec_apres` counts the byte looked at in the position,
    // `echec_ici` only what was consumed; `echec` keeps an error without
    // position, placed later by `placer` (at the end of its record).
    bool echec_apres(std::string_view message);
    bool echec_ici(GenreErreurJson genre, std::string message);
    bool echec_ici(ErreurJson erreur);
    bool echec(ErreurJson erreur);
    void placer();
    [[nodiscard]] bool en_erreur() const noexcept { return en_erreur_; }
    [[nodiscard]] ErreurJson prendre_erreur();

    // Scalars, at their first byte (not yet consumed).
    bool lire_nul();                      // at 'n'
    bool lire_booleen(bool& valeur);      // at 't' or 'f'
    bool lire_nombre(NombreJson& nombre); // at '-' or a digit
    bool lire_texte(std::string& texte);  // at '"'
    // At '"'; the view stays valid until the next string is read.
    bool lire_texte_vue(std::string_view& texte);

    // Any value, whole, held as the member type any JSON value.
    bool lire_valeur(nlohmann::json& valeur);
    // The same, its objects in the order written.
    bool lire_valeur(nlohmann::ordered_json& valeur);
    // From now on a name given twice in one object of `lire_valeur` is an
    // error ("duplicate field"), instead of keeping its last value.
    void refuser_doublons() noexcept { doublons_refuses_ = true; }
    // A value skipped: it must be well formed, nothing else matters.
    bool ignorer_valeur();
    // Consumes the scalar at hand and fails with the wrong-type error that
    // describes it; an array or object is described without being consumed,
    // and the end of the text is "EOF while parsing a value".
    bool type_invalide(std::string_view attendu, std::string_view nom = {});

    // Nesting: at '[' or '{' before consuming it.
    bool entrer();
    void sortir() noexcept { ++profondeur_restante_; }

    enum class Suite { Element, Fin, Erreur };
    // Inside an array: an element follows (not consumed), or the end (the
    // ']' not consumed).
    Suite prochain_element(bool& premier);
    // Inside an object: reads the next member name, or finds the end.
    Suite prochaine_cle(bool& premier, std::string_view& cle);
    bool deux_points();
    // After an array or object: consumes the closing bracket or brace; with
    // an error already kept, only moves on and adds nothing.
    bool fin_tableau();
    bool fin_objet();
    // Only white space may follow the value.
    bool fin_texte();

  private:
    template <class Valeur> bool lire_valeur_tenue(Valeur& valeur);
    bool echec_position(GenreErreurJson genre, std::string message, const char* ou);
    // Between two elements of an array or members of an object: the comma,
    // or the closing `fermant` (not consumed, `Fin`); `c` is the byte that
    // follows, not consumed.
    Suite separateur(bool& premier, char fermant, int& c);
    bool analyser_texte(std::string& tampon, std::string_view& resultat);
    bool ignorer_texte();
    bool balayer_nombre(NombreJson* nombre);
    bool lire_mot(std::string_view reste);
    bool echappement(std::string& tampon);
    bool hexadecimal(unsigned& valeur);

    const char* debut_;
    const char* position_;
    const char* fin_;
    int profondeur_restante_;
    bool en_erreur_ = false;
    bool doublons_refuses_ = false;
    ErreurJson erreur_;
    std::string tampon_;
};

} // namespace foliens::commun
