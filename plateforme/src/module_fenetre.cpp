// Loading the window's library from the bytes the program carries: copied
// into an anonymous memory file, sealed, and opened by the dynamic loader
// through its /proc path. The file stays open while the process runs (the
// sanitisers' reports read the library's symbols there).

#include "module_fenetre.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#ifndef FOLIENS_MODULE_FENETRE
#error "FOLIENS_MODULE_FENETRE must name the window's library"
#endif

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

// The library's bytes, in the program's read-only data.
asm(".pushsection .rodata.foliens_fenetre,\"a\",@progbits\n"
    ".balign 64\n"
    ".globl foliens_octets_fenetre_debut\n"
    ".hidden foliens_octets_fenetre_debut\n"
    ".globl foliens_octets_fenetre_fin\n"
    ".hidden foliens_octets_fenetre_fin\n"
    "foliens_octets_fenetre_debut:\n"
    ".incbin \"" FOLIENS_MODULE_FENETRE "\"\n"
    "foliens_octets_fenetre_fin:\n"
    ".popsection\n");
extern "C" const unsigned char foliens_octets_fenetre_debut[];
extern "C" const unsigned char foliens_octets_fenetre_fin[];

namespace foliens::plateforme::interne {

namespace {

std::string texte_errno(std::string_view quoi) {
    return std::string(quoi) + " : " + std::strerror(errno);
}

std::expected<const ModuleFenetre*, std::string> ouvrir_module() {
    // Where the system refuses executable memory files unless asked, the
    // flag asks; a kernel that does not know it takes the call without it.
    int fd = ::memfd_create("foliens-fenetre", MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_EXEC);
    if (fd < 0 && errno == EINVAL)
        fd = ::memfd_create("foliens-fenetre", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return std::unexpected(texte_errno("fichier en mémoire refusé"));
    const unsigned char* octets = foliens_octets_fenetre_debut;
    std::size_t reste = static_cast<std::size_t>(foliens_octets_fenetre_fin - foliens_octets_fenetre_debut);
    while (reste > 0) {
        ssize_t n = ::write(fd, octets, reste);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            auto erreur = texte_errno("écriture de la bibliothèque");
            ::close(fd);
            return std::unexpected(erreur);
        }
        octets += n;
        reste -= static_cast<std::size_t>(n);
    }
    // Nothing may change the library once it is written.
    if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        auto erreur = texte_errno("scellement de la bibliothèque");
        ::close(fd);
        return std::unexpected(erreur);
    }
    std::string chemin = "/proc/self/fd/" + std::to_string(fd);
    void* bibliotheque = ::dlopen(chemin.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!bibliotheque) {
        const char* erreur = ::dlerror();
        ::close(fd);
        return std::unexpected(std::string(erreur ? erreur : "chargement impossible"));
    }
    auto entree = reinterpret_cast<EntreeModuleFenetre>(::dlsym(bibliotheque, entree_module_fenetre));
    if (!entree)
        return std::unexpected(std::string("la bibliothèque n'exporte pas ") + entree_module_fenetre);
    return entree();
}

}  // namespace

std::expected<const ModuleFenetre*, std::string> charger_module_fenetre() {
    static const auto module = ouvrir_module();
    return module;
}

}  // namespace foliens::plateforme::interne
