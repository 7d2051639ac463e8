#pragma once
// A structural key's fixed-size stand-in: two SipHash values of the key's
// text under independent random keys that never leave the process, so that
// two keys share a digest only by a 128-bit collision (about 2^64 digests
// before one is to be expected). Target indexes hold digests, not key
// texts: a deep path of long names costs an index 16 bytes, and the digests
// of a file's paths are computed level by level, so that each entry pays
// for its own name only.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hash/sip_hash.hpp"

namespace zarno::json {

struct StructuralDigest {
    std::array<char, 16> bytes{};
    // The digest as the key of a table of texts.
    std::string_view text() const noexcept { return {bytes.data(), bytes.size()}; }
    bool operator==(const StructuralDigest&) const = default;
};

// A digest with the byte length of the key text it stands for.
struct DigestedKey {
    StructuralDigest digest;
    std::uint64_t length = 0;
};

// The keys of the digests of one table, or of tables that are looked up
// with one digest. A new one draws fresh keys.
class StructuralDigester {
public:
    StructuralDigester();
    // The digest of a whole key text.
    StructuralDigest digest(std::string_view key) const noexcept;

private:
    friend class StructuralPathDigests;
    hash::SipKeys first_;
    hash::SipKeys second_;
};

// The digests of the paths of one scan, in turn. The hashing state after
// each level of the last path is kept, so that a path that shares its
// first names with the one before it hashes only the names after them.
class StructuralPathDigests {
public:
    explicit StructuralPathDigests(const StructuralDigester& digester);

    // The digest of structural_key(path) and that key's length, without
    // writing the key. The first `kept` names of `path` must be those of
    // the path of the previous call (any `kept` is right on the first call).
    DigestedKey digest(std::span<const std::string> path, std::size_t kept);

private:
    // The key text's start up to and including the names of one level:
    // "[" and those names as string literals, separated by commas.
    struct Level {
        hash::SipHasher13 first;
        hash::SipHasher13 second;
        std::uint64_t length = 0;  // bytes of that text

        void write(std::string_view bytes) noexcept;
    };

    std::vector<Level> levels_;  // by number of names; level 0 is "[" alone
    std::string literal_;        // scratch: one name as a string literal
};

}  // namespace zarno::json
