// Takes a picture of the whole X display (the test display) as a PNG file and
// prints one line: "pixels N empreinte H", N the number of pixels of the
// colour given as RRGGBB, H a checksum of the picture (to see it settle);
// with a rectangle X Y LARGEUR HAUTEUR, both of that part of the display only.
//   plateforme_capture_ecran SORTIE.png RRGGBB [X Y LARGEUR HAUTEUR]

#include <gdk/gdk.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3 && argc != 7) {
        std::fprintf(stderr, "usage : plateforme_capture_ecran SORTIE.png RRGGBB [X Y LARGEUR HAUTEUR]\n");
        return 2;
    }
    gdk_init(&argc, &argv);
    unsigned long couleur = std::strtoul(argv[2], nullptr, 16);
    GdkWindow* racine = gdk_get_default_root_window();
    int largeur = gdk_window_get_width(racine), hauteur = gdk_window_get_height(racine);
    long x0 = 0, y0 = 0, x1 = largeur, y1 = hauteur;
    if (argc == 7) {
        x0 = std::strtol(argv[3], nullptr, 10);
        y0 = std::strtol(argv[4], nullptr, 10);
        x1 = x0 + std::strtol(argv[5], nullptr, 10);
        y1 = y0 + std::strtol(argv[6], nullptr, 10);
    }
    GdkPixbuf* image = gdk_pixbuf_get_from_window(racine, 0, 0, largeur, hauteur);
    if (!image) {
        std::fprintf(stderr, "capture impossible\n");
        return 1;
    }
    const guchar* p = gdk_pixbuf_read_pixels(image);
    int pas = gdk_pixbuf_get_rowstride(image), canaux = gdk_pixbuf_get_n_channels(image);
    std::uint64_t empreinte = 1469598103934665603ull, pixels = 0;
    for (long y = std::max(y0, 0L); y < std::min(y1, static_cast<long>(hauteur)); ++y)
        for (long x = std::max(x0, 0L); x < std::min(x1, static_cast<long>(largeur)); ++x) {
            const guchar* c = p + y * pas + x * canaux;
            unsigned long rgb = (static_cast<unsigned long>(c[0]) << 16) | (c[1] << 8) | c[2];
            if (rgb == couleur)
                ++pixels;
            empreinte = (empreinte ^ rgb) * 1099511628211ull;
        }
    GError* erreur = nullptr;
    // The fastest compression: the picture is taken again and again while the
    // display settles, and only the last one is kept.
    if (!gdk_pixbuf_save(image, argv[1], "png", &erreur, "compression", "1", nullptr)) {
        std::fprintf(stderr, "écriture impossible : %s\n", erreur->message);
        return 1;
    }
    std::printf("pixels %llu empreinte %016llx\n", static_cast<unsigned long long>(pixels),
                static_cast<unsigned long long>(empreinte));
    g_object_unref(image);
    return 0;
}
