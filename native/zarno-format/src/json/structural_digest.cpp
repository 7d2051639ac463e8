#include "json/structural_digest.hpp"

#include <algorithm>
#include <cstring>

#include "json/json_token.hpp"

namespace zarno::json {
namespace {

StructuralDigest digest_of(std::uint64_t first, std::uint64_t second) noexcept {
    StructuralDigest digest;
    std::memcpy(digest.bytes.data(), &first, sizeof first);
    std::memcpy(digest.bytes.data() + sizeof first, &second, sizeof second);
    return digest;
}

}  // namespace

StructuralDigester::StructuralDigester() {
    // Both key pairs come from the table's random keys through the hash
    // itself, at four different points, so that the two halves of a digest
    // are independent functions of the key text.
    const hash::SipKeys table = hash::take_table_hash_keys();
    auto derive = [&](unsigned char point) { return hash::sip_hash<2, 4>(table, {}, 1, point); };
    first_ = {derive(0), derive(1)};
    second_ = {derive(2), derive(3)};
}

StructuralDigest StructuralDigester::digest(std::string_view key) const noexcept {
    return digest_of(hash::sip_hash<1, 3>(first_, key), hash::sip_hash<1, 3>(second_, key));
}

void StructuralPathDigests::Level::write(std::string_view bytes) noexcept {
    first.write(bytes);
    second.write(bytes);
    length += bytes.size();
}

StructuralPathDigests::StructuralPathDigests(const StructuralDigester& digester) {
    Level start{hash::SipHasher13(digester.first_), hash::SipHasher13(digester.second_), 0};
    start.write("[");
    levels_.push_back(start);
}

DigestedKey StructuralPathDigests::digest(std::span<const std::string> path, std::size_t kept) {
    const std::size_t valid = std::min(kept, path.size()) + 1;
    if (levels_.size() > valid) levels_.erase(levels_.begin() + static_cast<std::ptrdiff_t>(valid), levels_.end());
    while (levels_.size() <= path.size()) {
        Level next = levels_.back();
        const std::size_t names = levels_.size();  // in `next`, once this one is written
        if (names > 1) next.write(",");
        literal_.clear();
        append_json_string_literal(literal_, path[names - 1]);
        next.write(literal_);
        levels_.push_back(next);
    }
    Level last = levels_[path.size()];
    last.write("]");
    return {digest_of(last.first.finish(), last.second.finish()), last.length};
}

}  // namespace zarno::json
