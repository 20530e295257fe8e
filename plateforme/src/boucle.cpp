#include "boucle.hpp"

#include <glib.h>

namespace foliens::plateforme::interne {

void sur_boucle(std::function<void()> travail) {
    GMainContext* contexte = g_main_context_default();
    if (g_main_context_is_owner(contexte)) {
        travail();
        return;
    }
    auto* tache = new std::function<void()>(std::move(travail));
    // Always queued on the main context, never run on the calling thread,
    // even when the loop is not iterating at this moment.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer donnees) -> gboolean {
            (*static_cast<std::function<void()>*>(donnees))();
            return G_SOURCE_REMOVE;
        },
        tache, [](gpointer donnees) { delete static_cast<std::function<void()>*>(donnees); });
    g_source_attach(source, contexte);
    g_source_unref(source);
}

}  // namespace foliens::plateforme::interne
