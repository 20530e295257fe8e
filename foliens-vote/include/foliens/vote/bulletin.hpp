#pragma once

// The member's answers checked against the ballot's questions, and the
// plaintext ballot padded to a multiple of 1024 bytes. Both are pure.

#include <foliens/vote/enregistrements.hpp>
#include <foliens/vote/erreur.hpp>

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace foliens::vote {

// One answer per question of the ballot, in the ballot's order.
using ReponsesValidees = std::vector<std::pair<std::string, Reponse>>;

// The first rule broken is an ErreurVote::Bulletin with its text.
[[nodiscard]] std::expected<ReponsesValidees, ErreurVote> valider_reponses(const Bulletin& bulletin,
                                                                          const Reponses& reponses);

// {"v":1,"s":scrutin,"r":{…},"p":"…"} as compact JSON whose length is a
// multiple of 1024 bytes. The caller wipes it once sealed.
[[nodiscard]] std::string bulletin_clair(std::string_view scrutin, const ReponsesValidees& reponses);

}  // namespace foliens::vote
