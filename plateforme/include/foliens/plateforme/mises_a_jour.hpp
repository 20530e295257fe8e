#pragma once

// The updater: checking the signed release feed and installing its package.
//
// The feed, "<server>/app/{{target}}/latest.json" with {{target}} = the
// operating system's name, "linux", is a JSON document:
//   {"version": "0.1.17", "notes": "…" | null,
//    "platforms": {"linux-x86_64": {"url": "https://…/foliens", "signature": "<Base64 of the .minisig file>"}}}
// (status 204: no update). The entry picked in `platforms` is the one of the
// operating system and processor, "linux-x86_64"; an entry that also names the
// kind of package, "linux-x86_64-executable", is tried first. The package is the program's executable itself,
// signed with minisign (legacy or prehashed) by the release key; its trusted
// comment carries the package's own version as a word "version:0.1.17"
// (`minisign -S -t "version:0.1.17" -m foliens`). Installing checks, before
// anything of the package is used: size limit, signature, key id, trusted
// comment, that the package's version is the offered one and newer than the
// running one, and that it is an ELF executable; then it replaces the
// installed executable atomically (temporary sibling, flush, rename); the
// application then restarts the program.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace foliens::plateforme {

/// An update offered by the feed.
struct MiseAJour {
    std::string version;                // as the feed gives it
    std::optional<std::string> notes;   // release notes
    std::string url;                    // package address for this platform
    std::string signature;              // the feed's signature text of the package
};

/// What the updater works with.
struct ReglagesMisesAJour {
    std::string flux;             // the feed address, placeholders included
    std::string cle_base64;       // Base64 of the minisign public-key file
    std::string systeme = "linux";      // {{target}}
    std::string processeur = "x86_64";  // {{arch}}
    std::string genre_paquet = "executable";  // {{bundle_type}}
    std::string version_courante; // the running version
    std::filesystem::path programme;  // the installed executable to replace
    std::uint64_t taille_maximum = 256ull * 1024 * 1024;  // package size limit
    // The longest wait for the package's answer, then again for its whole body.
    std::chrono::milliseconds delai_paquet = std::chrono::minutes(15);
};

/// Semantic-version order (2.0.0 precedence; build suffix ignored); nullopt
/// when either text is not a version.
[[nodiscard]] std::optional<int> comparer_versions(std::string_view a, std::string_view b);

/// One feed request: the newer release, or nothing; the failure's text.
[[nodiscard]] std::expected<std::optional<MiseAJour>, std::string> verifier_flux(const ReglagesMisesAJour& reglages);

/// Downloads, verifies and installs the package; the failure's text. On
/// success the installed executable is the new one (not yet restarted).
[[nodiscard]] std::expected<void, std::string> installer_paquet(const ReglagesMisesAJour& reglages,
                                                               const MiseAJour& mise_a_jour);

}  // namespace foliens::plateforme
