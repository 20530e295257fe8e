#pragma once

// Runs a piece of a test as an ordinary user: in a child process that gives
// up root (groups, group, user) before running it. What root may do whatever
// the modes say (read a folder of mode 000) is then refused as it is to a
// user.

#include <sys/types.h>

#include <functional>
#include <string>

namespace foliens::essais {

/// The text `travail` answers in the child, run as `uid`:`gid`; or a text
/// beginning with "enfant : " when the child could not run it or did not end
/// within 120 s (then killed).
[[nodiscard]] std::string dans_un_enfant(uid_t uid, gid_t gid, const std::function<std::string()>& travail);

}  // namespace foliens::essais
