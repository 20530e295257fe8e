// Takes a picture of the whole X display (the test display) as a PNG file and
// prints one line: "pixels N empreinte H", N the number of pixels of the
// colour given as RRGGBB, H a checksum of the picture (to see it settle).
//   plateforme_capture_ecran SORTIE.png RRGGBB

#include <gdk/gdk.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage : plateforme_capture_ecran SORTIE.png RRGGBB\n");
        return 2;
    }
    gdk_init(&argc, &argv);
    unsigned long couleur = std::strtoul(argv[2], nullptr, 16);
    GdkWindow* racine = gdk_get_default_root_window();
    int largeur = gdk_window_get_width(racine), hauteur = gdk_window_get_height(racine);
    GdkPixbuf* image = gdk_pixbuf_get_from_window(racine, 0, 0, largeur, hauteur);
    if (!image) {
        std::fprintf(stderr, "capture impossible\n");
        return 1;
    }
    const guchar* p = gdk_pixbuf_read_pixels(image);
    int pas = gdk_pixbuf_get_rowstride(image), canaux = gdk_pixbuf_get_n_channels(image);
    std::uint64_t empreinte = 1469598103934665603ull, pixels = 0;
    for (int y = 0; y < hauteur; ++y)
        for (int x = 0; x < largeur; ++x) {
            const guchar* c = p + y * pas + x * canaux;
            unsigned long rgb = (static_cast<unsigned long>(c[0]) << 16) | (c[1] << 8) | c[2];
            if (rgb == couleur)
                ++pixels;
            empreinte = (empreinte ^ rgb) * 1099511628211ull;
        }
    GError* erreur = nullptr;
    if (!gdk_pixbuf_save(image, argv[1], "png", &erreur, nullptr)) {
        std::fprintf(stderr, "écriture impossible : %s\n", erreur->message);
        return 1;
    }
    std::printf("pixels %llu empreinte %016llx\n", static_cast<unsigned long long>(pixels),
                static_cast<unsigned long long>(empreinte));
    g_object_unref(image);
    return 0;
}
