// The loopback transport, driven over HTTP against the stand-in program.

#include <gtest/gtest.h>

#include <httplib.h>

#include <brotli/decode.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <charconv>
#include <thread>

#include <foliens/commun/version.hpp>

#include "processus.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace foliens::plateforme::essais;

namespace {

// The peak resident memory of a process, in KiB (VmHWM).
long memoire_maximale_ko(pid_t pid) {
    // A line such as "VmHWM:   51200 kB" gives 51200: the label takes six characters, stol skips
    // the blanks and stops at the unit. Without such a line, for instance when the process is
    // gone, the answer is -1, which is why callers first assert a positive value. Being a peak,
    // the figure also catches memory that was taken and given back between two readings.
    std::ifstream statut("/proc/" + std::to_string(pid) + "/status");
    std::string ligne;
    while (std::getline(statut, ligne))
        if (ligne.starts_with("VmHWM:"))
            return std::stol(ligne.substr(6));
    return -1;
}

// A raw connection to the program, with 30 s send and receive time-outs.
class Prise {
public:
    // A failed connection does not throw. It leaves connectee_ false, which a test has to check
    // before relying on what it sends.
    explicit Prise(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        timeval delai{30, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &delai, sizeof delai);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &delai, sizeof delai);
        sockaddr_in adresse{};
        adresse.sin_family = AF_INET;
        adresse.sin_port = htons(static_cast<uint16_t>(port));
        adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connectee_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) == 0;
    }
    ~Prise() {
        // Closed with a reset, as a browser that went away abruptly.
        linger brusque{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &brusque, sizeof brusque);
        ::close(fd_);
    }
    // The destructor closes the descriptor, so a copy would close it twice. Tests that need
    // several connections hold them through unique_ptr.
    Prise(const Prise&) = delete;
    Prise& operator=(const Prise&) = delete;

    bool connectee() const { return connectee_; }
    // Sends as much of `octets` as the peer takes; answers the count.
    std::size_t envoyer(std::string_view octets) {
        // A short count means that the peer closed, reset the connection or stopped reading until
        // the time-out. A full count proves less: the kernel accepted the bytes, not that the
        // program read them.
        std::size_t envoyes = 0;
        while (envoyes < octets.size()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error. Without it SIGPIPE
            // would end the whole test run, and several tests expect the program to close while
            // they are still sending.
            ssize_t n = ::send(fd_, octets.data() + envoyes, octets.size() - envoyes, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            envoyes += static_cast<std::size_t>(n);
        }
        return envoyes;
    }
    // Sends `bloc` again and again until `total` bytes are out or the peer
    // stops taking them; answers the count.
    std::size_t repeter(std::string_view bloc, std::size_t total) {
        // Whole blocks are sent, so the count can pass `total` by up to one block less a byte: a
        // block of 4 with a total of 10 gives 12. `bloc` must not be empty, as the count would
        // then stay at zero and the loop would not end.
        std::size_t envoyes = 0;
        while (envoyes < total) {
            const std::size_t n = envoyer(bloc);
            envoyes += n;
            if (n < bloc.size())
                break;
        }
        return envoyes;
    }
    // What arrives until `fin` is in, the peer closes or 30 s pass.
    std::string recevoir(std::string_view fin = "\r\n\r\n") {
        std::string recu;
        char tampon[4096];
        // The search covers everything received so far, so a terminator split over two reads is
        // still found. The result may hold bytes after `fin`, and it is partial or empty when the
        // peer closes first.
        while (recu.find(fin) == std::string::npos) {
            ssize_t n = ::recv(fd_, tampon, sizeof tampon, 0);
            if (n <= 0)
                break;
            recu.append(tampon, static_cast<std::size_t>(n));
        }
        return recu;
    }

private:
    int fd_;
    bool connectee_ = false;
};

// Each test gets a fresh folder and its own program, started in SetUp and stopped in TearDown. A
// test therefore also fails when the program does not end with code 0 afterwards.
class ServeurEssai : public ::testing::Test {
protected:
    void SetUp() override {
        // Just "permis" is handed to the program. "autre" lies beside it, so its file stands for
        // what must stay out of reach.
        fs::create_directories(dossier.chemin() / "permis/sous");
        fs::create_directories(dossier.chemin() / "autre");
        ecrire_tout(dossier.chemin() / "permis/image.png", "\x89PNG\r\n\x1a\n");
        ecrire_tout(dossier.chemin() / "autre/secret.txt", "secret");
        // The link sits inside the permitted folder but points outside it, so a check on the
        // written path alone would let it through.
        fs::create_symlink(dossier.chemin() / "autre/secret.txt", dossier.chemin() / "permis/lien.txt");
        sortie = dossier.chemin() / "sortie.txt";
        // Port 0 lets the system choose a free port, so parallel runs do not collide. The real
        // number is read back from the program's output.
        programme.emplace(FOLIENS_HOTE_ESSAI, std::vector<std::string>{"--servir", "0"},
                          std::vector<std::pair<std::string, std::string>>{
                              {"FOLIENS_ESSAI_DOSSIER", (dossier.chemin() / "permis").string()}},
                          sortie);
        ASSERT_TRUE(programme->demarre());
        auto ligne = attendre_ligne(sortie, "Foliens sert http://127.0.0.1:", 60s);
        ASSERT_TRUE(ligne) << lire_tout(sortie.string() + ".err");
        port = std::stoi(ligne->substr(ligne->rfind(':') + 1));
        // The address line alone is not taken as readiness. Tests begin once the start has been
        // reported too.
        ASSERT_TRUE(attendre_ligne(sortie, "demarrage", 60s));
    }

    // This also runs after the test that has already stopped the program and waited for it, so
    // terminer and attendre must accept a second call, and attendre must report the same code
    // again.
    void TearDown() override {
        programme->terminer();
        EXPECT_EQ(programme->attendre(60s), 0) << lire_tout(sortie.string() + ".err");
    }

    httplib::Client client() { return httplib::Client("127.0.0.1", port); }

    // The program still answers a command.
    void repond_encore() {
        // A failed ASSERT here leaves this helper, not the calling test. Its callers use it as
        // their last step, so nothing runs on a false premise.
        auto r = client().Post("/ipc/version_app", "{}", "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
    }

    // Members are destroyed in reverse order, so the folder outlives the program that serves from
    // it and writes its output there. Keep it declared before `programme`.
    DossierTemporaire dossier;
    fs::path sortie;
    std::optional<Processus> programme;
    int port = 0;
};

// "/agenda/semaine" must give the same page as "/", so an address inside the application can be
// opened or reloaded directly. The policy is checked on each path, not just on the root.
TEST_F(ServeurEssai, sert_la_page_avec_sa_politique_partout) {
    auto c = client();
    for (const char* chemin : {"/", "/index.html", "/agenda/semaine"}) {
        auto r = c.Get(chemin);
        ASSERT_TRUE(r) << chemin;
        EXPECT_EQ(r->status, 200);
        EXPECT_NE(r->body.find("<div id=\"app\"></div>"), std::string::npos);
        EXPECT_NE(r->get_header_value("Content-Security-Policy").find("script-src 'self' 'sha256-"),
                  std::string::npos);
    }
}

// The loopback server needs neither the toolkit nor the web engine and its
// media framework: none of them is mapped into the serving process.
TEST_F(ServeurEssai, ne_charge_ni_la_boite_a_outils_ni_le_moteur_web) {
    // The maps file lists the libraries mapped into the process at this moment. Finding GLib first
    // proves that the text was really read; on an empty text the absence checks below would pass
    // without testing anything.
    std::string cartes = lire_tout("/proc/" + std::to_string(programme->pid()) + "/maps");
    ASSERT_NE(cartes.find("libglib-2.0.so"), std::string::npos);
    for (const char* bibliotheque : {"libgtk-3.so", "libgdk-3.so", "libwebkit2gtk-4.1.so", "libjavascriptcoregtk",
                                     "libgstreamer-1.0.so", "plateforme_fenetre", "foliens-fenetre"})
        EXPECT_EQ(cartes.find(bibliotheque), std::string::npos) << bibliotheque;
}

TEST_F(ServeurEssai, aucune_reponse_ne_se_laisse_encadrer) {
    auto c = client();
    auto page = c.Get("/");
    ASSERT_TRUE(page);
    // ends_with also fixes the position: frame-ancestors has to be the last directive, after a
    // semicolon.
    EXPECT_TRUE(page->get_header_value("Content-Security-Policy").ends_with("; frame-ancestors 'none'"));
    auto commande = c.Post("/ipc/version_app", "{}", "application/json");
    auto refus = c.Post("/autre", "{}", "application/json");
    auto fichier = c.Get("/fichier/absent.txt");
    // The four answers come from different paths: the page, a command, a POST outside the commands
    // and a missing file. Their status is shown on failure but not judged, since the header is due
    // on errors as well.
    for (const auto* r : {&page, &commande, &refus, &fichier}) {
        ASSERT_TRUE(*r);
        EXPECT_EQ((*r)->get_header_value("X-Frame-Options"), "DENY") << (*r)->status;
    }
}

// A browser that accepts Brotli gets the embedded files' stored bytes as they
// are, and every other answer (commands, local files) uncompressed.
TEST_F(ServeurEssai, sert_les_octets_comprimes_de_la_table_et_le_reste_tel_quel) {
    ecrire_tout(dossier.chemin() / "permis/texte.txt", std::string(200000, 'a'));
    auto c = client();
    // httplib would otherwise decode the body itself, and the test could no longer see which bytes
    // were sent.
    c.set_decompress(false);
    auto page = c.Get("/", httplib::Headers{{"Accept-Encoding", "identity"}});
    ASSERT_TRUE(page);
    // The script's name is taken from the page rather than written here. The 5 skips src=" so that
    // the path starts at its slash: for src="/assets/a.js" found at 0, the closing quote is at 17
    // and the length is 17 - 0 - 5 = 12.
    auto debut = page->body.find("src=\"/assets/");
    ASSERT_NE(debut, std::string::npos) << page->body;
    auto fin = page->body.find('"', debut + 5);
    std::string script = page->body.substr(debut + 5, fin - debut - 5);

    // A weight of zero means that Brotli is refused. A server that merely looked for "br" in the
    // header would wrongly send compressed bytes here.
    auto clair = c.Get(script.c_str(), httplib::Headers{{"Accept-Encoding", "gzip, br;q=0"}});
    ASSERT_TRUE(clair);
    EXPECT_FALSE(clair->has_header("Content-Encoding"));
    auto comprime = c.Get(script.c_str(), httplib::Headers{{"Accept-Encoding", "gzip, deflate, br, zstd"}});
    ASSERT_TRUE(comprime);
    EXPECT_EQ(comprime->get_header_value("Content-Encoding"), "br");
    EXPECT_EQ(comprime->get_header_value("Vary"), "Accept-Encoding");
    EXPECT_LT(comprime->body.size(), clair->body.size());
    // The buffer has exactly the size of the plain answer. `taille` goes in as the capacity and
    // comes out as the decoded length, so a longer result fails the decoding and a shorter one
    // fails the size check.
    std::string decomprime(clair->body.size(), '\0');
    std::size_t taille = decomprime.size();
    ASSERT_EQ(BrotliDecoderDecompress(comprime->body.size(), reinterpret_cast<const uint8_t*>(comprime->body.data()),
                                      &taille, reinterpret_cast<uint8_t*>(decomprime.data())),
              BROTLI_DECODER_RESULT_SUCCESS);
    EXPECT_EQ(taille, clair->body.size());
    EXPECT_EQ(decomprime, clair->body);

    httplib::Headers brotli{{"Accept-Encoding", "br, gzip"}};
    auto commande = c.Post("/ipc/version_app", brotli, "{}", "application/json");
    ASSERT_TRUE(commande);
    EXPECT_EQ(commande->status, 200);
    EXPECT_FALSE(commande->has_header("Content-Encoding"));
    EXPECT_EQ(commande->body, "\"" + std::string(foliens::commun::version_foliens()) + "\"");
    // The folder's path is absolute and brings its own leading slash, so it follows "/fichier"
    // directly. The file is 200000 times the same letter; compressing it would change the body
    // size unmistakably.
    auto texte = c.Get(("/fichier" + (dossier.chemin() / "permis/texte.txt").string()).c_str(), brotli);
    ASSERT_TRUE(texte);
    EXPECT_EQ(texte->status, 200);
    EXPECT_FALSE(texte->has_header("Content-Encoding"));
    EXPECT_EQ(texte->body.size(), 200000u);
}

TEST_F(ServeurEssai, repond_aux_commandes_par_leur_valeur_ou_leur_rejet) {
    struct Cas {
        const char* nom;  // as the page encodes it
        int statut;
        std::string corps;
    };
    // %3A is a colon and %7C a bar, so "plugin%3Aapp%7Cversion" names the command
    // "plugin:app|version". A value comes back as JSON with 200 and a rejection as JSON with 422.
    // The expected texts tell a command that is not allowed from one that is not found, and
    // "fichier_depose" is refused here because it is sent JSON instead of a raw body.
    const Cas cas[] = {
        {"version_app", 200, "\"" + std::string(foliens::commun::version_foliens()) + "\""},
        {"essai_lent", 200, "\"fini\""},
        {"plugin%3Aapp%7Cversion", 200, "\"" + std::string(foliens::commun::version_foliens()) + "\""},
        {"plugin%3Anotification%7Cis_permission_granted", 200, "true"},
        {"plugin%3Adeep-link%7Cget_current", 200, "null"},
        {"plugin%3Aterrain%7Cnumeriser", 422, "\"Offert sur le téléphone seulement pour l'instant.\""},
        {"plugin%3Aterrain%7Cenregistrement_etat", 200,
         R"({"actif":false,"enPause":false,"chemin":null,"dureeMs":0,"erreur":null})"},
        {"plugin%3Adialog%7Csave", 422, "\"Command plugin:dialog|save not allowed by ACL\""},
        {"plugin%3Aterrain%7Cautre", 422, "\"Command plugin:terrain|autre not allowed by ACL\""},
        {"plugin%3Aapp%7Cversion_coquille", 200, "\"" + std::string(foliens::commun::version_foliens()) + "\""},
        {"plugin%3Awindow%7Cis_maximized", 200, "false"},
        {"plugin%3Awindow%7Cminimize", 200, "null"},
        {"plugin%3Awindow%7Cstart_resize_dragging", 200, "null"},
        {"plugin%3Amenu%7Cnew", 422, "\"Command plugin:menu|new not found\""},
        {"inconnue", 422, "\"Command inconnue not found\""},
        {"fichier_depose", 422,
         R"({"code":null,"genre":"serveur","message":"Fichier déposé illisible.","passagere":false})"},
    };
    auto c = client();
    // Bodies are compared byte for byte, so key order and spacing inside the JSON answers count
    // too.
    for (const auto& cas_ : cas) {
        auto r = c.Post((std::string("/ipc/") + cas_.nom).c_str(), "{}", "application/json");
        ASSERT_TRUE(r) << cas_.nom;
        EXPECT_EQ(r->status, cas_.statut) << cas_.nom;
        EXPECT_EQ(r->body, cas_.corps) << cas_.nom;
    }
}

TEST_F(ServeurEssai, passe_le_corps_brut_et_l_en_tete_du_nom_intacts) {
    auto c = client();
    // The header value must come back still percent-encoded: the expected answer repeats it
    // unchanged, followed by a colon and the number of bytes.
    httplib::Headers entetes{{"x-nom", "d%C3%A9p%C3%B4t%201%2B1.txt"}};
    // The explicit length is needed because the body starts with a zero byte; built from the
    // literal alone, the string would be empty. The 5 in the answer shows that nothing was cut at
    // that zero.
    auto r = c.Post("/ipc/fichier_depose", entetes, std::string("\0\1\2\3\4", 5), "application/octet-stream");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "\"d%C3%A9p%C3%B4t%201%2B1.txt:5\"");
}

// The content type decides, not the size. With an octet-stream type, zero bytes are a valid empty
// file and give "vide.txt:0"; with a JSON type, the same empty body is rejected.
TEST_F(ServeurEssai, un_type_autre_que_json_est_un_corps_brut_meme_vide) {
    auto c = client();
    auto vide = c.Post("/ipc/fichier_depose", httplib::Headers{{"x-nom", "vide.txt"}}, std::string(),
                       "application/octet-stream");
    ASSERT_TRUE(vide);
    EXPECT_EQ(vide->status, 200);
    EXPECT_EQ(vide->body, "\"vide.txt:0\"");
    auto json_vide = c.Post("/ipc/fichier_depose", std::string(), "application/json");
    ASSERT_TRUE(json_vide);
    EXPECT_EQ(json_vide->status, 422);
}

TEST_F(ServeurEssai, refuse_une_autre_origine_ou_un_autre_hote) {
    auto c = client();
    auto etrangere = c.Post("/ipc/version_app", httplib::Headers{{"Origin", "https://exemple.org"}}, "{}",
                            "application/json");
    ASSERT_TRUE(etrangere);
    EXPECT_EQ(etrangere->status, 403);
    auto intersite = c.Post("/ipc/version_app", httplib::Headers{{"Sec-Fetch-Site", "cross-site"}}, "{}",
                            "application/json");
    ASSERT_TRUE(intersite);
    EXPECT_EQ(intersite->status, 403);
    // The page's own origin includes the port, so the accepted value has to be built from the one
    // chosen at run time.
    auto propre = c.Post("/ipc/version_app",
                         httplib::Headers{{"Origin", "http://127.0.0.1:" + std::to_string(port)}}, "{}",
                         "application/json");
    ASSERT_TRUE(propre);
    EXPECT_EQ(propre->status, 200);
    // Default headers stay on the client for its later requests, so the foreign host is tried
    // last.
    c.set_default_headers({{"Host", "exemple.org"}});
    auto hote = c.Get("/");
    ASSERT_TRUE(hote);
    EXPECT_EQ(hote->status, 403);
}

TEST_F(ServeurEssai, sert_les_fichiers_permis_seulement) {
    auto c = client();
    std::string base = "/fichier" + dossier.chemin().string();
    // Outside the permitted folder the answer is 403, and 404 is kept for a missing file inside
    // it. %2E%2E is an encoded "..", so the check must come after decoding. %00 is a zero byte, at
    // which a C path would end and become the existing "image.png". A directory is refused as
    // well.
    const std::pair<std::string, int> cas[] = {
        {base + "/permis/image.png", 200},
        {base + "/permis/lien.txt", 403},
        {base + "/permis/sous", 403},
        {base + "/autre/secret.txt", 403},
        {base + "/permis/absent.png", 404},
        {base + "/permis/%2E%2E/autre/secret.txt", 403},
        {base + "/permis/image.png%00.txt", 403},
    };
    for (const auto& [chemin, statut] : cas) {
        auto r = c.Get(chemin.c_str());
        ASSERT_TRUE(r) << chemin;
        EXPECT_EQ(r->status, statut) << chemin;
        if (statut == 200) {
            EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
        }
    }
}

TEST_F(ServeurEssai, sert_les_plages_d_octets_d_un_fichier_permis) {
    // Byte i is the letter i % 26, so a range shifted by one gives a different text. A constant
    // filler would hide such an error.
    std::string contenu;
    for (int i = 0; i < 300000; ++i)
        contenu += static_cast<char>('a' + i % 26);
    ecrire_tout(dossier.chemin() / "permis/son.m4a", contenu);
    auto c = client();
    std::string chemin = "/fichier" + (dossier.chemin() / "permis/son.m4a").string();
    const std::string taille = "/" + std::to_string(contenu.size());
    struct Cas {
        const char* plage;
        int statut;
        std::string content_range;
        std::string corps;
    };
    // With 300000 bytes the last offset is 299999. "bytes=-5" means the last five, from 300000 - 5
    // = 299995; "bytes=300000-" starts one past the end and gives 416, as does the reversed "5-2".
    const Cas cas[] = {
        {"bytes=0-3", 206, "bytes 0-3" + taille, contenu.substr(0, 4)},
        {"bytes=100000-100009", 206, "bytes 100000-100009" + taille, contenu.substr(100000, 10)},
        {"bytes=-5", 206, "bytes 299995-299999" + taille, contenu.substr(299995)},
        {"bytes=200000-", 206, "bytes 200000-299999" + taille, contenu.substr(200000)},
        {"bytes=300000-", 416, "bytes *" + taille, ""},
        {"bytes=5-2", 416, "bytes *" + taille, ""},
        // Several ranges: the first one alone, never a multipart body.
        {"bytes=10-11, 20-21", 206, "bytes 10-11" + taille, contenu.substr(10, 2)},
    };
    for (const auto& k : cas) {
        auto r = c.Get(chemin.c_str(), httplib::Headers{{"Range", k.plage}});
        ASSERT_TRUE(r) << k.plage;
        EXPECT_EQ(r->status, k.statut) << k.plage;
        // A partial answer must name its range. For a 416 the header is compared when it is
        // present.
        if (k.statut == 206) {
            EXPECT_EQ(r->get_header_value("Content-Range"), k.content_range) << k.plage;
            EXPECT_EQ(r->get_header_value("Content-Type"), "audio/mp4") << k.plage;
            // Compared through a boolean so that a failure prints the size instead of up to 100000
            // characters.
            EXPECT_TRUE(r->body == k.corps) << k.plage << " : " << r->body.size() << " octets";
        } else if (!r->get_header_value("Content-Range").empty()) {
            EXPECT_EQ(r->get_header_value("Content-Range"), k.content_range) << k.plage;
        }
    }
    auto entier = c.Get(chemin.c_str());
    ASSERT_TRUE(entier);
    EXPECT_EQ(entier->status, 200);
    EXPECT_EQ(entier->get_header_value("Accept-Ranges"), "bytes");
    EXPECT_TRUE(entier->body == contenu);
    // The folder's confinement still comes first.
    auto dehors = c.Get(("/fichier" + (dossier.chemin() / "autre/secret.txt").string()).c_str(),
                        httplib::Headers{{"Range", "bytes=0-1"}});
    ASSERT_TRUE(dehors);
    EXPECT_EQ(dehors->status, 403);
}

TEST_F(ServeurEssai, pousse_les_evenements_en_flux) {
    std::atomic<bool> ouvert{false};
    std::string recu;
    // The stream blocks its reader, so it runs in its own thread with its own client while the
    // test sends the command that triggers the event. `recu` needs no lock because the test reads
    // it after the join.
    std::thread lecteur([&] {
        auto c = client();
        c.set_read_timeout(30, 0);
        c.Get("/evenements", [&](const char* donnees, size_t taille) {
            recu.append(donnees, taille);
            ouvert = true;
            // Returning false makes httplib drop the connection, which ends the Get and lets the
            // thread be joined. The event's data has to be in `recu` by then, since nothing more
            // is read.
            return recu.find("event: synchro\n") == std::string::npos;
        });
    });
    // Waits up to 3000 × 10 ms = 30 s for the first bytes. An event sent before the stream is open
    // could be missed.
    for (int i = 0; i < 3000 && !ouvert; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(ouvert);
    auto c = client();
    auto r = c.Post("/ipc/essai_retour", R"({"id":1,"ok":true,"valeur":"x"})", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    lecteur.join();
    EXPECT_NE(recu.find("event: synchro\ndata: {\"etat\":\"essai\",\"n\":1}\n\n"), std::string::npos) << recu;
}

TEST_F(ServeurEssai, refuse_un_gros_corps_sans_le_lire) {
    // 100 MiB, or 104857600 bytes. One copy is shared by the cases, so the test builds it just
    // once.
    const std::size_t taille = 100u << 20;
    const std::string corps(taille, '[');
    const std::string p = std::to_string(port);
    struct Cas {
        const char* nom;
        std::string entetes;
        const char* statut;
    };
    const Cas cas[] = {
        {"hôte étranger", "Host: exemple.org\r\n", "HTTP/1.1 403"},
        {"origine étrangère", "Host: 127.0.0.1:" + p + "\r\nOrigin: https://exemple.org\r\n", "HTTP/1.1 403"},
        {"autre site", "Host: 127.0.0.1:" + p + "\r\nSec-Fetch-Site: cross-site\r\n", "HTTP/1.1 403"},
        {"hors des commandes", "Host: 127.0.0.1:" + p + "\r\n", "HTTP/1.1 405"},
        {"trop gros", "Host: 127.0.0.1:" + p + "\r\n", "HTTP/1.1 413"},
    };
    const long avant = memoire_maximale_ko(programme->pid());
    ASSERT_GT(avant, 0);
    for (const auto& c : cas) {
        // The expected status selects the request: 405 posts to a page instead of a command, and
        // 413 announces 200 MiB where the others announce 100 MiB. A new case with one of these
        // statuses inherits that choice.
        std::string chemin = std::string_view(c.statut).ends_with("405") ? "/index.html" : "/ipc/version_app";
        std::size_t annonce = std::string_view(c.statut).ends_with("413") ? 2 * taille : taille;
        Prise prise(port);
        ASSERT_TRUE(prise.connectee());
        auto debut = std::chrono::steady_clock::now();
        prise.envoyer("POST " + chemin + " HTTP/1.1\r\n" + c.entetes +
                      "Content-Type: application/json\r\nContent-Length: " + std::to_string(annonce) + "\r\n\r\n");
        // Some of the body fits into the socket buffers even if the program reads nothing. The
        // check is therefore for less than the whole, not for zero.
        std::size_t envoyes = prise.envoyer(corps);
        std::string reponse = prise.recevoir();
        auto duree = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
        RecordProperty(std::string("secondes ") + c.nom, std::to_string(duree));
        // The program closed the connection without taking the body: the
        // sender could not hand it over.
        EXPECT_LT(envoyes, taille) << c.nom;
        // A connection closed with unread data may be reset, and the reset can discard an answer
        // before it is read here. An empty answer is accepted for that reason, but a wrong one is
        // not.
        if (!reponse.empty()) {
            EXPECT_TRUE(reponse.starts_with(c.statut)) << c.nom << " : " << reponse;
        }
    }
    // The figures are in KiB, so the allowance is 50 MiB, half of a single body. Holding even one
    // body in memory would exceed it.
    EXPECT_LT(memoire_maximale_ko(programme->pid()) - avant, 50 * 1024);

    // A client that asks before sending its body gets the refusal at once.
    Prise prudente(port);
    // No body follows these headers. The first line received must already be the refusal; a "100
    // Continue" would mean that the body had been asked for.
    prudente.envoyer("POST /ipc/version_app HTTP/1.1\r\nHost: 127.0.0.1:" + p +
                     "\r\nOrigin: https://exemple.org\r\nExpect: 100-continue\r\nContent-Length: " +
                     std::to_string(taille) + "\r\n\r\n");
    EXPECT_TRUE(prudente.recevoir().starts_with("HTTP/1.1 403")) << "Expect: 100-continue";

    // The program still answers, and a body of ordinary size goes through.
    auto c = client();
    // Leading spaces are valid JSON whitespace, so this body is larger yet still means an empty
    // object.
    auto r = c.Post("/ipc/version_app", std::string(4096, ' ') + "{}", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
}

// A body sent in chunks announces no length: it is refused before it is
// read. The test streams one 1 MiB chunk again and again, past the limit,
// never holding the whole body.
TEST_F(ServeurEssai, refuse_un_corps_par_morceaux_au_dela_de_la_limite) {
    const std::string p = std::to_string(port);
    const std::size_t morceau = 1u << 20;
    const std::size_t total = 101u << 20;
    char taille_hex[16];
    // 1048576 is written as "100000" in hexadecimal. to_chars adds no terminating zero, so the
    // string below is built from the start and the returned end.
    const auto fin_hex = std::to_chars(taille_hex, taille_hex + sizeof taille_hex, morceau, 16).ptr;
    const std::string bloc = std::string(taille_hex, fin_hex) + "\r\n" + std::string(morceau, 'a') + "\r\n";
    const long avant = memoire_maximale_ko(programme->pid());
    ASSERT_GT(avant, 0);
    Prise prise(port);
    ASSERT_TRUE(prise.connectee());
    prise.envoyer("POST /ipc/fichier_depose HTTP/1.1\r\nHost: 127.0.0.1:" + p +
                  "\r\nContent-Type: application/octet-stream\r\nx-nom: gros.bin\r\nTransfer-Encoding: chunked\r\n\r\n");
    // The aim is 103 MiB while the check compares with 101 MiB, so a program that took everything
    // would clearly fail it. The count includes the framing around the chunks.
    const std::size_t envoyes = prise.repeter(bloc, total + 2 * morceau);
    // The zero-size chunk ends the body properly, so a program that did read it would have a
    // complete request to answer.
    prise.envoyer("0\r\n\r\n");
    const std::string reponse = prise.recevoir();
    EXPECT_TRUE(reponse.starts_with("HTTP/1.1 411")) << reponse.substr(0, 200);
    EXPECT_LT(envoyes, total) << "le corps a été lu";
    // What the program holds stays far below the body it was sent.
    EXPECT_LT(memoire_maximale_ko(programme->pid()) - avant, 50 * 1024);
    repond_encore();
}

// The request line and headers are bounded as a whole, whatever their shape:
// each is streamed 1 MiB at a time, far past the bound, never ending.
TEST_F(ServeurEssai, refuse_une_tete_de_requete_sans_fin_sans_la_lire) {
    const std::string p = std::to_string(port);
    std::string entetes;
    // A line is 9 + 90 + 2 = 101 bytes, so the loop stops after 10382 lines, at 1048582 bytes.
    // Each header is short; just their number is excessive.
    while (entetes.size() < (1u << 20))
        entetes += "X-Essai: " + std::string(90, 'a') + "\r\n";
    struct Cas {
        const char* nom;
        std::string debut;
        std::string bloc;
    };
    // The three shapes are an endless request line, one endless header value and an endless list
    // of short headers. A limit on a single line would miss the last. None sends the blank line
    // that ends a request head.
    const Cas cas[] = {
        {"ligne de requête", "GET /", std::string(1u << 20, 'a')},
        {"en-tête", "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nX-Long: ", std::string(1u << 20, 'a')},
        {"en-têtes nombreux", "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n", entetes},
    };
    const std::size_t total = 100u << 20;
    const long avant = memoire_maximale_ko(programme->pid());
    ASSERT_GT(avant, 0);
    for (const auto& k : cas) {
        Prise prise(port);
        ASSERT_TRUE(prise.connectee());
        const std::size_t envoyes = prise.envoyer(k.debut) + prise.repeter(k.bloc, total);
        EXPECT_LT(envoyes, total) << k.nom;
    }
    EXPECT_LT(memoire_maximale_ko(programme->pid()) - avant, 50 * 1024);
    repond_encore();
}

// Clients that send a request's headers one byte a second, from their
// creation until their end.
class GoutteAGoutte {
public:
    // The connections are opened before the thread starts, and the list does not change
    // afterwards, so the thread walks it without a lock.
    GoutteAGoutte(int port, int nombre) {
        for (int i = 0; i < nombre; ++i) {
            lentes_.push_back(std::make_unique<Prise>(port));
            // EXPECT rather than ASSERT, because a fatal assertion returns from the function and
            // cannot be used in a constructor.
            EXPECT_TRUE(lentes_.back()->connectee());
            // The last header is left open after its name. Each later "a" lengthens its value, so
            // the request keeps moving without ever being complete.
            lentes_.back()->envoyer("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Lent: ");
        }
        fil_ = std::thread([this] {
            while (!fini_) {
                // A connection that the program has closed just makes envoyer return a short
                // count, and the others continue to receive their byte.
                for (auto& l : lentes_)
                    l->envoyer("a");
                std::this_thread::sleep_for(1s);
            }
        });
    }
    ~GoutteAGoutte() { arreter(); }
    // Can be called twice: after the first join the thread is no longer joinable, so the
    // destructor's call does nothing more. It may take about a second, the time for the thread to
    // leave its sleep.
    void arreter() {
        fini_ = true;
        if (fil_.joinable())
            fil_.join();
    }
    std::vector<std::unique_ptr<Prise>>& prises() { return lentes_; }

private:
    std::vector<std::unique_ptr<Prise>> lentes_;
    std::atomic<bool> fini_{false};
    std::thread fil_;
};

// More clients than the program has workers, each sending its request one
// byte a second: their requests are given up in time, and a command is answered.
TEST_F(ServeurEssai, les_commandes_repondent_malgre_des_requetes_au_goutte_a_goutte) {
    GoutteAGoutte lentes(port, 70);
    // Leaves time for the slow requests to reach the program, so that the command really arrives
    // behind them.
    std::this_thread::sleep_for(2s);
    auto c = client();
    // The command may have to wait until slow requests have been given up, hence a longer time-out
    // than in the other tests.
    c.set_read_timeout(120, 0);
    auto r = c.Post("/ipc/version_app", "{}", "application/json");
    lentes.arreter();
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 200);
}

// Clients that send their requests one byte a second, for as long as they
// are let: the program stops at once, well within the time a request is
// given, and ends their connections.
TEST_F(ServeurEssai, s_arrete_sans_attendre_les_requetes_au_goutte_a_goutte) {
    GoutteAGoutte lentes(port, 5);
    std::this_thread::sleep_for(2s);
    programme->terminer();
    // The bound is the point of this test: the slow clients are still sending, and waiting for
    // their requests to finish would exceed it.
    const auto code = programme->attendre(15s);
    // The sending thread is stopped before the test reads from the same connections.
    lentes.arreter();
    EXPECT_EQ(code, 0);
    for (auto& l : lentes.prises())
        EXPECT_EQ(l->recevoir(), "");  // closed without an answer
}

// The connections are raw and nothing reads them at first, so a hundred streams stay pending while
// one command must still get through.
TEST_F(ServeurEssai, les_commandes_repondent_avec_cent_flux_ouverts) {
    const std::string requete = "GET /evenements HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    std::vector<std::unique_ptr<Prise>> flux;
    for (int i = 0; i < 100; ++i) {
        flux.push_back(std::make_unique<Prise>(port));
        ASSERT_TRUE(flux.back()->connectee());
        flux.back()->envoyer(requete);
    }
    auto c = client();
    c.set_read_timeout(30, 0);
    auto r = c.Post("/ipc/version_app", "{}", "application/json");
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "\"" + std::string(foliens::commun::version_foliens()) + "\"");

    // Some streams are served, the others refused at once.
    int ouverts = 0, refuses = 0;
    for (auto& f : flux) {
        // An open stream's head ends with a blank line, so recevoir can return while the stream
        // itself goes on.
        auto tete = f->recevoir();
        ouverts += tete.starts_with("HTTP/1.1 200");
        refuses += tete.starts_with("HTTP/1.1 503");
    }
    EXPECT_GT(ouverts, 0);
    EXPECT_GT(refuses, 0);
    // Together with the counts above, this rules out a connection left without an answer or given
    // another status.
    EXPECT_EQ(ouverts + refuses, 100);

    // Once their browsers are gone, the streams' places are free again.
    flux.clear();
    bool rouvert = false;
    // The places need not be free at once, so a new connection is tried every 200 ms for up to 60
    // s. A refused one is dropped, and the next attempt starts afresh.
    for (auto fin = std::chrono::steady_clock::now() + 60s; !rouvert && std::chrono::steady_clock::now() < fin;) {
        Prise nouveau(port);
        nouveau.envoyer(requete);
        rouvert = nouveau.recevoir().starts_with("HTTP/1.1 200");
        if (!rouvert)
            std::this_thread::sleep_for(200ms);
    }
    EXPECT_TRUE(rouvert);
}

}  // namespace

TEST_F(ServeurEssai, refuse_des_arguments_trop_imbriques_sans_tomber) {
    auto c = client();
    // 200000 levels would exhaust the stack of a parser that recurses without a limit. The
    // enclosing object counts as a level too, so the 127 arrays used further down make exactly the
    // permitted 128.
    const std::string profond = std::string(200000, '[') + std::string(200000, ']');
    // A plain command and a plugin command are both tried, so the limit must hold for either kind
    // of name and give the same message.
    for (const char* nom : {"version_app", "plugin%3Aapp%7Cversion"}) {
        auto r = c.Post((std::string("/ipc/") + nom).c_str(), "{\"a\":" + profond + "}", "application/json");
        ASSERT_TRUE(r) << nom;
        EXPECT_EQ(r->status, 422) << nom;
        EXPECT_EQ(r->body, "\"arguments trop imbriqués : au plus 128 niveaux de tableaux et d'objets\"") << nom;
    }
    // 128 levels in all still pass, and the program still answers.
    auto r = c.Post("/ipc/version_app", "{\"a\":" + std::string(127, '[') + std::string(127, ']') + "}",
                    "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
}
