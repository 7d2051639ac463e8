#include "po/po_entry_keys.hpp"

#include <cstring>
#include <utility>

#include "text/xml_char_rule.hpp"

namespace zarno::po {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Pairs longer than this, msgid and msgctxt together, are registered by
// their hash; nearly every entry of a real catalogue stays below it.
constexpr std::size_t kVerbatimPairLimit = 256;

// How many bytes the character or bad sequence at the start of `rest` takes,
// and whether XML 1.0 allows it (as scan_utf8_xml_text would judge it).
struct CharacterStep {
    std::size_t length;
    bool allowed;
};

CharacterStep step_at(std::string_view rest) noexcept {
    const auto* data = reinterpret_cast<const unsigned char*>(rest.data());
    const unsigned char lead = data[0];
    if (lead < 0x80) return {1, !text::NotPlainXmlByte::byte(lead)};
    const std::size_t length = text::utf8_sequence_length(lead);
    bool good = length != 0 && length <= rest.size() && text::utf8_second_byte_fits(lead, data[1]);
    for (std::size_t i = 2; good && i < length; ++i) good = (data[i] & 0xC0) == 0x80;
    if (!good) {
        // The maximal invalid part, or the rest when the text ends inside it.
        const text::Utf8Fault fault = text::find_utf8_fault(rest).value_or(text::Utf8Fault{0, 1});
        return {fault.incomplete() ? rest.size() : fault.length, false};
    }
    // U+FFFE and U+FFFF; surrogates are not UTF-8.
    const bool noncharacter = lead == 0xEF && data[1] == 0xBF && data[2] >= 0xBE;
    return {length, !noncharacter};
}

}  // namespace

std::string derived_po_context(std::string_view unit_id) {
    std::string context;
    context.reserve(unit_id.size());
    std::size_t copied = 0;  // bytes of unit_id handed on so far
    std::size_t at = 0;
    while (at < unit_id.size()) {
        at += text::find_byte_of_kind<text::NotPlainXmlByte>(unit_id.data() + at, unit_id.size() - at);
        if (at == unit_id.size()) break;
        const CharacterStep step = step_at(unit_id.substr(at));
        if (!step.allowed) {
            context.append(unit_id.substr(copied, at - copied));
            context.append(kReplacement);
            copied = at + step.length;
        }
        at += step.length;
    }
    context.append(unit_id.substr(copied));
    return context;
}

WrittenPoKeys::WrittenPoKeys() : long_keys_(hash::take_table_hash_keys()) {}

// One text per pair, no two pairs alike: the msgid after its length, then
// the msgctxt; an absent msgctxt has a lead of its own. A long pair is "="
// and the sixteen bytes of its hash instead: two different long pairs meet
// only by a collision of a 128-bit hash under random keys, and then the
// later one merely gets a context it did not need.
void WrittenPoKeys::encode_pair(std::string& key, const std::optional<std::string>& msgctxt,
                                std::string_view msgid) const {
    const std::string length = std::to_string(msgid.size());
    const std::size_t size = msgid.size() + (msgctxt ? msgctxt->size() : 0);
    if (size <= kVerbatimPairLimit) {
        key.assign(msgctxt ? "+" : "-");
        if (msgctxt) {
            key += length;
            key += ':';
        }
        key += msgid;
        if (msgctxt) key += *msgctxt;
        return;
    }
    hash::SipHasher13 hasher(long_keys_, true);
    hasher.write(msgctxt ? "+" : "-");
    hasher.write(length);
    hasher.write(":");
    hasher.write(msgid);
    if (msgctxt) hasher.write(*msgctxt);
    const auto digest = hash::wide_digest_bytes(hasher.finish_wide());
    key.assign("=");
    key.append(digest.data(), digest.size());
}

io::InterchangeResult<void> WrittenPoKeys::declare(const std::optional<std::string>& msgctxt, std::string_view msgid) {
    encode_pair(key_, msgctxt, msgid);
    auto registered = registry::register_unit_id(declared_, key_, 2);
    if (!registered) return io::fail_io(std::move(registered.error()));
    any_declared_ = true;
    return {};
}

io::InterchangeResult<bool> WrittenPoKeys::is_declared(std::string_view key) {
    if (!any_declared_) return false;
    auto found = registry::lookup_unit_id(declared_, key);
    if (!found) return io::fail_io(std::move(found.error()));
    return found->has_value();
}

io::InterchangeResult<bool> WrittenPoKeys::admit(PoEntry& entry, std::string_view unit_id, bool declares) {
    encode_pair(key_, entry.msgctxt, entry.msgid);
    // A declared pair is for the units that declare it, the first of them
    // in document order; every other entry finds it taken.
    bool open = true;
    if (!declares) {
        auto declared = is_declared(key_);
        if (!declared) return std::unexpected(std::move(declared.error()));
        open = !*declared;
    }
    if (open) {
        // Every pair starts its "#n" at 2, as unique identifiers do.
        auto registered = registry::register_unit_id(pairs_, key_, 2);
        if (!registered) return io::fail_io(std::move(registered.error()));
        if (registered->inserted) return false;
    }

    // The derived context, else the first of its numbered forms that is
    // free; the derived pair hands out the numbers, from the registry that
    // holds it (a declared one is never taken here: its unit comes later).
    std::optional<std::string> context = derived_po_context(unit_id);
    encode_pair(key_, context, entry.msgid);
    auto derived_declared = is_declared(key_);
    if (!derived_declared) return std::unexpected(std::move(derived_declared.error()));
    registry::UnitIdRegistry& numbers = *derived_declared ? declared_ : pairs_;
    std::uint64_t suffix = 0;
    if (*derived_declared) {
        auto next = registry::next_unit_id_suffix(declared_, key_);
        if (!next) return io::fail_io(std::move(next.error()));
        suffix = *next;
    } else {
        auto claimed = registry::claim_unit_id(pairs_, key_, 2);
        if (!claimed) return io::fail_io(std::move(claimed.error()));
        if (claimed->inserted) {
            entry.msgctxt = std::move(context);
            return true;
        }
        suffix = claimed->suffix;
    }
    const std::size_t plain = context->size();
    for (;;) {
        context->resize(plain);
        *context += '#';
        *context += std::to_string(suffix);
        encode_pair(numbered_, context, entry.msgid);
        auto numbered_declared = is_declared(numbered_);
        if (!numbered_declared) return std::unexpected(std::move(numbered_declared.error()));
        if (!*numbered_declared) {
            auto numbered = registry::register_unit_id(pairs_, numbered_, 2);
            if (!numbered) return io::fail_io(std::move(numbered.error()));
            if (numbered->inserted) break;
        }
        auto next = registry::next_unit_id_suffix(numbers, key_);
        if (!next) return io::fail_io(std::move(next.error()));
        suffix = *next;
    }
    entry.msgctxt = std::move(context);
    return true;
}

}  // namespace zarno::po
