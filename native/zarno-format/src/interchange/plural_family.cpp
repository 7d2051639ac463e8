// XLIFF plural families: a group of restype "x-gettext-plurals" holds one
// unit per plural form of a gettext entry. Its units are held back until the
// group ends, then each gets the family's gettext facts and all of them are
// delivered together, in document order, where the group ends.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "interchange/attribute_lookup.hpp"
#include "interchange/reader_steps.hpp"
#include "interchange/xliff_plural.hpp"

namespace zarno::interchange::steps {
namespace {

constexpr std::uint64_t kFamilyLimit = 64ULL * 1024 * 1024;
// Added per member at finalisation for its record and the new entries.
constexpr std::uint64_t kMemberOverhead = 512;

// The member's own msgid_plural (an x-po-msgid-plural context, say), in
// its metadata or its assembled data.
bool carries_msgid_plural(const InterchangeUnit& member) {
    if (member.metadata.find(std::string_view("po_msgid_plural")) != member.metadata.end()) return true;
    return member.data && member.data->extensions.find("po_msgid_plural") != nullptr;
}

}  // namespace

void open_plural_family(InterchangeReader& reader) {
    if (reader.plural_family) return;
    const RetainedElement group = reader.retained.innermost();
    const auto restype = attribute_by_local_name(group, "restype");
    if (!restype || *restype != "x-gettext-plurals") return;
    reader.plural_family = PluralFamily{reader.depth, std::string(attribute_by_local_name(group, "id").value_or(""))};
}

io::InterchangeResult<void> hold_plural_member(InterchangeReader& reader, InterchangeUnit unit) {
    reader.plural_size = saturating_add(reader.plural_size, interchange_unit_size(unit));
    if (reader.plural_size > kFamilyLimit) {
        return io::fail_message("XLIFF plural family exceeds the 64 MiB retained-data limit");
    }
    reader.plural_members.push_back(std::move(unit));
    return {};
}

io::InterchangeResult<void> finalize_plural_family(InterchangeReader& reader) {
    PluralFamily family = std::move(*reader.plural_family);
    reader.plural_family.reset();
    std::vector<InterchangeUnit>& members = reader.plural_members;

    // The singular is the source of form 0 and the plural that of the lowest
    // later form, wherever they stand among the members: a tool may write
    // the forms in any order. Without a member of form 0 the first one
    // serves. Without a member past form 0 (a language of one plural form),
    // the msgid_plural a member carries itself stays.
    const InterchangeUnit* singular = nullptr;
    const InterchangeUnit* plural = nullptr;
    std::string_view plural_index;  // digits without leading zeros
    for (const InterchangeUnit& member : members) {
        std::string_view index = plural_index_from_unit_id(member.unit_id, member.metadata);
        index.remove_prefix(std::min(index.find_first_not_of('0'), index.size()));
        if (index.empty()) {
            if (singular == nullptr) singular = &member;
        } else if (plural == nullptr || index.size() < plural_index.size() ||
                   (index.size() == plural_index.size() && index < plural_index)) {
            plural = &member;
            plural_index = index;
        }
    }
    if (singular == nullptr && !members.empty()) singular = &members.front();
    std::string msgid = singular != nullptr ? singular->source : std::string();
    std::optional<std::string> msgid_plural;
    if (plural != nullptr) msgid_plural = plural->source;
    std::string entry = std::move(family.id);
    if (entry.empty() && !members.empty()) {
        const std::string& first = members.front().unit_id;
        entry = first.substr(0, std::min(first.rfind('['), first.size()));
    }

    std::uint64_t size = 0;
    const std::uint64_t added = saturating_add(saturating_add(msgid_plural ? msgid_plural->size() : 0, msgid.size()),
                                               saturating_add(entry.size(), kMemberOverhead));
    for (const InterchangeUnit& member : members) {
        size = saturating_add(size, saturating_add(interchange_unit_size(member), added));
    }
    if (size > kFamilyLimit) return io::fail_message("finalized XLIFF plural family exceeds its retained-data limit");

    for (InterchangeUnit& member : members) {
        std::string index(plural_index_from_unit_id(member.unit_id, member.metadata));
        member.metadata.insert_or_assign("gettext_index", std::move(index));
        member.metadata.insert_or_assign("po_msgid", msgid);
        if (msgid_plural) {
            member.metadata.insert_or_assign("po_msgid_plural", *msgid_plural);
        } else if (!carries_msgid_plural(member)) {
            member.metadata.insert_or_assign("po_msgid_plural", std::string());
        }
        member.metadata.insert_or_assign("po_entry_index", entry);
        reader.ready_units.push_back(std::move(member));
    }
    members.clear();
    reader.plural_size = 0;
    return {};
}

}  // namespace zarno::interchange::steps
