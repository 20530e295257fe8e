#pragma once

// Wipes a secret's bytes when it leaves scope, on every way out.

#include <openssl/crypto.h>

#include <cstdint>
#include <span>

namespace foliens::vote::detail {

struct Effaceur {
    std::span<std::uint8_t> secret;
    ~Effaceur() { OPENSSL_cleanse(secret.data(), secret.size()); }
};

}  // namespace foliens::vote::detail
