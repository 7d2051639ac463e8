#include "hash/sip_hash.hpp"

#include <cerrno>
#include <chrono>
#include <sys/random.h>

namespace zarno::hash {
namespace {

struct ThreadKeys {
    bool drawn = false;
    SipKeys keys;
};

thread_local ThreadKeys thread_keys;

SipKeys draw_random_keys() {
    std::uint64_t words[2] = {0, 0};
    auto* out = reinterpret_cast<unsigned char*>(words);
    std::size_t done = 0;
    while (done < sizeof words) {
        ssize_t n = ::getrandom(out + done, sizeof words - done, 0);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    if (done < sizeof words) {
        // No random source at all (a kernel without getrandom): the keys only
        // spread hashes, so the clock and the thread's address still serve.
        auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        words[0] ^= now * 0x9e3779b97f4a7c15ULL;
        words[1] ^= reinterpret_cast<std::uintptr_t>(&thread_keys) ^ (now >> 17);
    }
    return SipKeys{words[0], words[1]};
}

}  // namespace

SipKeys take_table_hash_keys() {
    ThreadKeys& state = thread_keys;
    if (!state.drawn) {
        state.keys = draw_random_keys();
        state.drawn = true;
    }
    SipKeys current = state.keys;
    state.keys.k0 += 1;
    return current;
}

}  // namespace zarno::hash
