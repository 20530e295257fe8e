#pragma once

// Work handed to the main loop (the thread that runs the window and the
// Distributeur). Runs at once when the caller already is that thread.

#include <functional>

namespace foliens::plateforme::interne {

void sur_boucle(std::function<void()> travail);

}  // namespace foliens::plateforme::interne
