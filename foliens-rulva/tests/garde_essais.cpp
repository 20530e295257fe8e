// The request guard: origins, the 429 schedule on the test clock, refusals,
// and the send through it against the fake cloud.

#include <gtest/gtest.h>

#include <ostream>

#include <foliens/commun/horloge.hpp>
#include <foliens/essais/faux_rulva.hpp>
#include <foliens/rulva/garde.hpp>

namespace foliens::rulva {
namespace {

using namespace std::chrono_literals;

// The key lowers the case of the host, leaves out path and query, and drops the port when it is
// the default of the scheme, so 443 goes and 8443 stays. Anything without a host gives the text
// "null".
TEST(Origine, schema_hote_et_port_seulement) {
    EXPECT_EQ(cle_origine("https://Nuage.Exemple.ca/a?b"), "https://nuage.exemple.ca");
    EXPECT_EQ(cle_origine("https://h:443/x"), "https://h");
    EXPECT_EQ(cle_origine("https://h:8443/x"), "https://h:8443");
    EXPECT_EQ(cle_origine("http://h/x"), "http://h");
    EXPECT_EQ(cle_origine("mailto:a@b"), "null");
    EXPECT_EQ(cle_origine("pas une url"), "null");
}

// Holds the origin with `n` 429 answers in a row; answers how long the last holds.
std::chrono::seconds tenue_apres(commun::HorlogeManuelle& horloge, const std::string& cle,
                                 std::optional<std::chrono::seconds> delai) {
    // Reports a 429, then moves the clock on second by second until the guard lets a request
    // through. The number of steps is the length of the hold; it is 0 when the guard is open at
    // once.
    garde_apres(cle, 429, delai);
    std::chrono::seconds tenue{0};
    while (!garde_avant(cle, cle + "/x")) {
        horloge.avancer(1s);
        ++tenue;
    }
    return tenue;
}

TEST(Garde, le_calendrier_des_429_double_jusqu_a_trente_minutes) {
    auto horloge = std::make_shared<commun::HorlogeManuelle>();
    // The guard functions take no clock, so this object makes them use the test clock while it is
    // in scope.
    commun::GardeHorloge garde(horloge);
    // The guard's memory is keyed by origin and outlives a test, so each test uses a host of its
    // own.
    const std::string cle = "https://calendrier.essai";
    std::vector<long> tenues;
    // Each hold doubles the one before: 60, 120, 240, 480, 960. The sixth would be 1920 and is cut
    // to 1800, where the schedule stays.
    for (int i = 0; i < 7; ++i) tenues.push_back(tenue_apres(*horloge, cle, std::nullopt).count());
    EXPECT_EQ(tenues, (std::vector<long>{60, 120, 240, 480, 960, 1800, 1800}));
    // A success starts the schedule again.
    garde_apres(cle, 200, std::nullopt);
    EXPECT_EQ(tenue_apres(*horloge, cle, std::nullopt).count(), 60);
    // A requested delay wins, capped; 0 does not hold.
    EXPECT_EQ(tenue_apres(*horloge, cle, 3600s).count(), 1800);
    // A requested delay of 0 is not the same as no delay: without one, the schedule would apply.
    EXPECT_EQ(tenue_apres(*horloge, cle, 0s).count(), 0);
}

// Asking during the hold must not lengthen it, or a client that keeps trying would never get
// through: after the 10 s first set, the request passes. The refusal carries the full address of
// the request, not just the origin.
TEST(Garde, tenue_le_refus_porte_l_url_et_ne_prolonge_pas) {
    auto horloge = std::make_shared<commun::HorlogeManuelle>();
    commun::GardeHorloge garde(horloge);
    const std::string cle = "https://tenue.essai";
    garde_apres(cle, 429, 10s);
    auto refus = garde_avant(cle, "https://tenue.essai/remote.php/a");
    ASSERT_FALSE(refus);
    EXPECT_EQ(refus.error(), ErreurRulva::http(429, "https://tenue.essai/remote.php/a"));
    horloge->avancer(10s);
    EXPECT_TRUE(garde_avant(cle, "u"));
}

// Unlike a 429, a 401 has no end in time: only `garde_reinitialiser` lifts it, and any address of
// the same origin will do for that.
TEST(Garde, un_401_refuse_l_origine_jusqu_a_la_reinitialisation) {
    const std::string url = "https://refus.essai/remote.php/dav";
    garde_apres(cle_origine(url), 401, std::nullopt);
    EXPECT_TRUE(garde_refuse(url));
    garde_apres(cle_origine(url), 200, std::nullopt);  // a success never clears a refusal
    EXPECT_EQ(garde_avant(cle_origine(url), url).error(), ErreurRulva::refuse());
    EXPECT_FALSE(garde_refuse("https://refus.essai:8443/"));  // another origin
    garde_reinitialiser("https://refus.essai/autre");
    EXPECT_FALSE(garde_refuse(url));
    EXPECT_FALSE(garde_refuse("pas une url"));
}

struct CasRetry {
    const char* nom;
    const char* valeur;
    // Empty when the header must be ignored.
    std::optional<long> secondes;
    friend void PrintTo(const CasRetry& c, std::ostream* os) { *os << c.nom; }
};
class RetryAfter : public testing::TestWithParam<CasRetry> {};
TEST_P(RetryAfter, seul_un_nombre_simple_compte) {
    commun::EnTetes en_tetes;
    en_tetes.ajouter("Retry-After", GetParam().valeur);
    auto lu = lire_retry_after(en_tetes);
    if (GetParam().secondes) {
        ASSERT_TRUE(lu);
        EXPECT_EQ(lu->count(), *GetParam().secondes);
    } else {
        EXPECT_FALSE(lu);
    }
}
// Blanks around the number and a leading plus are accepted. A date, a negative number, an empty
// value, a number too large for the type and trailing non-ASCII bytes all read as no delay, which
// leaves the guard to its own schedule.
INSTANTIATE_TEST_SUITE_P(Valeurs, RetryAfter,
                         testing::Values(CasRetry{"nombre", "120", 120}, CasRetry{"blancs", " \t7 ", 7},
                                         CasRetry{"plus", "+5", 5}, CasRetry{"date", "Wed, 21 Oct 2026 07:28:00 GMT", {}},
                                         CasRetry{"moins", "-5", {}}, CasRetry{"vide", "", {}},
                                         CasRetry{"debordement", "99999999999999999999999", {}},
                                         CasRetry{"non_ascii", "1\xC3\xA9", {}}),
                         [](const auto& info) { return std::string(info.param.nom); });

TEST(EnvoiGarde, apres_un_401_rien_ne_part_et_une_panne_ne_touche_pas_la_garde) {
    essais::FauxRulva faux;
    auto http = commun::ClientHttp::creer();
    ASSERT_TRUE(http);
    faux.scripter("GET", "/a", essais::ReponseFactice::texte(429, ""), 1);
    commun::Requete r;
    r.url = faux.url_base() + "/a";
    // The first 429 comes back as an ordinary answer; it is the next request that the guard stops
    // before sending, so the fake's journal stays at one.
    auto premiere = envoyer_garde(*http, r);
    ASSERT_TRUE(premiere);
    EXPECT_EQ(premiere->statut, 429);
    auto tenue = envoyer_garde(*http, r);
    ASSERT_FALSE(tenue);
    EXPECT_EQ(tenue.error(), ErreurRulva::http(429, r.url));
    EXPECT_EQ(faux.requetes().size(), 1u);

    // The reset also ends the 429 hold; without it the 401 scripted next would not be reached.
    garde_reinitialiser(faux.url_base());
    faux.scripter("GET", "/a", essais::ReponseFactice::texte(401, ""), 1);
    ASSERT_TRUE(envoyer_garde(*http, r));
    EXPECT_EQ(envoyer_garde(*http, r).error(), ErreurRulva::refuse());
    EXPECT_EQ(faux.requetes().size(), 2u);

    commun::Requete coupee;
    // Nothing is expected to listen on port 1, so the connection fails without any HTTP status.
    // That is reported as unreachable and must not mark the origin as refused.
    coupee.url = "http://127.0.0.1:1/rien";
    auto panne = envoyer_garde(*http, coupee);
    ASSERT_FALSE(panne);
    EXPECT_EQ(panne.error().genre, ErreurRulva::Genre::Injoignable);
    EXPECT_FALSE(garde_refuse(coupee.url));
}

}  // namespace
}  // namespace foliens::rulva
