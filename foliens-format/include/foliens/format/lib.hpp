#pragma once

// The local notebook store, whole.

#include <foliens/format/arbre.hpp>
#include <foliens/format/chemins.hpp>
#include <foliens/format/client_bureau.hpp>
#include <foliens/format/en_tete.hpp>
#include <foliens/format/fichiers.hpp>
#include <foliens/format/operations.hpp>
