#include "po/po_entry_keys.hpp"

#include <utility>

#include "registry/unit_id_resolution.hpp"
#include "text/xml_char_rule.hpp"

namespace zarno::po {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

std::size_t utf8_length(char32_t code_point) noexcept {
    if (code_point < 0x80) return 1;
    if (code_point < 0x800) return 2;
    return code_point < 0x10000 ? 3 : 4;
}

// One text per pair, no two pairs alike: the msgid after its length, then
// the msgctxt, so that "#n" appended to the text of a pair is that pair
// with "#n" after its msgctxt. An absent msgctxt has a lead of its own.
void encode_pair(std::string& key, const std::optional<std::string>& msgctxt, std::string_view msgid) {
    if (!msgctxt) {
        key.assign("-");
        key += msgid;
        return;
    }
    key.assign("+");
    key += std::to_string(msgid.size());
    key += ':';
    key += msgid;
    key += *msgctxt;
}

}  // namespace

std::string derived_po_context(std::string_view unit_id) {
    std::string context;
    context.reserve(unit_id.size());
    for (;;) {
        const text::Utf8XmlScan scan = text::scan_utf8_xml_text(unit_id);
        if (scan.outcome == text::Utf8XmlScan::Outcome::Clean) break;
        context.append(unit_id.substr(0, scan.offset));
        context.append(kReplacement);
        std::size_t skipped = scan.outcome == text::Utf8XmlScan::Outcome::Refused ? utf8_length(scan.value)
                                                                                  : scan.value;
        if (skipped == 0) skipped = unit_id.size() - scan.offset;  // cut off at the end
        unit_id.remove_prefix(scan.offset + skipped);
    }
    context.append(unit_id);
    return context;
}

io::InterchangeResult<bool> WrittenPoKeys::admit(PoEntry& entry, std::string_view unit_id) {
    encode_pair(key_, entry.msgctxt, entry.msgid);
    // Every pair starts its "#n" at 2, as resolve_owned_unique_id expects.
    auto registered = registry::register_unit_id(pairs_, key_, 2);
    if (!registered) return io::fail_io(std::move(registered.error()));
    if (registered->inserted) return false;

    encode_pair(key_, derived_po_context(unit_id), entry.msgid);
    const std::size_t lead = 2 + std::to_string(entry.msgid.size()).size() + entry.msgid.size();  // "+n:" and msgid
    auto resolved = registry::resolve_owned_unique_id(pairs_, std::move(key_));
    if (!resolved) return io::fail_io(std::move(resolved.error()));
    entry.msgctxt.emplace(resolved->substr(lead));
    key_ = std::move(*resolved);
    return true;
}

}  // namespace zarno::po
