// The window "main": a GTK window without system decorations holding one
// WebKitGTK view. The page comes from the embedded table through the page
// scheme; local files through the asset scheme; calls through a script
// message handler with replies, and raw bodies through a POST on the page's
// own origin. Built as a library of its own (module_fenetre.hpp).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <gio/gunixinputstream.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <foliens/commun/json_profondeur.hpp>
#include <foliens/commun/texte.hpp>
#include <foliens/plateforme/ouvrir.hpp>
#include <foliens/plateforme/plage.hpp>

#include "boucle.hpp"
#include "coquille.hpp"
#include "module_fenetre.hpp"

namespace foliens::plateforme::interne {

namespace {

using json = nlohmann::json;

// "text/html; charset=utf-8" gives "text/html". Without a semicolon, find returns npos and the
// whole type is kept.
std::string type_sans_parametres(std::string_view type) {
    return std::string(type.substr(0, type.find(';')));
}

// The most bytes one range answer of the file scheme holds.
constexpr std::uint64_t morceau_plage = 8 * 1024 * 1024;

// A view that has loaded nothing has a null address, which counts as foreign.
bool est_page(const char* uri) { return uri != nullptr && est_adresse_page(uri); }

// Answers with the stream's `taille` bytes (the stream is released here); no
// status leaves WebKit's own.
void repondre_flux(WebKitURISchemeRequest* requete, GInputStream* flux, gint64 taille, std::optional<guint> statut,
                   std::string_view type, const std::vector<std::pair<std::string, std::string>>& entetes) {
    WebKitURISchemeResponse* reponse = webkit_uri_scheme_response_new(flux, taille);
    if (statut) webkit_uri_scheme_response_set_status(reponse, *statut, nullptr);
    const std::string type_texte(type);
    webkit_uri_scheme_response_set_content_type(reponse, type_texte.c_str());
    // With headers of its own, the response takes its type from them.
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(h, "Content-Type", type_texte.c_str());
    // Appended rather than replaced, so a header name may occur more than once in the list.
    for (const auto& [nom, valeur] : entetes)
        soup_message_headers_append(h, nom.c_str(), valeur.c_str());
    // The response takes ownership of the headers, which is why they are not freed here.
    webkit_uri_scheme_response_set_http_headers(reponse, h);
    webkit_uri_scheme_request_finish_with_response(requete, reponse);
    // The response holds its own reference to the stream, so both local references can go once the
    // request is finished.
    g_object_unref(reponse);
    g_object_unref(flux);
}

void repondre_octets(WebKitURISchemeRequest* requete, guint statut, std::string_view type, std::string octets,
                     const std::vector<std::pair<std::string, std::string>>& entetes = {}) {
    // On the heap because WebKit reads the stream after this function has returned. The stream
    // gets no free function of its own: a std::string has to be deleted, which the attached data
    // does when the stream is finalized.
    auto* donnees = new std::string(std::move(octets));
    GInputStream* flux =
        g_memory_input_stream_new_from_data(donnees->data(), static_cast<gssize>(donnees->size()), nullptr);
    // The bytes live as long as the stream.
    g_object_set_data_full(G_OBJECT(flux), "octets", donnees, [](gpointer p) { delete static_cast<std::string*>(p); });
    repondre_flux(requete, flux, static_cast<gint64>(donnees->size()), statut, type, entetes);
}

void refuser(WebKitURISchemeRequest* requete, GIOErrorEnum code, const char* texte) {
    // The text is copied into the error and the error stays ours after the call, so callers may
    // pass a temporary string's c_str().
    GError* erreur = g_error_new_literal(G_IO_ERROR, code, texte);
    webkit_uri_scheme_request_finish_error(requete, erreur);
    g_error_free(erreur);
}

class FenetreGtk final : public Fenetre {
public:
    FenetreGtk(ServicesFenetre& coquille, GtkApplication* application) : coquille_(coquille) {
        const auto& cfg = coquille.configuration().fenetre;

        // A context of its own, so the two schemes are registered for this view only. Registration
        // has to come before the page is loaded; each callback receives `this` and finds the shell
        // through it.
        contexte_ = webkit_web_context_new();
        webkit_web_context_register_uri_scheme(contexte_, std::string(schema_page).c_str(), &FenetreGtk::sur_page,
                                               this, nullptr);
        webkit_web_context_register_uri_scheme(contexte_, std::string(schema_fichiers).c_str(),
                                               &FenetreGtk::sur_fichier, this, nullptr);
        WebKitSecurityManager* securite = webkit_web_context_get_security_manager(contexte_);
        // Marked secure so that the page counts as a secure context and its local files are not
        // blocked as mixed content; CORS-enabled so that its scripts may fetch from the file
        // scheme across origins.
        for (auto schema : {schema_page, schema_fichiers}) {
            std::string s(schema);
            webkit_security_manager_register_uri_scheme_as_secure(securite, s.c_str());
            webkit_security_manager_register_uri_scheme_as_cors_enabled(securite, s.c_str());
        }

        contenus_ = webkit_user_content_manager_new();
        // Connected before the handler is registered, so no message can arrive without a receiver.
        // The signal's detail and the name registered below must stay equal.
        g_signal_connect(contenus_, "script-message-with-reply-received::foliens",
                         G_CALLBACK(&FenetreGtk::sur_message), this);
        webkit_user_content_manager_register_script_message_handler_with_reply(contenus_, "foliens", nullptr);

        // Both properties can be set only at construction, hence g_object_new instead of a setter
        // afterwards.
        vue_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contexte_, "user-content-manager",
                                            contenus_, nullptr));
        WebKitSettings* reglages = webkit_web_view_get_settings(vue_);
        webkit_settings_set_enable_developer_extras(reglages, FALSE);
        webkit_settings_set_javascript_can_open_windows_automatically(reglages, FALSE);
        webkit_settings_set_allow_file_access_from_file_urls(reglages, FALSE);
        webkit_settings_set_allow_universal_access_from_file_urls(reglages, FALSE);
        webkit_settings_set_enable_back_forward_navigation_gestures(reglages, FALSE);
        // The variable's presence is enough, even with an empty value. sur_menu reads the same one
        // for the inspector entry.
        if (std::getenv("FOLIENS_CONSOLE_PAGE"))
            webkit_settings_set_enable_write_console_messages_to_stdout(reglages, TRUE);
        // Voice notes: the page records the microphone with MediaRecorder.
        webkit_settings_set_enable_media_stream(reglages, TRUE);
        // Peer connections for calls, where this WebKitGTK has them (the page
        // checks at run time and otherwise opens calls in the web office).
        webkit_settings_set_enable_webrtc(reglages, TRUE);
        g_signal_connect(vue_, "decide-policy", G_CALLBACK(&FenetreGtk::sur_politique), this);
        g_signal_connect(vue_, "permission-request", G_CALLBACK(&FenetreGtk::sur_permission), nullptr);
        // A crashed page process leaves the window blank: load the page again.
        g_signal_connect(vue_, "web-process-terminated",
                         G_CALLBACK(+[](WebKitWebView* vue, WebKitWebProcessTerminationReason, gpointer) {
                             webkit_web_view_reload(vue);
                         }),
                         nullptr);
        // GTK's drag functions need the press that started them, and the page's request comes too
        // late to carry it, so each press is recorded here.
        g_signal_connect(vue_, "button-press-event", G_CALLBACK(&FenetreGtk::sur_appui), this);
        g_signal_connect(vue_, "context-menu", G_CALLBACK(&FenetreGtk::sur_menu), nullptr);

        fenetre_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWindow* w = GTK_WINDOW(fenetre_);
        gtk_window_set_title(w, cfg.titre.c_str());
        gtk_window_set_default_size(w, cfg.largeur, cfg.hauteur);
        // Zeroed, and only the two minimum fields are filled: the hint mask below tells GTK to
        // ignore the others.
        GdkGeometry geometrie{};
        geometrie.min_width = cfg.largeur_minimale;
        geometrie.min_height = cfg.hauteur_minimale;
        gtk_window_set_geometry_hints(w, nullptr, &geometrie, GDK_HINT_MIN_SIZE);
        // The page draws its own title bar and resize edges.
        gtk_window_set_decorated(w, FALSE);
        gtk_window_set_icon_name(w, coquille.lancement().identifiant.c_str());
        gtk_container_add(GTK_CONTAINER(fenetre_), GTK_WIDGET(vue_));
        // GTK keeps an application running while it has windows; without an application, the
        // lifetime is left to whoever runs the loop.
        if (application)
            gtk_application_add_window(application, w);
        // Connected before the window is shown, so the first size is reported to the page as well.
        g_signal_connect(fenetre_, "configure-event", G_CALLBACK(&FenetreGtk::sur_configuration), this);
        g_signal_connect(fenetre_, "destroy", G_CALLBACK(&FenetreGtk::sur_destruction), this);

        // Loaded last, when schemes, message handler and policy callbacks are in place: the very
        // first request already goes through sur_politique and sur_page.
        std::string adresse = std::string(origine_page) + "/";
        webkit_web_view_load_uri(vue_, adresse.c_str());
        gtk_widget_show_all(fenetre_);
        gtk_window_present(w);
    }

    ~FenetreGtk() override {
        // Null when the user has already closed the window. Otherwise the handlers are
        // disconnected first, because destroying the window would run sur_destruction on an object
        // being torn down and ask the shell to quit.
        if (fenetre_) {
            g_signal_handlers_disconnect_by_data(fenetre_, this);
            gtk_widget_destroy(fenetre_);
        }
        // Released after the window, whose view uses both objects until it is destroyed.
        if (contenus_)
            g_object_unref(contenus_);
        if (contexte_)
            g_object_unref(contexte_);
    }

    void envoyer_evenement(std::string_view nom, std::string_view charge) override {
        // Events can still be queued on the loop after the window was destroyed; they are dropped.
        if (!vue_)
            return;
        // The payload is JSON text encoded once more, as a string, so nothing in it can run as
        // script. Name a with payload {"b":1} becomes recevoir("a","{\"b\":1}"), and the page
        // parses the second string itself.
        auto texte = [](std::string_view s) {
            return json(std::string(s)).dump(-1, ' ', false, json::error_handler_t::replace);
        };
        // The && test makes this a no-op while the page has not yet installed its bridge; events
        // sent before that are lost, not queued.
        std::string script = "window.__foliensPont&&window.__foliensPont.recevoir(" + texte(nom) + "," +
                             texte(charge) + ")";
        webkit_web_view_evaluate_javascript(vue_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    }

    void minimiser() override { gtk_window_iconify(GTK_WINDOW(fenetre_)); }
    void basculer_agrandissement() override {
        // Reads the window's real state instead of remembering one, since the window manager can
        // maximize it too.
        if (est_agrandie())
            gtk_window_unmaximize(GTK_WINDOW(fenetre_));
        else
            gtk_window_maximize(GTK_WINDOW(fenetre_));
    }
    // Behaves like a close request from the window manager; the destruction that follows reaches
    // sur_destruction, which ends the program.
    void fermer() override { gtk_window_close(GTK_WINDOW(fenetre_)); }
    bool est_agrandie() const override { return fenetre_ && gtk_window_is_maximized(GTK_WINDOW(fenetre_)); }
    void commencer_deplacement() override {
        // The window manager takes over the drag and needs the button, the position on the screen
        // and the time of the press that started it. These come from the last press seen by
        // sur_appui.
        gtk_window_begin_move_drag(GTK_WINDOW(fenetre_), static_cast<gint>(bouton_), static_cast<gint>(x_racine_),
                                   static_cast<gint>(y_racine_), temps_);
    }
    void commencer_redimension(Bord bord) override {
        // The starting value is only a placeholder: the switch covers all eight values of Bord.
        GdkWindowEdge cote = GDK_WINDOW_EDGE_SOUTH_EAST;
        switch (bord) {
        case Bord::Nord: cote = GDK_WINDOW_EDGE_NORTH; break;
        case Bord::Sud: cote = GDK_WINDOW_EDGE_SOUTH; break;
        case Bord::Est: cote = GDK_WINDOW_EDGE_EAST; break;
        case Bord::Ouest: cote = GDK_WINDOW_EDGE_WEST; break;
        case Bord::NordEst: cote = GDK_WINDOW_EDGE_NORTH_EAST; break;
        case Bord::NordOuest: cote = GDK_WINDOW_EDGE_NORTH_WEST; break;
        case Bord::SudEst: cote = GDK_WINDOW_EDGE_SOUTH_EAST; break;
        case Bord::SudOuest: cote = GDK_WINDOW_EDGE_SOUTH_WEST; break;
        }
        gtk_window_begin_resize_drag(GTK_WINDOW(fenetre_), cote, static_cast<gint>(bouton_),
                                     static_cast<gint>(x_racine_), static_cast<gint>(y_racine_), temps_);
    }
    void demander_attention(bool oui) override { gtk_window_set_urgency_hint(GTK_WINDOW(fenetre_), oui); }
    void restaurer() override { gtk_window_deiconify(GTK_WINDOW(fenetre_)); }
    void montrer() override { gtk_widget_show(fenetre_); }
    void focaliser() override { gtk_window_present(GTK_WINDOW(fenetre_)); }
    void centrer() override {
        GdkDisplay* affichage = gtk_widget_get_display(fenetre_);
        GdkMonitor* ecran = nullptr;
        // The monitor showing the window is preferred, then the primary one, then the first in the
        // list. A window not yet realized has no GdkWindow, and some displays name no primary
        // monitor.
        if (GdkWindow* g = gtk_widget_get_window(fenetre_))
            ecran = gdk_display_get_monitor_at_window(affichage, g);
        if (!ecran)
            ecran = gdk_display_get_primary_monitor(affichage);
        if (!ecran && gdk_display_get_n_monitors(affichage) > 0)
            ecran = gdk_display_get_monitor(affichage, 0);
        if (!ecran)
            return;
        GdkRectangle zone;
        // The work area leaves out panels and docks. For an area of 1920 by 1050 at (0, 30) and a
        // window of 1200 by 800, the window goes to x = 360 and y = 30 + 125 = 155.
        gdk_monitor_get_workarea(ecran, &zone);
        int largeur = 0, hauteur = 0;
        gtk_window_get_size(GTK_WINDOW(fenetre_), &largeur, &hauteur);
        // max(0, …) puts a window larger than the area at its top left corner, so the title bar
        // drawn by the page stays reachable. The move is a request: Wayland compositors place
        // windows themselves.
        gtk_window_move(GTK_WINDOW(fenetre_), zone.x + std::max(0, (zone.width - largeur) / 2),
                        zone.y + std::max(0, (zone.height - hauteur) / 2));
    }

    void choisir(const OptionsDialogue& options,
                 std::function<void(std::optional<std::vector<std::string>>)> fin) override {
        // Returns while the dialog is still open; the answer comes through the "response" signal.
        // The reference obtained here keeps the dialog alive until then.
        GtkFileChooserNative* dialogue = gtk_file_chooser_native_new(
            options.titre.empty() ? nullptr : options.titre.c_str(), GTK_WINDOW(fenetre_),
            options.dossier ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Ouvrir",
            "_Annuler");
        GtkFileChooser* choix = GTK_FILE_CHOOSER(dialogue);
        gtk_file_chooser_set_select_multiple(choix, options.plusieurs);
        gtk_file_chooser_set_local_only(choix, TRUE);
        if (!options.chemin_initial.empty()) {
            // With an error code, a path that cannot be examined counts as no folder instead of
            // throwing, and is then proposed as a file name.
            std::error_code e;
            if (std::filesystem::is_directory(options.chemin_initial, e))
                gtk_file_chooser_set_current_folder(choix, options.chemin_initial.c_str());
            else
                gtk_file_chooser_set_filename(choix, options.chemin_initial.c_str());
        }
        for (const auto& f : options.filtres) {
            GtkFileFilter* filtre = gtk_file_filter_new();
            gtk_file_filter_set_name(filtre, f.nom.c_str());
            for (const auto& extension : f.extensions) {
                // Both cases: the patterns are case-sensitive.
                std::string bas, haut;
                // "Jpg" gives the patterns *.jpg and *.JPG; a file ending in .Jpg matches neither.
                // The cast to unsigned char is required because tolower and toupper are undefined
                // for negative values, which UTF-8 bytes can be.
                for (char c : extension) {
                    bas += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                    haut += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                }
                gtk_file_filter_add_pattern(filtre, ("*." + bas).c_str());
                gtk_file_filter_add_pattern(filtre, ("*." + haut).c_str());
            }
            // The chooser takes over the filter, so there is nothing to release here.
            gtk_file_chooser_add_filter(choix, filtre);
        }
        // The signal carries a single pointer, so the callback goes to the heap. The handler owns
        // it and frees it after the one response.
        auto* suite = new std::function<void(std::optional<std::vector<std::string>>)>(std::move(fin));
        g_signal_connect(dialogue, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint reponse, gpointer p) {
                             std::unique_ptr<std::function<void(std::optional<std::vector<std::string>>)>> suite(
                                 static_cast<std::function<void(std::optional<std::vector<std::string>>)>*>(p));
                             // Stays empty for Cancel and for a closed dialog, which tells the
                             // caller apart from an accepted choice.
                             std::optional<std::vector<std::string>> choisis;
                             if (reponse == GTK_RESPONSE_ACCEPT) {
                                 choisis.emplace();
                                 // Both the list and its strings belong to the caller: each name
                                 // is copied and freed in the loop, then the list itself.
                                 GSList* noms = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                                 for (GSList* n = noms; n; n = n->next) {
                                     choisis->emplace_back(static_cast<char*>(n->data));
                                     g_free(n->data);
                                 }
                                 g_slist_free(noms);
                             }
                             (*suite)(std::move(choisis));
                             // Drops the reference held since the dialog was created; the file
                             // names have been copied by now.
                             g_object_unref(d);
                         }),
                         suite);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialogue));
    }

    void capturer(const std::string& png, std::function<void(std::expected<void, std::string>)> fin) override {
        struct Capture {
            std::string png;
            std::function<void(std::expected<void, std::string>)> fin;
        };
        // Owned by the pending snapshot: the completion callback takes it back in a unique_ptr, so
        // it is freed on every path after `fin` has been called once.
        auto* c = new Capture{png, std::move(fin)};
        webkit_web_view_get_snapshot(
            vue_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            +[](GObject* source, GAsyncResult* resultat, gpointer p) {
                std::unique_ptr<Capture> c(static_cast<Capture*>(p));
                GError* erreur = nullptr;
                cairo_surface_t* surface =
                    webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), resultat, &erreur);
                if (!surface) {
                    // The message is copied before the error that holds it is freed.
                    std::string texte = erreur ? erreur->message : "capture impossible";
                    if (erreur)
                        g_error_free(erreur);
                    return c->fin(std::unexpected(texte));
                }
                cairo_status_t statut = cairo_surface_write_to_png(surface, c->png.c_str());
                cairo_surface_destroy(surface);
                // A full disk or a missing folder shows only in this status; the surface is no
                // longer needed to read it.
                if (statut != CAIRO_STATUS_SUCCESS)
                    return c->fin(std::unexpected(std::string(cairo_status_to_string(statut))));
                c->fin({});
            },
            c);
    }

private:
    // Judged by the address the view shows at the moment of the call, never by anything the caller
    // says about itself. The bridge, raw calls and the file scheme all depend on it.
    Origine origine() const {
        return est_page(vue_ ? webkit_web_view_get_uri(vue_) : nullptr) ? Origine::Locale : Origine::Distante;
    }

    // --- page scheme: the embedded files, and POST /ipc/NAME for raw bodies
    static void sur_page(WebKitURISchemeRequest* requete, gpointer donnees) {
        auto* soi = static_cast<FenetreGtk*>(donnees);
        const char* uri = webkit_uri_scheme_request_get_uri(requete);
        // Checked before method and path, so an address that is not the page's cannot reach a
        // command either.
        if (!est_page(uri))
            return refuser(requete, G_IO_ERROR_PERMISSION_DENIED, "origine refusée");
        const char* methode = webkit_uri_scheme_request_get_http_method(requete);
        std::string chemin = webkit_uri_scheme_request_get_path(requete);
        // "/ipc/" has five characters, so "/ipc/abc" passes "abc" on. A POST to any other path
        // falls into the method check below and is refused.
        if (methode && std::string_view(methode) == "POST" && chemin.starts_with("/ipc/"))
            return soi->appel_brut(requete, chemin.substr(5));
        // A missing method is treated as GET. HEAD gets the same answer as GET, body included.
        if (methode && std::string_view(methode) != "GET" && std::string_view(methode) != "HEAD")
            return refuser(requete, G_IO_ERROR_NOT_SUPPORTED, "méthode refusée");
        const Actif* actif = chercher_actif(soi->coquille_.configuration().actifs, chemin);
        if (!actif)
            return refuser(requete, G_IO_ERROR_NOT_FOUND, "introuvable");
        std::vector<std::pair<std::string, std::string>> entetes{{"X-Content-Type-Options", "nosniff"}};
        // The policy governs a document and what it loads, so scripts, styles and images go out
        // without it.
        if (est_document(*actif))
            entetes.emplace_back("Content-Security-Policy", soi->coquille_.configuration().politique_fenetre);
        auto octets = contenu_actif(*actif);
        if (!octets)
            return refuser(requete, G_IO_ERROR_FAILED, octets.error().c_str());
        // Only the bare type is announced; parameters such as a charset are cut off.
        repondre_octets(requete, 200, type_sans_parametres(actif->type), std::move(*octets), entetes);
    }

    // State of one request body being read, passed from callback to callback as a raw pointer. It
    // holds a reference to the request and one to the stream; terminer_lecture or
    // abandonner_lecture ends it, and exactly one of them must run.
    struct LectureCorps {
        FenetreGtk* fenetre;
        WebKitURISchemeRequest* requete;
        GInputStream* flux;
        std::string nom;
        std::string corps;
        std::vector<std::pair<std::string, std::string>> entetes;
    };

    void appel_brut(WebKitURISchemeRequest* requete, std::string_view nom_encode) {
        // Command names contain characters such as "|" that are escaped in a URL: "a%7Cb" becomes
        // "a|b". A broken escape or an empty name is refused before anything is allocated.
        auto nom = decoder_pourcent(nom_encode);
        if (!nom || nom->empty())
            return refuser(requete, G_IO_ERROR_INVALID_ARGUMENT, "nom de commande illisible");
        auto* lecture = new LectureCorps{this, requete, webkit_uri_scheme_request_get_http_body(requete), *nom, {}, {}};
        // WebKit's own reference may end with the scheme callback, while the body and the answer
        // arrive later.
        g_object_ref(requete);
        if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(requete)) {
            soup_message_headers_foreach(
                h,
                +[](const char* n, const char* v, gpointer p) {
                    // Lower-cased because header names ignore case; terminer_lecture can then look
                    // for "content-type" with a plain comparison.
                    std::string bas = commun::minuscules_ascii(n);
                    static_cast<LectureCorps*>(p)->entetes.emplace_back(std::move(bas), v);
                },
                lecture);
        }
        // NB: a body larger than the bridge's limit is refused before any of it
        // is read when its length is announced, else as soon as it passes the limit.
        if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(requete)) {
            // Only a declared length can be tested here. With any other encoding, the size is
            // unknown until the bytes arrive, and lire_suite does the counting.
            if (soup_message_headers_get_encoding(h) == SOUP_ENCODING_CONTENT_LENGTH &&
                static_cast<std::uint64_t>(soup_message_headers_get_content_length(h)) > corps_max)
                return abandonner_lecture(lecture, "requête trop volumineuse");
        }
        // No body stream: an empty body (an empty dropped file).
        if (!lecture->flux)
            return terminer_lecture(lecture);
        lire_suite(lecture);
    }

    static void abandonner_lecture(LectureCorps* lecture, const char* texte) {
        // Frees the state on return. The request is still needed for the refusal, so its reference
        // is dropped last.
        std::unique_ptr<LectureCorps> garde(lecture);
        if (lecture->flux)
            g_object_unref(lecture->flux);
        refuser(lecture->requete, G_IO_ERROR_FAILED, texte);
        g_object_unref(lecture->requete);
    }

    static void lire_suite(LectureCorps* lecture) {
        // One read of at most 64 KiB at a time. The callback starts the next one, so the window
        // stays responsive during a large upload and the blocks are appended in order.
        g_input_stream_read_bytes_async(
            lecture->flux, 65536, G_PRIORITY_DEFAULT, nullptr,
            +[](GObject* source, GAsyncResult* resultat, gpointer p) {
                auto* lecture = static_cast<LectureCorps*>(p);
                GError* erreur = nullptr;
                GBytes* morceau = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), resultat, &erreur);
                if (!morceau) {
                    if (erreur)
                        g_error_free(erreur);
                    // A body that could not be read whole is never passed on in part.
                    return abandonner_lecture(lecture, "corps de la requête illisible");
                }
                gsize taille = 0;
                const auto* octets = static_cast<const char*>(g_bytes_get_data(morceau, &taille));
                // An empty block, unlike a null one, is the normal end of the stream.
                if (taille == 0) {
                    g_bytes_unref(morceau);
                    return terminer_lecture(lecture);
                }
                // Tested before the append, so the buffer never passes the limit. corps_max is
                // 105,906,176 bytes: a body of exactly that size is accepted, one byte more is
                // refused.
                if (lecture->corps.size() + taille > corps_max) {
                    g_bytes_unref(morceau);
                    return abandonner_lecture(lecture, "requête trop volumineuse");
                }
                // The bytes belong to the block, so they are copied before it is released.
                lecture->corps.append(octets, taille);
                g_bytes_unref(morceau);
                lire_suite(lecture);
            },
            lecture);
    }

    static void terminer_lecture(LectureCorps* lecture) {
        std::unique_ptr<LectureCorps> garde(lecture);
        if (lecture->flux)
            g_object_unref(lecture->flux);
        Appel appel;
        appel.nom = lecture->nom;
        // A raw body travels in `corps`, with an empty object as its arguments, so the shell's
        // checks and parsing find valid JSON in both cases.
        appel.arguments = "{}";
        appel.entetes = std::move(lecture->entetes);
        bool json_envoye = false;
        // The prefix test also accepts "application/json; charset=utf-8". The headers are read
        // from `appel` because they have just been moved out of `lecture`.
        for (const auto& [n, v] : appel.entetes)
            if (n == "content-type" && v.starts_with("application/json"))
                json_envoye = true;
        // JSON bodies become the arguments, and an empty one reads as an empty object.
        if (json_envoye)
            appel.arguments = lecture->corps.empty() ? std::string("{}") : lecture->corps;
        else
            appel.corps = std::move(lecture->corps);
        // Copied out because `lecture` is freed when this function returns, while the answer may
        // come much later.
        WebKitURISchemeRequest* requete = lecture->requete;
        FenetreGtk* soi = lecture->fenetre;
        // The answer may come from another thread, but WebKit's objects belong to the main loop,
        // hence the second hop. It must be given once only, as it drops the reference taken in
        // appel_brut; a refused call gives status 422 with its error as JSON.
        soi->coquille_.traiter(std::move(appel), ContexteAppel{"main", soi->origine()}, [requete](Reponse r) {
            sur_boucle([requete, r] {
                repondre_octets(requete, r.acceptee ? 200 : 422, "application/json", r.json,
                                {{"Cache-Control", "no-store"}});
                g_object_unref(requete);
            });
        });
    }

    // --- asset scheme: files of the allowed folders only
    static void sur_fichier(WebKitURISchemeRequest* requete, gpointer donnees) {
        auto* soi = static_cast<FenetreGtk*>(donnees);
        // The test is on the page shown, not on the file asked for: a foreign document in the view
        // gets no local file at all.
        if (soi->origine() != Origine::Locale)
            return refuser(requete, G_IO_ERROR_PERMISSION_DENIED, "origine refusée");
        auto chemin = decoder_pourcent(webkit_uri_scheme_request_get_path(requete));
        if (!chemin)
            return refuser(requete, G_IO_ERROR_INVALID_ARGUMENT, "chemin illisible");
        // The decoded path goes through the shared scope, and only the path it returns is opened,
        // never the one the page sent.
        auto resolu = soi->coquille_.portee().resoudre(*chemin);
        if (!resolu) {
            // Only a missing file is reported as such; every other refusal of the scope becomes
            // "permission denied".
            auto code = resolu.error() == ErreurPortee::Introuvable ? G_IO_ERROR_NOT_FOUND : G_IO_ERROR_PERMISSION_DENIED;
            return refuser(requete, code, std::string(texte_erreur(resolu.error())).c_str());
        }
        auto ouvert = FichierLu::ouvrir(*resolu);
        if (!ouvert)
            return refuser(requete, G_IO_ERROR_NOT_FOUND, ouvert.error().c_str());
        const std::uint64_t taille = ouvert->taille();
        const char* entete = nullptr;
        if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(requete))
            entete = soup_message_headers_get_one(h, "Range");
        // A missing Range header is passed as an empty string; if neither case below applies, the
        // whole file is sent.
        auto demande = lire_plage(entete ? entete : "", taille);
        // Guessed from the name alone, as no content is supplied. The fallback
        // "application/octet-stream" serves when no MIME type comes out.
        gchar* type_devine = g_content_type_guess(resolu->c_str(), nullptr, 0, nullptr);
        gchar* mime_devine = type_devine ? g_content_type_get_mime_type(type_devine) : nullptr;
        const std::string mime = mime_devine ? mime_devine : "application/octet-stream";
        g_free(mime_devine);
        g_free(type_devine);
        // The file scheme is another origin for the page, so its scripts can read the answer only
        // with this permission. Accept-Ranges tells the media player that it may seek.
        std::vector<std::pair<std::string, std::string>> entetes{
            {"Access-Control-Allow-Origin", std::string(origine_page)},
            {"X-Content-Type-Options", "nosniff"},
            {"Accept-Ranges", "bytes"},
        };
        // No bytes go with a 416; the Content-Range header gives the real size so the client can
        // correct its request.
        if (demande.genre == GenrePlage::HorsLimites) {
            entetes.emplace_back("Content-Range", content_range_hors_limites(taille));
            return repondre_octets(requete, 416, mime, std::string(), entetes);
        }
        if (demande.genre == GenrePlage::Partielle) {
            // A range is answered from memory, so at most `morceau_plage`
            // bytes: a longer one is cut there (Content-Range says so) and the
            // player asks again from where the answer stopped.
            Plage plage = demande.plage;
            // The end is inclusive, hence the -1. For "bytes=0-" on a 20 MiB file, the end
            // 20,971,519 is cut to 8,388,607, exactly 8,388,608 bytes, and the player continues
            // from 8,388,608.
            plage.fin = std::min(plage.fin, plage.debut + morceau_plage - 1);
            auto octets = ouvert->lire(plage.debut, plage.longueur());
            if (!octets)
                return refuser(requete, G_IO_ERROR_FAILED, octets.error().c_str());
            // A read can return less than asked, for instance when the file has shrunk since it
            // was opened. The announced end follows the bytes really held, because Content-Range
            // has to agree with the body.
            plage.fin = plage.debut + octets->size() - 1;
            entetes.emplace_back("Content-Range", content_range(plage, taille));
            return repondre_octets(requete, 206, mime, std::move(*octets), entetes);
        }
        // The whole file streams from the descriptor already opened.
        GInputStream* flux = g_unix_input_stream_new(ouvert->descripteur(), FALSE);
        // Streaming goes on after this function returns, so the open file moves to the heap and is
        // deleted with the stream. FALSE above tells the stream not to close a descriptor it does
        // not own.
        auto* garde = new FichierLu(std::move(*ouvert));
        g_object_set_data_full(G_OBJECT(flux), "fichier", garde, [](gpointer p) { delete static_cast<FichierLu*>(p); });
        // Without a status, WebKit treats the answer as an ordinary success.
        repondre_flux(requete, flux, static_cast<gint64>(taille), std::nullopt, mime, entetes);
    }

    // --- the bridge: {"nom", "arguments"} in, {"ok", "valeur"} out
    static gboolean sur_message(WebKitUserContentManager*, JSCValue* valeur, WebKitScriptMessageReply* reponse,
                                gpointer donnees) {
        auto* soi = static_cast<FenetreGtk*>(donnees);
        JSCContext* contexte = jsc_value_get_context(valeur);
        std::string texte;
        // A message of any other type leaves the text empty, which does not parse and so ends in
        // the "illisible" answer below.
        if (jsc_value_is_string(valeur)) {
            gchar* s = jsc_value_to_string(valeur);
            texte = s ? s : "";
            g_free(s);
        }
        // The envelope adds one level around the arguments; deeper messages are
        // refused unparsed, like the arguments at the shell.
        json message = commun::json_trop_imbrique(texte, commun::profondeur_json_max + 1)
                           ? json(json::value_t::discarded)
                           : json::parse(texte, nullptr, false);
        // Both are borrowed from the signal and would be gone by the time a late answer arrives.
        // The reply function drops the two references, so it has to run exactly once.
        g_object_ref(contexte);
        webkit_script_message_reply_ref(reponse);
        // The answer's JSON is inserted unquoted: an accepted 1 gives {"ok":true,"valeur":1}. Any
        // Reponse must therefore hold one valid JSON value. The hop to the loop is needed because
        // an application may answer from its own thread.
        Repondre repondre = [contexte, reponse](Reponse r) {
            sur_boucle([contexte, reponse, r] {
                std::string enveloppe =
                    std::string("{\"ok\":") + (r.acceptee ? "true" : "false") + ",\"valeur\":" + r.json + "}";
                JSCValue* v = jsc_value_new_string(contexte, enveloppe.c_str());
                webkit_script_message_reply_return_value(reponse, v);
                g_object_unref(v);
                webkit_script_message_reply_unref(reponse);
                g_object_unref(contexte);
            });
        };
        // Discarded is tested first and the type of "nom" last, so each test can rely on the ones
        // before it.
        if (message.is_discarded() || !message.is_object() || !message.contains("nom") || !message["nom"].is_string()) {
            // The inner quotes make the text a JSON string, as the envelope requires.
            repondre({false, "\"message du pont illisible\""});
            return TRUE;
        }
        Appel appel;
        appel.nom = message["nom"].get<std::string>();
        // Written back to text because the shell and the application take arguments as a string.
        // Absent arguments become an empty object, while an explicit null stays null.
        appel.arguments = message.contains("arguments")
                              ? message["arguments"].dump(-1, ' ', false, json::error_handler_t::replace)
                              : std::string("{}");
        soi->coquille_.traiter(std::move(appel), ContexteAppel{"main", soi->origine()}, std::move(repondre));
        // TRUE tells WebKit that the reply is handled here, even if it is sent later.
        return TRUE;
    }

    // Navigation never leaves the embedded page; links to the web or to mail
    // that the user follows open in the system's handler.
    static gboolean sur_politique(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer) {
        // Other decisions, such as those on responses, keep WebKit's default behaviour.
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // Only a navigation in place is let through: the page's own address in a new window is
        // ignored below.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && est_page(uri)) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        // Without a user gesture the address is dropped, so a script cannot start the browser or
        // the mail program by itself. Other schemes, such as file:, are not handed to the system
        // either.
        if (uri && webkit_navigation_action_is_user_gesture(action)) {
            std::string_view u(uri);
            if (u.starts_with("https://") || u.starts_with("http://") || u.starts_with("mailto:") || u.starts_with("tel:"))
                (void)ouvrir_url(u);
        }
        // Reached also after the link was opened outside: a click on an https link starts the
        // browser and the view stays on its page.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    // Microphone, camera and screen for the embedded page; every other
    // request (device list, location, notifications, …) and every other
    // origin is refused without asking the user.
    static gboolean sur_permission(WebKitWebView* vue, WebKitPermissionRequest* demande, gpointer) {
        // Denied unless proven otherwise: a request that is not for user media never changes this
        // value.
        bool accorder = false;
        if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(demande)) {
            auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(demande);
            // One request can cover several devices, for example microphone and camera for a video
            // call, so they are collected and judged together with the page's address.
            std::vector<Peripherique> demandes;
            if (webkit_user_media_permission_is_for_audio_device(media))
                demandes.push_back(Peripherique::Micro);
            if (webkit_user_media_permission_is_for_video_device(media))
                demandes.push_back(Peripherique::Camera);
            if (webkit_user_media_permission_is_for_display_device(media))
                demandes.push_back(Peripherique::Ecran);
            const char* adresse = webkit_web_view_get_uri(vue);
            accorder = accorder_peripheriques(demandes, adresse ? adresse : "");
        }
        if (accorder)
            webkit_permission_request_allow(demande);
        else
            webkit_permission_request_deny(demande);
        // The request has been answered on either path; TRUE stops WebKit from applying its own
        // default.
        return TRUE;
    }

    // The page's own menu stays; of the view's menu only the editing and
    // spelling entries remain (no navigation, new windows or downloads).
    static gboolean sur_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
        // A copy of the list, because removing an entry changes the menu's own list while it is
        // being walked.
        GList* elements = g_list_copy(webkit_context_menu_get_items(menu));
        for (GList* e = elements; e; e = e->next) {
            auto* element = static_cast<WebKitContextMenuItem*>(e->data);
            // A list of what is kept rather than of what is removed: entries added by a later
            // WebKitGTK disappear until they are named here.
            switch (webkit_context_menu_item_get_stock_action(element)) {
            case WEBKIT_CONTEXT_MENU_ACTION_COPY:
            case WEBKIT_CONTEXT_MENU_ACTION_CUT:
            case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
            case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
            case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
            case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
            case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
            case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
            case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
            case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
            case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
            case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
                break;
            // Kept only when the console variable is set; otherwise it falls through and is
            // removed like the rest.
            case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
                if (std::getenv("FOLIENS_CONSOLE_PAGE"))
                    break;
                [[fallthrough]];
            default:
                webkit_context_menu_remove(menu, element);
            }
        }
        g_list_free(elements);
        // Nothing left (separators only): no menu at all.
        bool utile = false;
        for (GList* e = webkit_context_menu_get_items(menu); e; e = e->next)
            if (!webkit_context_menu_item_is_separator(static_cast<WebKitContextMenuItem*>(e->data)))
                utile = true;
        // For this signal TRUE means "handled", which shows no menu; FALSE lets WebKit show what
        // remains.
        return utile ? FALSE : TRUE;
    }

    static gboolean sur_appui(GtkWidget*, GdkEventButton* evenement, gpointer donnees) {
        auto* soi = static_cast<FenetreGtk*>(donnees);
        // Screen coordinates, not those of the view, because the window manager knows only the
        // screen.
        soi->bouton_ = evenement->button;
        soi->x_racine_ = evenement->x_root;
        soi->y_racine_ = evenement->y_root;
        soi->temps_ = evenement->time;
        // FALSE lets the press go on to the page, which needs it for its own buttons and title
        // bar.
        return FALSE;
    }

    static gboolean sur_configuration(GtkWidget*, GdkEventConfigure* evenement, gpointer donnees) {
        auto* soi = static_cast<FenetreGtk*>(donnees);
        // The event also fires when the window only moves, so the size is compared with the last
        // one reported. The stored size starts at 0 by 0, which makes the first event count as a
        // change.
        if (evenement->width != soi->largeur_ || evenement->height != soi->hauteur_) {
            soi->largeur_ = evenement->width;
            soi->hauteur_ = evenement->height;
            // Goes through the shell, so any registered Diffuseur receives it too. A window of
            // 1000 by 700 sends {"hauteur":700,"largeur":1000}; the keys come out sorted.
            soi->coquille_.emettre("fenetre-redimensionnee",
                                   json{{"largeur", evenement->width}, {"hauteur", evenement->height}}.dump());
        }
        return FALSE;
    }

    static void sur_destruction(GtkWidget*, gpointer donnees) {
        auto* soi = static_cast<FenetreGtk*>(donnees);
        // GTK is destroying both widgets. The null pointers make envoyer_evenement drop its
        // events, origine answer Distante and the destructor skip the window.
        soi->fenetre_ = nullptr;
        soi->vue_ = nullptr;
        // The stored code is passed back: after quitter(3) has led to this destruction, a plain 0
        // here would overwrite the 3.
        soi->coquille_.quitter(soi->coquille_.code_sortie());
    }

    // Not owned; the shell must outlive the window, whose callbacks all go through it.
    ServicesFenetre& coquille_;
    // This and the content manager are references held by this object and released in the
    // destructor.
    WebKitWebContext* contexte_ = nullptr;
    WebKitUserContentManager* contenus_ = nullptr;
    // Owned by the window that contains it, so it is never released here, only set to null on
    // destruction.
    WebKitWebView* vue_ = nullptr;
    GtkWidget* fenetre_ = nullptr;
    // The last press seen in the view. Until there is one, a drag is started with button 1,
    // position (0, 0) and the current time.
    guint bouton_ = 1;
    double x_racine_ = 0;
    double y_racine_ = 0;
    guint32 temps_ = GDK_CURRENT_TIME;
    int largeur_ = 0;
    int hauteur_ = 0;
};

// The functions are given by position, so their order must match the fields of ModuleFenetre. The
// first returns false, for example when no display can be opened, instead of ending the process as
// gtk_init would.
const ModuleFenetre module_gtk{
    [] { return gtk_init_check(nullptr, nullptr) != FALSE; },
    [](const char* identifiant) {
        // With this flag a second launch sends its command line to the process already running,
        // where it can be handled as a second instance.
        return G_APPLICATION(gtk_application_new(identifiant, G_APPLICATION_HANDLES_COMMAND_LINE));
    },
    [](ServicesFenetre& services, GApplication* application) -> std::unique_ptr<Fenetre> {
        // The application may be null, and the cast is then skipped: the window works without one.
        return std::make_unique<FenetreGtk>(services, application ? GTK_APPLICATION(application) : nullptr);
    },
};

}  // namespace

}  // namespace foliens::plateforme::interne

// The library's one exported name (fenetre.map).
extern "C" const foliens::plateforme::interne::ModuleFenetre* foliens_module_fenetre() {
    // A constant with static lifetime: the caller does not free it, and it is valid as long as the
    // library stays loaded. C linkage keeps the name unmangled so that it can be looked up at run
    // time.
    return &foliens::plateforme::interne::module_gtk;
}
