#include "convert/po_from_interchange.hpp"

#include <unordered_set>
#include <utility>
#include <vector>

#include "hash/text_key_map.hpp"
#include "po/po_entry.hpp"
#include "po/po_entry_keys.hpp"
#include "po/po_export_header.hpp"
#include "po/po_interchange_fields.hpp"
#include "po/po_units.hpp"
#include "po/po_units_to_entries.hpp"
#include "po/po_writer.hpp"
#include "xml/xml_source.hpp"

namespace zarno::convert {
namespace {

using interchange::InterchangeFormat;
using io::InterchangeResult;
using interchange::InterchangeUnit;

constexpr std::size_t kUnitBatch = 256;

// The header lists, each with its base name in the reader header's props
// and in the XLIFF header map.
struct HeaderListSource {
    po::PoTextList po::PoHeader::*list;
    std::string_view base;  // "po_header_flags"; also found with an "x_" before it
};
constexpr HeaderListSource kHeaderListSources[] = {
    {&po::PoHeader::translator_comments, "po_header_translator_comments"},
    {&po::PoHeader::extracted_comments, "po_header_extracted_comments"},
    {&po::PoHeader::flag_list, "po_header_flags"},
    {&po::PoHeader::previous_lines, "po_header_previous"},
};

// Every piece between LFs, empty ones kept: the inverse of joining with LF.
void append_lf_pieces(po::PoTextList& list, std::string_view text) {
    for (;;) {
        const std::size_t lf = text.find('\n');
        list.emplace_back(text.substr(0, lf));
        if (lf == std::string_view::npos) return;
        text.remove_prefix(lf + 1);
    }
}

template <class Map>
const std::string* find_extension(const Map& extensions, std::string_view key) {
    const auto found = extensions.find(key);
    if (found == extensions.end()) return nullptr;
    const std::string& value = found->second;
    return &value;
}

InterchangeResult<po::PoHeader> header_from_properties(const ReaderHeader& reader_header,
                                                       const po::XliffHeaderProps& props) {
    po::PoHeader header;
    const std::string* metadata = find_extension(reader_header.extensions, "property.x_po_metadata_json");
    for (const std::string_view key : {"po_metadata_json", "x_po_metadata_json"}) {
        if (metadata != nullptr) break;
        if (const auto found = props.find(key); found != props.end()) metadata = &found->second;
    }
    if (metadata != nullptr) {
        auto pairs = po::decode_po_metadata_json(*metadata);
        if (!pairs) return std::unexpected(std::move(pairs.error()));
        header.header_fields = std::move(*pairs);
    }
    for (const HeaderListSource& source : kHeaderListSources) {
        const std::string* value = find_extension(reader_header.extensions, "property." + std::string(source.base));
        if (value == nullptr) value = find_extension(reader_header.extensions, "property.x_" + std::string(source.base));
        if (value != nullptr) append_lf_pieces(header.*source.list, *value);
    }
    for (const auto& [key, value] : props) {
        for (const HeaderListSource& source : kHeaderListSources) {
            const std::string_view name = key;
            if (name == source.base || (name.starts_with("x_") && name.substr(2) == source.base)) {
                append_lf_pieces(header.*source.list, value);
            }
        }
    }
    return header;
}

// ---- the entry being assembled --------------------------------------------------

// References kept distinct by path and line, with an index once they are many.
class DistinctReferences {
public:
    void push(po::PoReferenceList& list, const po::PoReference& reference) {
        if (!index_) {
            for (const po::PoReferenceView kept : list) {
                if (kept == reference) return;
            }
            list.push_back(reference);
            if (list.size() > kIndexedCount) {
                index_ = std::make_unique<hash::TextKeySet<std::string>>();
                for (const po::PoReferenceView kept : list) index_->insert(key_of(kept));
            }
            return;
        }
        if (index_->insert(key_of(reference)).second) list.push_back(reference);
    }

private:
    static constexpr std::size_t kIndexedCount = 16;
    // The length of the path first, so that no two references share a key.
    template <class Reference>
    static std::string key_of(const Reference& reference) {
        std::string key = std::to_string(reference.ref_path.size());
        key += ':';
        key += reference.ref_path;
        key += reference.ref_line;
        return key;
    }
    std::unique_ptr<hash::TextKeySet<std::string>> index_;
};

struct PendingPoEntry {
    std::string key;
    std::string msgid_unit;  // the identifier of the unit that gave the msgid
    // The identifier a context of its own is made from, should the entry's
    // (msgctxt, msgid) be taken: the carried one, else the opening unit's.
    std::string own_id;
    bool own_id_carried = false;
    // Its (msgctxt, msgid) is the units' own (x-po-msgid, x-po-msgctxt): it
    // holds it wherever it stands.
    bool declares = false;
    // Its units are plural forms of one family (PO plural carriage, or an
    // XLIFF plural group), which needs its form 0.
    bool family = false;
    // What its units name of the message of such a family (SaidMessage).
    std::optional<std::string> family_msgid;
    std::optional<std::optional<std::string>> family_msgctxt;
    std::optional<std::string> family_plural;  // the plural text a form declared
    std::optional<std::string> family_form0;   // the identifier the file gives form 0
    bool plural_declared = false;                // msgid_plural is the units' own
    std::uint32_t plural_source = 0;             // else the form whose source gave it
    po::PoEntry entry;
    po::DistinctIndex flags;
    po::DistinctIndex translator;
    po::DistinctIndex extracted;
    po::DistinctIndex previous;
    DistinctReferences references;
};

// Which form of its entry a unit gives. Keys have a lead by kind ("e" an
// entry number, "f" a family by identifier, "u" a unit's own), so that no
// identifier joins a group of another kind.
struct UnitForm {
    std::string key;
    std::optional<std::uint32_t> plural_index;  // absent: a singular unit
    bool by_identifier = false;  // the index is only the identifier's trailing "[N]"
    bool family = false;         // a form of a family the file declares
};

// The identifier the file gives the unit, if it gives one.
const std::string* file_unit_id(const InterchangeUnit& unit) {
    const std::string* given = find_extension(unit.metadata, "unit_id");
    return given != nullptr && !given->empty() ? given : nullptr;
}

// The identifier the file gives the unit, else the reader's.
std::string_view given_unit_id(const InterchangeUnit& unit) {
    const std::string* given = file_unit_id(unit);
    return given != nullptr ? std::string_view(*given) : std::string_view(unit.unit_id);
}

// The unit as an entry of its own.
UnitForm own_form(const InterchangeUnit& unit, const po::PoFragmentFields& fields) {
    return UnitForm{"u" + unit.unit_id, fields.msgid_plural ? std::optional<std::uint32_t>(0) : std::nullopt};
}


UnitForm unit_form(const InterchangeUnit& unit, const po::PoFragmentFields& fields) {
    if (fields.plural_index) {
        if (!fields.entry_index) return UnitForm{"u" + unit.unit_id, fields.plural_index, false, true};
        return UnitForm{"e" + *fields.entry_index, fields.plural_index, false, true};
    }
    // A member of an XLIFF plural group: the reader gives it its family's
    // name and its form.
    const std::string* family = unit.metadata.value("po_entry_index");
    const std::string* member = unit.metadata.value("gettext_index");
    if (family != nullptr && member != nullptr) {
        if (const auto index = po::parse_po_u32(*member)) return UnitForm{"g" + *family, index, false, true};
    }
    const std::string_view id = given_unit_id(unit);
    if (const auto index = po::parse_msgstr_index(id)) {
        return UnitForm{"f" + std::string(id.substr(0, id.rfind('['))), index, true};
    }
    return own_form(unit, fields);
}

// Whether forms keyed "base[i]" are of the family whose form 0 the file
// keys `form0`: "base", or "base[0]" as other tools name it.
bool names_form0(std::string_view base, std::string_view form0) {
    return form0 == base || (form0.size() == base.size() + 3 && form0.starts_with(base) && form0.ends_with("[0]"));
}

// What a form of a declared family names of its message: form 0 all of it
// (its msgid, which a plural group's reading gives every member, else its
// source; its context, else none), a later form what it declares. The
// family's message is its form 0's, which the others equal where they
// declare one.
struct SaidMessage {
    std::optional<std::string_view> msgid;
    std::optional<std::optional<std::string_view>> msgctxt;
    // A form that names neither still tells its family apart by the plural
    // text it declares, and by an identifier keyed "x[i]" after form 0's.
    std::optional<std::string_view> plural;
    std::optional<std::string_view> form0;  // form 0: the identifier the file gives it
    std::optional<std::string_view> base;   // form i keyed "x[i]": x

    SaidMessage(const InterchangeUnit& unit, const po::PoFragmentFields& fields, std::uint32_t index) {
        if (fields.msgid_plural && !fields.msgid_plural->empty()) plural = *fields.msgid_plural;
        if (const std::string* given = file_unit_id(unit)) {
            if (index == 0) {
                form0 = *given;
            } else if (po::parse_msgstr_index(*given) == index) {
                base = std::string_view(*given).substr(0, given->rfind('['));
            }
        }
        const std::string* declared = fields.msgid ? &*fields.msgid : unit.metadata.value("po_msgid");
        if (declared != nullptr) {
            msgid = *declared;
        } else if (index == 0) {
            msgid = unit.source;
        }
        if (fields.msgctxt) {
            msgctxt = std::optional<std::string_view>(*fields.msgctxt);
        } else if (index == 0) {
            msgctxt.emplace();
        }
    }

    bool of(const PendingPoEntry& pending) const {
        if (msgid && pending.family_msgid && *msgid != *pending.family_msgid) return false;
        if (plural && pending.family_plural && *plural != *pending.family_plural) return false;
        if (base && pending.family_form0 && !names_form0(*base, *pending.family_form0)) return false;
        if (!msgctxt || !pending.family_msgctxt) return true;
        const std::optional<std::string>& known = *pending.family_msgctxt;
        return msgctxt->has_value() == known.has_value() && (!known || **msgctxt == *known);
    }
    // What the family knows; a unit that joined it names nothing else.
    void tell(PendingPoEntry& pending) const {
        if (msgid && !pending.family_msgid) pending.family_msgid.emplace(*msgid);
        if (plural && !pending.family_plural) pending.family_plural.emplace(*plural);
        if (form0 && !pending.family_form0) pending.family_form0.emplace(*form0);
        if (msgctxt && !pending.family_msgctxt) {
            pending.family_msgctxt.emplace(*msgctxt ? std::optional<std::string>(**msgctxt) : std::nullopt);
        }
    }
};

// The text a form from index 1 on gives msgid_plural.
std::string_view plural_text(std::string_view source, const po::PoFragmentFields* fields) {
    return fields != nullptr && fields->msgid_plural ? std::string_view(*fields->msgid_plural) : source;
}

// Whether a unit's fragment gave none of the PO fields.
bool has_no_po_fields(const po::PoFragmentFields& fields) noexcept {
    return fields.flag_list.empty() && fields.reference_list.empty() && fields.previous_lines.empty() &&
           fields.translator_comments.empty() && fields.extracted_comments.empty() && !fields.msgid &&
           !fields.msgctxt && !fields.msgid_plural && !fields.entry_index && !fields.metadata_json &&
           !fields.unit_id && !fields.plural_index && !fields.provenance_status && !fields.is_domain_header;
}

// A unit of a family by identifier, held until the family ends: only what
// placing it reads, so that a long family costs little more than its texts.
class HeldUnit {
public:
    HeldUnit(InterchangeUnit& unit, po::PoFragmentFields& fields, std::string_view target, std::uint32_t index)
        : unit_id_(std::move(unit.unit_id)), source_(std::move(unit.source)), status_(std::move(unit.status)),
          target_(target), index_(index) {
        if (const std::string* given = file_unit_id(unit)) given_id_ = *given;
        if (!has_no_po_fields(fields)) fields_ = std::make_unique<po::PoFragmentFields>(std::move(fields));
    }

    // The unit as placing reads it (given_unit_id and its fields); taken once.
    InterchangeUnit take_unit() {
        InterchangeUnit unit;
        unit.unit_id = std::move(unit_id_);
        unit.source = std::move(source_);
        unit.status = std::move(status_);
        if (!given_id_.empty()) unit.metadata.append("unit_id", std::move(given_id_));
        return unit;
    }
    po::PoFragmentFields take_fields() { return fields_ ? std::move(*fields_) : po::PoFragmentFields(); }

    std::string_view source() const noexcept { return source_; }
    const po::PoFragmentFields* fields() const noexcept { return fields_.get(); }
    std::string_view target() const noexcept { return target_; }
    std::uint32_t index() const noexcept { return index_; }

private:
    std::string unit_id_;
    std::string source_;
    std::string status_;
    std::string given_id_;  // the file's "unit_id" where it gives one
    std::unique_ptr<po::PoFragmentFields> fields_;  // absent: the fragment gave none
    std::string target_;
    std::uint32_t index_;   // the trailing "[N]" of its identifier
};

// Consecutive units whose identifiers differ only in a trailing "[N]". They
// become one plural entry only when PO carries them whole: indices 0, 1,
// 2, ... in any order, at least two of them, and one text for msgid_plural,
// not empty, from index 1 on. Anything else would drop texts (a
// msgid_plural has room for one) or leave a form without its plural, so the
// units stay entries of their own.
struct HeldFamily {
    std::string key;
    std::vector<HeldUnit> members;  // while every one so far fits
    std::unordered_set<std::uint32_t> indices;  // of the members
    std::optional<std::size_t> plural_member;   // the first member past form 0
    bool broken = false;            // a unit did not fit: the rest of the family stands alone

    // Whether the members are indices 0 to their count less one.
    bool whole() const noexcept {
        if (members.size() < 2 || !plural_member) return false;
        for (const HeldUnit& member : members) {
            if (member.index() >= members.size()) return false;
        }
        return true;  // distinct (`indices`) and below the count: each once
    }
};

// The identifier the unit carries: its unit-id property, else the first
// extracted comment that is a unit-id token (how a carrier carries an
// identifier that XML cannot hold).
std::optional<std::string> carried_unit_id(const po::PoFragmentFields& fields) {
    if (fields.unit_id) return fields.unit_id;
    for (const std::string& comment : fields.extracted_comments) {
        if (auto decoded = po::decode_unit_id_token(comment)) return decoded;
    }
    return std::nullopt;
}

PendingPoEntry open_entry(std::string key, const InterchangeUnit& unit, const po::PoFragmentFields& fields,
                          const UnitForm& form) {
    PendingPoEntry pending;
    pending.key = std::move(key);
    pending.msgid_unit = unit.unit_id;
    if (auto carried = carried_unit_id(fields)) {
        pending.own_id = std::move(*carried);
        pending.own_id_carried = true;
    } else {
        // A plural entry is named by its forms' identifier without the index.
        const std::string_view id = given_unit_id(unit);
        const bool cut = form.plural_index && po::parse_msgstr_index(id);
        pending.own_id = cut ? id.substr(0, id.rfind('[')) : id;
    }
    pending.declares = fields.msgid || fields.msgctxt;
    pending.family = form.family;
    po::PoEntry& entry = pending.entry;
    entry.msgid = fields.msgid ? *fields.msgid : unit.source;
    entry.msgctxt = fields.msgctxt;
    entry.flag_list = fields.flag_list;
    entry.extracted_comments = fields.extracted_comments;
    entry.translator_comments = fields.translator_comments;
    entry.reference_list = fields.reference_list;
    entry.previous_lines = fields.previous_lines;
    return pending;
}

// The unit's status word; a provenance status that names a status, as
// the reader's assembly takes it, stands for the state's.
std::string_view unit_status(const InterchangeUnit& unit, const po::PoFragmentFields& fields) {
    if (fields.provenance_status && parse_unit_status(*fields.provenance_status)) return *fields.provenance_status;
    return unit.status;
}

// The first line past the line limit that the unit's lists need.
std::optional<std::uint64_t> first_oversized_line(const po::PoFragmentFields& fields) {
    po::PoLineCheck check;
    check.comments("#", fields.translator_comments);
    check.comments("#.", fields.extracted_comments);
    for (const po::PoReference& reference : fields.reference_list) check.reference(reference);
    check.flag_line(fields.flag_list);
    check.comments("#|", fields.previous_lines);
    return check.oversized;
}

// The plural text by the first rule that gives one: the units' own, else
// the source of the lowest form from 1 on.
void take_plural_text(PendingPoEntry& pending, const InterchangeUnit& unit, const po::PoFragmentFields& fields,
                      std::uint32_t index) {
    std::string& msgid_plural = pending.entry.msgid_plural;
    if (pending.plural_declared) return;
    if (fields.msgid_plural && !fields.msgid_plural->empty()) {
        msgid_plural = *fields.msgid_plural;
        pending.plural_declared = true;
    } else if (index != 0 && !unit.source.empty() && (msgid_plural.empty() || index < pending.plural_source)) {
        msgid_plural = unit.source;
        pending.plural_source = index;
    }
}

InterchangeResult<void> apply_unit(PendingPoEntry& pending, const InterchangeUnit& unit, po::PoFragmentFields& fields,
                                   const UnitForm& form, std::string_view target) {
    po::PoEntry& entry = pending.entry;
    if (!form.plural_index) {
        entry.msgstr = target;
    } else {
        const std::uint32_t index = *form.plural_index;
        if (!entry.msgstr_forms.try_emplace(index, target).second) {
            return std::unexpected(po::po_form_taken(unit.unit_id, index));
        }
        if (index == 0) {
            entry.msgid = fields.msgid ? *fields.msgid : unit.source;
            entry.msgctxt = fields.msgctxt;
            pending.msgid_unit = unit.unit_id;
            pending.declares = pending.declares || fields.msgid || fields.msgctxt;
        }
        take_plural_text(pending, unit, fields, index);
    }
    if (!pending.own_id_carried) {
        if (auto carried = carried_unit_id(fields)) {
            pending.own_id = std::move(*carried);
            pending.own_id_carried = true;
        }
    }
    const std::string_view status = unit_status(unit, fields);
    if (status == "draft" || status == "rejected") pending.flags.push(entry.flag_list, "fuzzy");
    for (std::string& flag : fields.flag_list) pending.flags.push(entry.flag_list, std::move(flag));
    // A translation still marked new has been reviewed by nobody: fuzzy,
    // so that it does not ship as if it were.
    if (status == "new" && !target.empty()) pending.flags.push_front(entry.flag_list, "fuzzy");
    for (std::string& comment : fields.translator_comments) pending.translator.push(entry.translator_comments, std::move(comment));
    for (std::string& comment : fields.extracted_comments) pending.extracted.push(entry.extracted_comments, std::move(comment));
    for (std::string& line : fields.previous_lines) pending.previous.push(entry.previous_lines, std::move(line));
    for (po::PoReference& reference : fields.reference_list) pending.references.push(entry.reference_list, std::move(reference));
    return {};
}

// A family's entry once its units are in (po::settle_po_family).
InterchangeResult<void> settle_family(PendingPoEntry& pending) {
    if (!pending.family) return {};
    auto settled = po::settle_po_family(pending.entry, pending.msgid_unit);
    if (!settled) return std::unexpected(std::move(settled.error()));
    return {};
}

// The pairs units declare (an x-po-msgctxt, or an x-po-msgid without one;
// the msgid of a family is its form 0's), noted while the plan reads the
// file, so that the writing holds each for the first unit that declares it
// and gives no other unit a context some unit declares.
class DeclaredPairs {
public:
    explicit DeclaredPairs(po::WrittenPoKeys& keys) : keys_(keys) {}

    InterchangeResult<void> note(const InterchangeUnit& unit) {
        if (unit.ignorable) return {};
        // Most units carry no PO fields: a unit that may is parsed, the
        // others declare nothing.
        const std::string_view raw = unit.raw ? std::string_view(*unit.raw) : std::string_view();
        if (raw.find("x-po-msg") == std::string_view::npos && raw.find('&') == std::string_view::npos) return {};
        // A fragment that cannot be read is left to the writing, which
        // fails at that unit.
        auto fields = po::read_po_fragment_fields(raw);
        if (!fields || fields->is_domain_header) return {};
        if (!fields->msgid && !fields->msgctxt) return {};
        std::string_view msgid = unit.source;
        if (fields->msgid) {
            msgid = *fields->msgid;
        } else if (unit_form(unit, *fields).plural_index.value_or(0) != 0) {
            return {};
        }
        if (!fields->msgctxt && msgid.empty()) return {};  // no entry has the header's pair
        return keys_.declare(fields->msgctxt, msgid);
    }

private:
    po::WrittenPoKeys& keys_;
};

// The conversion's running state.
class PoConversion {
public:
    PoConversion(PoConversionInput input, io::BufferedOutput& out)
        : reader_(std::move(input.reader)), header_(std::move(input.header)), plan_(std::move(input.plan)),
          bound_(input.output_bound), written_keys_(std::move(input.written_keys)), locale_(plan_.locale()),
          source_(std::move(input.source)), out_(out) {}

    // The output failed (as opposed to the input or the data).
    bool output_failed() const noexcept { return output_failed_; }

    InterchangeResult<std::uint64_t> run() {
        for (;;) {
            interchange::UnitBatch batch = interchange::read_unit_batch(*reader_, kUnitBatch);
            for (InterchangeUnit& unit : batch.units) {
                if (auto handled = handle(unit); !handled) return std::unexpected(std::move(handled.error()));
            }
            if (batch.error) return std::unexpected(std::move(*batch.error));
            if (batch.units.empty() || batch.exhausted) break;
            interchange::recycle_unit_batch(*reader_, std::move(batch.units));
        }
        if (source_) {
            if (auto unchanged = source_->check_unchanged(); !unchanged) {
                return std::unexpected(std::move(unchanged.error()));
            }
        }
        if (auto written = write_header(); !written) return std::unexpected(std::move(written.error()));
        if (auto ended = end_family(); !ended) return std::unexpected(std::move(ended.error()));
        if (auto written = write_pending(); !written) return std::unexpected(std::move(written.error()));
        if (auto finished = po::finish_po_output(out_); !finished) {
            output_failed_ = true;
            return std::unexpected(std::move(finished.error()));
        }
        return count_;
    }

private:
    InterchangeResult<void> handle(InterchangeUnit& unit) {
        // Text between segments, no message.
        if (unit.ignorable) return {};
        auto placed = plan_.place(unit);
        if (!placed) return std::unexpected(std::move(placed.error()));
        // Another copy of the unit stands for it.
        if (placed->skip) return {};
        po::PoFragmentFields fields;
        if (unit.raw) {
            auto read = po::read_po_fragment_fields(*unit.raw);
            if (!read) return std::unexpected(std::move(read.error()));
            fields = std::move(*read);
        }
        return fields.is_domain_header ? handle_header_unit(unit, fields, *placed)
                                       : handle_ordinary_unit(unit, fields, *placed);
    }

    // A header in another locale is not this catalogue's: its source serves.
    InterchangeResult<void> handle_header_unit(const InterchangeUnit& unit, po::PoFragmentFields& fields,
                                               const UnitTranslation& placed) {
        std::optional<std::vector<po::HeaderField>> metadata;
        if (fields.metadata_json) {
            auto decoded = po::decode_po_metadata_json(*fields.metadata_json);
            if (!decoded) return std::unexpected(std::move(decoded.error()));
            metadata = std::move(*decoded);
        }
        // Once the header entry is out, a header unit changes nothing.
        if (header_written_) return {};
        for (const auto& [key, value] : po::split_header_fields(placed.text.value_or(unit.source))) {
            header_pairs_.upsert(header_.header_fields, key, value);
        }
        if (metadata) {
            for (const auto& [key, value] : *metadata) header_pairs_.upsert(header_.header_fields, key, value);
        }
        for (std::string& item : fields.translator_comments) header_translator_.push(header_.translator_comments, std::move(item));
        for (std::string& item : fields.extracted_comments) header_extracted_.push(header_.extracted_comments, std::move(item));
        for (std::string& item : fields.flag_list) header_flags_.push(header_.flag_list, std::move(item));
        for (std::string& item : fields.previous_lines) header_previous_.push(header_.previous_lines, std::move(item));
        return {};
    }

    InterchangeResult<void> handle_ordinary_unit(InterchangeUnit& unit, po::PoFragmentFields& fields,
                                                 const UnitTranslation& placed) {
        if (auto written = write_header(); !written) return written;
        if (auto refused = refuse_unplaced(unit, placed); !refused) return refused;
        const std::string_view target = placed.text.value_or(std::string_view());
        UnitForm form = unit_form(unit, fields);
        if (form.by_identifier) return hold_family_member(unit, fields, std::move(form), target);
        if (auto ended = end_family(); !ended) return ended;
        return place_unit(unit, fields, std::move(form), target);
    }

    // Without a locale asked for, a unit translated only into another
    // locale than the catalogue's needs one: dropping the translation
    // would leave it out silently, writing it would mix languages.
    InterchangeResult<void> refuse_unplaced(const InterchangeUnit& unit, const UnitTranslation& placed) const {
        if (placed.several) {
            return io::fail_message("translation unit " + unit.unit_id +
                                    " has multiple targets; select a target locale for PO export");
        }
        if (locale_.given || !placed.other_locale) return {};
        return io::fail_message("translation unit " + unit.unit_id + " has no target in " + *locale_.locale +
                                " but one in " + *placed.other_locale + "; select a target locale for PO export");
    }

    // A unit whose identifier ends in "[N]" waits with the rest of its family
    // until a unit of another key comes; a unit that does not fit sends the
    // family's units, itself and the family's later units out as entries of
    // their own.
    InterchangeResult<void> hold_family_member(InterchangeUnit& unit, po::PoFragmentFields& fields, UnitForm form,
                                               std::string_view target) {
        if (family_ && family_->key != form.key) {
            if (auto ended = end_family(); !ended) return ended;
        }
        if (!family_) family_.emplace().key = form.key;
        HeldFamily& family = *family_;
        if (!family.broken) {
            const std::uint32_t index = *form.plural_index;
            const HeldUnit* plural = family.plural_member ? &family.members[*family.plural_member] : nullptr;
            const bool fits = !family.indices.contains(index) &&
                              (index == 0 || plural == nullptr ||
                               plural_text(unit.source, &fields) == plural_text(plural->source(), plural->fields()));
            if (fits) {
                if (index != 0 && plural == nullptr) family.plural_member = family.members.size();
                family.indices.insert(index);
                family.members.emplace_back(unit, fields, target, index);
                return {};
            }
            family.broken = true;
            if (auto placed = place_held(family, false); !placed) return placed;
        }
        return place_unit(unit, fields, own_form(unit, fields), target);
    }

    // The held family, as one plural entry when PO carries it whole.
    InterchangeResult<void> end_family() {
        if (!family_) return {};
        HeldFamily family = std::move(*family_);
        family_.reset();
        const HeldUnit* plural = family.plural_member ? &family.members[*family.plural_member] : nullptr;
        const bool as_plural = !family.broken && family.whole() &&
                               !plural_text(plural->source(), plural->fields()).empty();
        return place_held(family, as_plural);
    }

    // A plural entry takes its members by index, whatever their order in
    // the file; members that stand alone keep the file's order.
    InterchangeResult<void> place_held(HeldFamily& family, bool as_plural) {
        std::vector<std::size_t> order(family.members.size());
        for (std::size_t at = 0; at < order.size(); ++at) {
            order[as_plural ? family.members[at].index() : at] = at;
        }
        for (const std::size_t at : order) {
            HeldUnit& held = family.members[at];
            const InterchangeUnit unit = held.take_unit();
            po::PoFragmentFields fields = held.take_fields();
            UnitForm form = as_plural ? UnitForm{family.key, held.index(), true} : own_form(unit, fields);
            if (auto placed = place_unit(unit, fields, std::move(form), held.target()); !placed) return placed;
        }
        family.members.clear();
        return {};
    }

    // The unit into the pending entry, or into a new one after that is written.
    InterchangeResult<void> place_unit(const InterchangeUnit& unit, po::PoFragmentFields& fields, UnitForm form,
                                       std::string_view target) {
        std::optional<SaidMessage> said;
        if (form.family) said.emplace(unit, fields, *form.plural_index);
        if (pending_ && (pending_->key != form.key || (said && !joins(*pending_, *said)))) {
            if (auto written = write_pending(); !written) return written;
        }
        if (const auto length = first_oversized_line(fields)) {
            return std::unexpected(po::po_line_too_long(po::PoEntryName::unit(unit.unit_id), *length));
        }
        if (!pending_) pending_ = open_entry(std::move(form.key), unit, fields, form);
        if (said) said->tell(*pending_);
        return apply_unit(*pending_, unit, fields, form, target);
    }

    // Whether a form of a declared family joins the pending family of its
    // key: not where it names another message. (A form the family has
    // already is refused: which family a later form of two interleaved ones
    // belongs to, the stream does not tell.)
    static bool joins(const PendingPoEntry& pending, const SaidMessage& said) { return said.of(pending); }

    InterchangeResult<void> write_header() {
        if (header_written_) return {};
        po::set_standard_po_headers(header_.header_fields, locale_.locale);
        header_written_ = true;
        nplurals_ = po::parse_nplurals(header_.header_fields);
        if (auto checked = po::check_written_po_header(header_); !checked) return checked;
        if (auto written = output(po::write_po_header_entry(out_, header_)); !written) return written;
        return charge_output();
    }

    // An entry whose (msgctxt, msgid) is out already gets a context of its
    // own. The entry carries its identifier as a token, first among its
    // extracted comments, when the file carried one or when its context is
    // made from it.
    InterchangeResult<void> keep_key_distinct(PendingPoEntry& pending) {
        auto derived = written_keys_.admit(pending.entry, pending.own_id, pending.declares);
        if (!derived) return std::unexpected(std::move(derived.error()));
        if (!pending.own_id_carried && !*derived) return {};
        std::string token = po::encode_unit_id_token(pending.own_id);
        po::PoLineCheck check;
        check.comment("#.", token);
        if (check.oversized) {
            return std::unexpected(po::po_line_too_long(po::PoEntryName::unit(pending.msgid_unit), *check.oversized));
        }
        // Reading takes the first token: this one, in place of a comment
        // that holds the same.
        po::PoTextList comments{std::string_view(token)};
        for (const std::string_view comment : pending.entry.extracted_comments) {
            if (comment != token) comments.push_back(comment);
        }
        pending.entry.extracted_comments = std::move(comments);
        return {};
    }

    InterchangeResult<void> output(InterchangeResult<void> written) {
        if (!written) output_failed_ = true;
        return written;
    }

    // What the output holds against what the reader has taken of the input.
    InterchangeResult<void> charge_output() {
        return bound_.check_total(out_.total_written(), reader_->parser->position(), "PO file");
    }

    InterchangeResult<void> write_pending() {
        if (!pending_) return {};
        if (auto settled = settle_family(*pending_); !settled) return settled;
        // A second entry with an empty msgid and no context would read as a header.
        if (pending_->entry.msgid.empty() && !pending_->entry.msgctxt) {
            return io::fail_message(po::empty_source_message(pending_->msgid_unit));
        }
        // The derived context and the token count toward the entry's size.
        if (auto distinct = keep_key_distinct(*pending_); !distinct) return distinct;
        // The flags of all its units and a fuzzy mark stand on one line.
        po::PoLineCheck flags;
        flags.flag_line(pending_->entry.flag_list);
        if (flags.oversized) {
            return std::unexpected(po::po_line_too_long(po::PoEntryName::unit(pending_->msgid_unit), *flags.oversized));
        }
        if (auto checked = po::check_written_po_entry(pending_->entry, nplurals_, count_,
                                                      po::PoEntryName::unit(pending_->msgid_unit));
            !checked) {
            return checked;
        }
        auto written = output(po::write_po_entry(out_, pending_->entry, nplurals_));
        pending_.reset();
        if (!written) return written;
        ++count_;
        return charge_output();
    }

    std::unique_ptr<interchange::InterchangeReader> reader_;
    po::PoHeader header_;
    TranslationPlan plan_;
    po::HeaderPairIndex header_pairs_;
    po::DistinctIndex header_translator_;
    po::DistinctIndex header_extracted_;
    po::DistinctIndex header_flags_;
    po::DistinctIndex header_previous_;
    io::OutputBound bound_;
    bool header_written_ = false;
    std::optional<std::uint32_t> nplurals_;  // the forms each plural entry writes; fixed with the header entry
    std::optional<PendingPoEntry> pending_;
    std::optional<HeldFamily> family_;  // units of a family by identifier, before pending_ in the output
    po::WrittenPoKeys written_keys_;
    const PoTargetLocale& locale_;  // the plan's
    std::optional<OpenedSource> source_;
    std::uint64_t count_ = 0;
    bool output_failed_ = false;
    io::BufferedOutput& out_;
};

}  // namespace

InterchangeResult<PoConversionInput> open_po_conversion(ConversionSource& source, InterchangeFormat format,
                                                        std::optional<std::string> source_language,
                                                        std::optional<std::string> target_language,
                                                        interchange::InterchangeMode mode) {
    // The plan's readings and the writing one (plan_readings), every one
    // with each code's original data in its text, as PO writes a code.
    const auto po_readings = [&](std::optional<std::string> target) -> ReaderOpener {
        return [inner = plan_readings(source, format, source_language, std::move(target), mode)]()
                   -> InterchangeResult<std::unique_ptr<interchange::InterchangeReader>> {
            auto opened = inner();
            if (opened) (*opened)->original_data_in_text = true;
            return opened;
        };
    };
    ReaderOpener open = po_readings(target_language);
    po::WrittenPoKeys written_keys;
    auto make_plan = [&](const std::optional<std::string>& locale, bool by_caller) {
        written_keys = po::WrittenPoKeys();
        DeclaredPairs declared(written_keys);
        return TranslationPlan::make(open, locale, true,
                                     [&](const InterchangeUnit& unit) { return declared.note(unit); }, by_caller);
    };
    auto plan = make_plan(target_language, true);
    if (!plan) return std::unexpected(std::move(plan.error()));
    if (plan->needs_file_locale()) {
        // Without a request, the file is read as it is for its own locale:
        // no copy of a unit is dropped for want of a language.
        const std::optional<std::string> locale = plan->locale().locale;
        open = po_readings(locale);
        plan = make_plan(locale, false);
        if (!plan) return std::unexpected(std::move(plan.error()));
    }
    auto reader = open();
    if (!reader) return std::unexpected(std::move(reader.error()));
    (*reader)->assemble_data = false;  // entries come from the fragments
    po::XliffHeaderProps props;
    if (format == InterchangeFormat::Xliff) {
        auto reading = source.reading();
        if (!reading) return std::unexpected(std::move(reading.error()));
        auto read = po::read_po_xliff_header(std::move(*reading));
        if (!read) return std::unexpected(std::move(read.error()));
        props = std::move(*read);
    }
    auto header = header_from_properties((*reader)->header, props);
    if (!header) return std::unexpected(std::move(header.error()));
    PoConversionInput input{std::move(*reader), std::move(*header), std::move(*plan)};
    input.written_keys = std::move(written_keys);
    input.source = source.opened();
    return input;
}

InterchangeResult<PoConversionInput> open_po_conversion(std::string_view source_path, std::string_view target_path,
                                                        InterchangeFormat format,
                                                        std::optional<std::string> source_language,
                                                        std::optional<std::string> target_language,
                                                        interchange::InterchangeMode mode) {
    auto source = ConversionSource::open(source_path, target_path);
    if (!source) return std::unexpected(std::move(source.error()));
    return open_po_conversion(*source, format, std::move(source_language), std::move(target_language), mode);
}

InterchangeResult<std::uint64_t> write_po_conversion(PoConversionInput input, io::BufferedOutput& out) {
    PoConversion conversion(std::move(input), out);
    auto written = conversion.run();
    if (!written) po::abandon_po_output(out, conversion.output_failed());
    return written;
}

InterchangeResult<std::uint64_t> convert_interchange_to_po(ConversionSource& source, std::string_view target_path,
                                                           InterchangeFormat format,
                                                           std::optional<std::string> source_language,
                                                           std::optional<std::string> target_language,
                                                           interchange::InterchangeMode mode) {
    auto input = open_po_conversion(source, format, std::move(source_language), std::move(target_language), mode);
    if (!input) return std::unexpected(std::move(input.error()));
    auto out = po::create_po_output(target_path);
    if (!out) return std::unexpected(std::move(out.error()));
    return write_po_conversion(std::move(*input), *out);
}

InterchangeResult<std::uint64_t> convert_interchange_to_po(std::string_view source_path, std::string_view target_path,
                                                           InterchangeFormat format,
                                                           std::optional<std::string> source_language,
                                                           std::optional<std::string> target_language,
                                                           interchange::InterchangeMode mode) {
    auto source = ConversionSource::open(source_path, target_path);
    if (!source) return std::unexpected(std::move(source.error()));
    return convert_interchange_to_po(*source, target_path, format, std::move(source_language),
                                     std::move(target_language), mode);
}

}  // namespace zarno::convert
