#pragma once

// A pass over a JSON text that builds no value (nlohmann's SAX interface): it
// keeps the open containers and, in each open object, the member names seen so
// far, and asks its two hooks about every value and every name. For checks that
// the record reader does not make on a whole file (a name given twice in an
// unknown member, the kind of each top-level element) and for counts over
// large files.
//
//   struct SansDoublon final : commun::ParcoursJson {
//       bool nom(const Cadres&, const std::string&, bool nouveau) override { return nouveau; }
//   };
//   SansDoublon parcours;
//   bool bon = commun::parcourir_json(texte, parcours);

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

namespace foliens::commun {

class ParcoursJson : public nlohmann::json_sax<nlohmann::json> {
public:
    /// One open container; `noms`: the member names met so far (objects).
    struct Cadre {
        bool objet = false;
        std::unordered_set<std::string> noms;
    };
    using Cadres = std::vector<Cadre>;

    /// A value begins (`objet`: it is an object) inside `cadres`, the open
    /// containers outermost first (empty: the top-level value). False stops
    /// the pass.
    virtual bool valeur(const Cadres& cadres, bool objet) {
        (void)cadres;
        (void)objet;
        return true;
    }
    /// A member name of the innermost object; `nouveau` is false when that
    /// object already had it. False stops the pass.
    virtual bool nom(const Cadres& cadres, const std::string& nom, bool nouveau) {
        (void)cadres;
        (void)nom;
        (void)nouveau;
        return true;
    }
    /// The text is not JSON (the pass stops).
    virtual void illisible() {}

    bool null() final { return valeur(cadres_, false); }
    bool boolean(bool) final { return valeur(cadres_, false); }
    bool number_integer(number_integer_t) final { return valeur(cadres_, false); }
    bool number_unsigned(number_unsigned_t) final { return valeur(cadres_, false); }
    bool number_float(number_float_t, const string_t&) final { return valeur(cadres_, false); }
    bool string(string_t&) final { return valeur(cadres_, false); }
    bool binary(binary_t&) final { return valeur(cadres_, false); }
    bool start_object(std::size_t) final {
        if (!valeur(cadres_, true))
            return false;
        cadres_.push_back({true, {}});
        return true;
    }
    bool key(string_t& cle) final {
        const bool nouveau = cadres_.back().noms.insert(cle).second;
        return nom(cadres_, cle, nouveau);
    }
    bool end_object() final {
        cadres_.pop_back();
        return true;
    }
    bool start_array(std::size_t) final {
        if (!valeur(cadres_, false))
            return false;
        cadres_.push_back({false, {}});
        return true;
    }
    bool end_array() final {
        cadres_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) final {
        illisible();
        return false;
    }

private:
    Cadres cadres_;
};

/// Runs the pass over the whole text; true when the text is JSON and no hook
/// stopped it.
[[nodiscard]] inline bool parcourir_json(std::string_view texte, ParcoursJson& parcours) {
    return nlohmann::json::sax_parse(texte.begin(), texte.end(), &parcours);
}

}  // namespace foliens::commun
