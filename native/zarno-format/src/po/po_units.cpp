/*
 * Turns parsed PO entries into units in batches. read_po_units is the driver: it first empties the
 * queue left by a plural entry, then reads the next entry and passes it to add_entry_units, which
 * numbers it, checks its estimated size, takes its identifiers, and then either appends one unit
 * or fills the queue again. The queue, the entry counter and the identifier registry live in
 * PoInput, so a plural entry can carry on across calls. The size estimate is worked out from text
 * lengths before units are built, so it has to follow what the unit builders really copy.
 */
#include "po/po_units.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "model/locale_tag.hpp"
#include "po/po_line_reader.hpp"
#include "po/po_string.hpp"
#include "registry/unit_id_resolution.hpp"
#include "text/utf8_error.hpp"
#include "text/xml_char_rule.hpp"

namespace zarno::po {
namespace {

using io::InterchangeError;
using io::InterchangeResult;
using Category = PluralCategoryCode;

// ---- plural categories -----------------------------------------------------

struct CategoryRow {
    std::string_view languages;  // two-letter primary languages, space-separated
    std::span<const Category> categories;  // of plural index 0, 1, 2, ...
};

constexpr Category kOther[] = {Category::Other};
constexpr Category kOneOther[] = {Category::One, Category::Other};
constexpr Category kOneManyOther[] = {Category::One, Category::Many, Category::Other};
constexpr Category kOneFewOther[] = {Category::One, Category::Few, Category::Other};
constexpr Category kZeroOneOther[] = {Category::Zero, Category::One, Category::Other};
// This row has no Other: indices 0, 1 and 2 map to One, Few and Many, and a higher index has no
// category.
constexpr Category kOneFewMany[] = {Category::One, Category::Few, Category::Many};
// Other stands twice so that the row has four entries. plural_category_rule compares the row's
// length with nplurals, so a header with nplurals=4 uses the whole row and one with another count
// falls back to index 0 only.
constexpr Category kHebrew[] = {Category::One, Category::Two, Category::Other, Category::Other};
constexpr Category kOneTwoFewOther[] = {Category::One, Category::Two, Category::Few, Category::Other};
constexpr Category kOneTwoFewManyOther[] = {Category::One, Category::Two, Category::Few, Category::Many,
                                            Category::Other};
constexpr Category kAll[] = {Category::Zero, Category::One, Category::Two, Category::Few, Category::Many,
                             Category::Other};

constexpr CategoryRow kCategoryRows[] = {
    {"ja ko lo my th vi zh", kOther},
    {"af bg bn da de el en et eu fi fo gl gu hi hu is kn mr nb nl nn no pa sv sw ta te tr", kOneOther},
    {"ca es fr it pt", kOneManyOther},
    {"cs sk lt ro", kOneFewOther},
    {"lv", kZeroOneOther},
    {"be pl ru uk", kOneFewMany},
    {"he", kHebrew},
    {"sl", kOneTwoFewOther},
    {"ga", kOneTwoFewManyOther},
    {"ar cy", kAll},
};

// An empty span means that the language has no row.
std::span<const Category> category_row(std::string_view language) noexcept {
    if (language.size() != 2) return {};
    for (const CategoryRow& row : kCategoryRows) {
        // Codes are two letters plus a space, so they start at offsets 0, 3, 6 and so on. In "cs
        // sk lt ro" the code "lt" is found at offset 6. The bound at + 2 lets the last code match
        // without a trailing space, so a row must keep exactly one space between codes.
        for (std::size_t at = 0; at + 2 <= row.languages.size(); at += 3) {
            if (row.languages.substr(at, 2) == language) return row.categories;
        }
    }
    return {};
}

// ---- identifiers -----------------------------------------------------------

int hex_value(char c) noexcept {
    // Both letter cases are accepted, though encode_unit_id_token writes lower case only. The -1
    // for other characters lets decode_unit_id_token reject the whole token.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Fuzzy is tested first, so a fuzzy entry is Draft even when its translation is empty.
UnitStatus gettext_status(bool fuzzy, std::string_view translation) noexcept {
    if (fuzzy) return UnitStatus::Draft;
    return translation.empty() ? UnitStatus::New : UnitStatus::Translated;
}

// ---- what an entry brings to every unit -----------------------------------

ExtensionList entry_extensions(const PoEntry& entry, std::uint64_t number, const std::optional<std::string>& token) {
    ExtensionList extensions;
    // At most eight pairs are appended here; the ninth place is for the "gettext_index" that
    // next_plural_unit adds. A new pair also needs its share in estimate_po_entry_units_size.
    extensions.pairs.reserve(9);
    extensions.append("po_msgid", entry.msgid);
    extensions.append("po_entry_index", std::to_string(number));
    // Tests presence, not content: an empty msgctxt is recorded, which keeps it apart from no
    // msgctxt at all.
    if (entry.msgctxt) extensions.append("po_msgctxt", *entry.msgctxt);
    if (!entry.msgid_plural.empty()) extensions.append("po_msgid_plural", entry.msgid_plural);
    std::string flags;
    // Tracks whether a flag was written instead of testing `flags` for emptiness, so the separator
    // is right even after an empty flag. The flags fuzzy, c-format, no-wrap give "c-format,
    // no-wrap"; in mode Gettext the fuzzy mark shows as status Draft instead.
    bool any_flag = false;
    for (const std::string_view flag : entry.flag_list) {
        if (flag == "fuzzy") continue;
        if (any_flag) flags += ", ";
        flags += flag;
        any_flag = true;
    }
    if (any_flag) extensions.append("flags", std::move(flags));
    if (!entry.reference_list.empty()) {
        std::string references;
        bool first = true;
        for (const PoReferenceView reference : entry.reference_list) {
            if (!first) references += ", ";
            first = false;
            references += reference.ref_path;
            // A reference without a line is written as the bare path, with no colon: "a.c" and
            // "12" give "a.c:12", "a.c" alone stays "a.c".
            if (!reference.ref_line.empty()) {
                references += ':';
                references += reference.ref_line;
            }
        }
        extensions.append("references", std::move(references));
    }
    if (!entry.previous_lines.empty()) extensions.append("po_previous", join_po_lines(entry.previous_lines));
    // Keeps the token's identifier as it was decoded, before it is made unique, so it can differ
    // from the unit's own identifier when two entries carry the same token.
    if (token) extensions.append("zarno_unit_id", *token);
    return extensions;
}

UnitComment po_comment(std::string text, std::optional<std::string> context_key, std::string_view kind) {
    UnitComment comment;
    comment.context = std::move(text);
    comment.context_key = std::move(context_key);
    comment.extensions.append("po_comment_kind", std::string(kind));
    return comment;
}

// Translator comments, then the extracted comments that are no token.
std::vector<UnitComment> entry_comments(PoEntry& entry) {
    std::vector<UnitComment> comments;
    comments.reserve(entry.translator_comments.size() + entry.extracted_comments.size());
    for (const std::string_view text : entry.translator_comments) {
        comments.push_back(po_comment(std::string(text), std::nullopt, "translator"));
    }
    for (const std::string_view text : entry.extracted_comments) {
        // Drops every comment that decodes as a token, not just the one that gave the identifier.
        // A malformed token does not decode and so stays as an ordinary comment.
        if (decode_unit_id_token(text)) continue;
        // Each extracted comment gets its own copy of the msgctxt, which is why the size estimate
        // charges the msgctxt once per extracted comment.
        comments.push_back(po_comment(std::string(text), entry.msgctxt, "extracted"));
    }
    return comments;
}

// Whether the entry's msgid stands for its identifier.
bool msgid_is_identifier(const PoEntry& entry) noexcept {
    // An entry with a msgctxt fails this even if the msgctxt is empty. An entry with an empty
    // msgid fails too and gets a numbered identifier.
    return !entry.msgctxt && !entry.msgid.empty() && text::is_xml_text(entry.msgid);
}

// ---- size estimate -----------------------------------------------------------

// What each object of a unit is charged beyond its texts: its native record
// and the host object the bridge makes of it, together. Each of the two
// holds its own copy of every text, so texts count twice.
struct UnitWeights {
    std::uint64_t unit;
    std::uint64_t pair;
    std::uint64_t comment;
    std::uint64_t plural;
};
// The initializers follow the field order unit, pair, comment, plural; reordering the struct
// without this line would mix up the weights silently.
constexpr UnitWeights kUnitWeights{kUnitRecordSize + kPoHostUnitWeight, kExtensionPairWeight + kPoHostPairWeight,
                                   kUnitCommentWeight + kPoHostCommentWeight, kPoHostPluralWeight};
constexpr std::uint64_t kTextCopies = 2;

std::uint64_t text_copies(std::uint64_t size) noexcept { return saturating_mul(size, kTextCopies); }

// Charges a pair's weight plus both texts twice: an 8-byte key with a 5-byte value costs the pair
// weight plus 26.
std::uint64_t pair_size(std::uint64_t key, std::uint64_t value) noexcept {
    return saturating_add(kUnitWeights.pair, text_copies(saturating_add(key, value)));
}

// Counts the values but not the keys, while pair_size counts keys in both copies, so on the host
// side the estimate lies above this figure.
std::uint64_t host_pairs_size(const ExtensionList& extensions) noexcept {
    std::uint64_t size = 0;
    for (const auto& pair : extensions.pairs) size = saturating_add(size, kPoHostPairWeight + pair.second.size());
    return size;
}

// `each` is an extra charge per text, such as 2 for the ", " between flags or the length of a
// msgctxt copied beside each comment. Two texts of 4 and 6 bytes with `each` 2 give 14.
std::uint64_t sum_sizes(const PoTextList& texts, std::uint64_t each) noexcept {
    std::uint64_t total = 0;
    for (const std::string_view text : texts) total = saturating_add(total, saturating_add(text.size(), each));
    return total;
}

// ---- units ---------------------------------------------------------------------

std::string gettext_index_text(std::uint32_t index) { return std::to_string(index); }

// Moves texts out of `entry`, so the extensions and comments, which read the same entry, must be
// built before this call.
KeyedUnit single_unit(PoEntry& entry, std::string identifier, ExtensionList extensions,
                      std::vector<UnitComment> comments, PoMode mode) {
    KeyedUnit keyed;
    keyed.unit_id = std::move(identifier);
    UnitData& unit = keyed.unit;
    switch (mode) {
        case PoMode::Gettext:
            // The status must be set before msgstr is moved out below, since it depends on whether
            // msgstr is empty.
            unit.status = gettext_status(is_fuzzy(entry), entry.msgstr);
            unit.source = std::move(entry.msgid);
            // An untranslated entry leaves the target unset instead of giving it an empty string.
            if (!entry.msgstr.empty()) unit.target = std::move(entry.msgstr);
            break;
        case PoMode::TargetAsSource:
            unit.status = UnitStatus::New;
            // An entry without a translation falls back to its msgid, so the unit still has a
            // source text.
            unit.source = entry.msgstr.empty() ? std::move(entry.msgid) : std::move(entry.msgstr);
            break;
        case PoMode::Source:
        case PoMode::Auto:
            unit.status = UnitStatus::New;
            unit.source = std::move(entry.msgid);
            break;
    }
    unit.comments = std::move(comments);
    unit.extensions = std::move(extensions);
    return keyed;
}

// Needs a queue with units left, since the cursor is used as an index unchecked. read_po_units
// ensures this by dropping the queue as soon as it is done.
KeyedUnit next_plural_unit(PendingPluralUnits& pending, PoMode mode, const PluralCategoryRule& rule) {
    const std::size_t at = pending.cursor++;
    // The cursor has already moved on, so it equals the number of indices exactly when the unit
    // being built is the last one.
    const bool last = pending.cursor == pending.indices.size();
    const std::uint32_t index = pending.indices[at];
    const PoEntry& entry = pending.entry;
    KeyedUnit keyed;
    keyed.unit_id = std::move(pending.identifiers[at]);
    UnitData& unit = keyed.unit;
    auto [source, target] = po_entry_texts_for_mode(entry, index, mode);
    unit.source = std::move(source);
    unit.target = std::move(target);
    // A missing target counts as an empty translation, so each form has its own status: one entry
    // can give a Translated and a New unit. Fuzzy applies to the entry as a whole and makes all
    // its forms Draft.
    unit.status = mode == PoMode::Gettext ? gettext_status(pending.fuzzy, unit.target.value_or(std::string()))
                                          : UnitStatus::New;
    // The comments go to the first unit only and are not repeated on the other forms; the size
    // estimate counts them once for the same reason.
    if (at == 0) unit.comments = std::move(pending.comments);
    // Every unit needs the full list, so it is copied until the last unit, which can take it over.
    // Moving it earlier would leave later units without their extensions.
    unit.extensions = last ? std::move(pending.extensions) : pending.extensions;
    unit.extensions.append("gettext_index", gettext_index_text(index));
    UnitPlural& plural = unit.plural.emplace();
    plural.variant = entry.msgid_plural;
    plural.category = rule.category(index);
    plural.extensions.append("gettext_index", gettext_index_text(index));
    return keyed;
}

InterchangeError units_too_large(const PoInput& input, const PoEntry& entry) {
    return InterchangeError::message(po_place(input.po_path, entry.first_line) + po_entry_units_too_large_text());
}

// Numbers the entry, issues its identifiers and either appends its single
// unit to `units` or leaves its plural units in the input's queue.
InterchangeResult<void> add_entry_units(PoInput& input, PoEntry entry, std::vector<KeyedUnit>& units) {
    // The number starts at 0 and goes up for every entry that gets here, also for those with an
    // identifier of their own and those refused below. The third entry, if it has a msgctxt and no
    // token, becomes "po-2".
    const std::uint64_t number = input.entries_read++;
    std::optional<std::string> token = first_unit_id_token(entry);
    std::string candidate = token ? *token : derived_po_identifier(entry, number);
    // Checked before an identifier is taken or a unit is built, so a refused entry costs neither.
    // The length used is the one before the identifier is made unique.
    if (po_entry_units_too_large(entry, candidate.size())) {
        return std::unexpected(units_too_large(input, entry));
    }
    auto identifier = resolve_unique_po_id(input, candidate);
    if (!identifier) return std::unexpected(std::move(identifier.error()));

    if (entry.msgid_plural.empty()) {
        // Extensions and comments are built first because single_unit moves the msgid and msgstr
        // out of the entry.
        ExtensionList extensions = entry_extensions(entry, number, token);
        std::vector<UnitComment> comments = entry_comments(entry);
        units.push_back(single_unit(entry, std::move(*identifier), std::move(extensions), std::move(comments),
                                    input.po_mode));
        return {};
    }

    PendingPluralUnits pending;
    pending.indices = po_plural_indices(entry);
    pending.identifiers.reserve(pending.indices.size());
    pending.identifiers.push_back(std::move(*identifier));
    // Every identifier is taken before the first unit goes out, so an entry
    // that fails here delivers nothing.
    std::string form_candidate;
    // Starts at 1 because the first form uses the entry's identifier itself. For "file" with
    // indices 0, 1 and 2 the candidates are "file", "file[1]" and "file[2]". The base is the
    // identifier after it was made unique, so the forms of a duplicate entry follow their own
    // first unit.
    for (std::size_t i = 1; i < pending.indices.size(); ++i) {
        form_candidate.assign(pending.identifiers.front());
        form_candidate += '[';
        form_candidate += gettext_index_text(pending.indices[i]);
        form_candidate += ']';
        auto form_identifier = resolve_unique_po_id(input, form_candidate);
        if (!form_identifier) return std::unexpected(std::move(form_identifier.error()));
        pending.identifiers.push_back(std::move(*form_identifier));
    }
    pending.extensions = entry_extensions(entry, number, token);
    pending.comments = entry_comments(entry);
    pending.fuzzy = is_fuzzy(entry);
    // Moved last, because the indices, extensions, comments and fuzzy mark above are all read from
    // the entry.
    pending.entry = std::move(entry);
    // Replaces whatever the queue holds, so this may run only once the previous plural entry is
    // fully delivered. read_po_units keeps to that by emptying the queue before it reads another
    // entry.
    input.unit_queue = std::move(pending);
    return {};
}

}  // namespace

std::optional<PluralCategoryCode> PluralCategoryRule::category(std::uint32_t index) const noexcept {
    // Must come first: it covers an unknown locale or language, and row.front() below is undefined
    // on an empty span.
    if (row.empty()) return std::nullopt;
    // When the header's form count disagrees with the row, only index 0 gets a category. A "pl"
    // file with nplurals=2 gives One for index 0 and nothing for index 1, as the row describes
    // three forms.
    if (first_only) return index == 0 ? std::optional(row.front()) : std::nullopt;
    if (index < row.size()) return row[index];
    return std::nullopt;
}

PluralCategoryRule plural_category_rule(const PoInput& input) {
    const ReaderHeader& header = input.reader_header;
    const std::optional<std::string>& locale =
        input.po_mode == PoMode::Gettext ? header.target_locale : header.source_locale;
    PluralCategoryRule rule;
    if (!locale) return rule;
    rule.row = category_row(primary_language(*locale));
    const auto nplurals = parse_nplurals(input.po_header.header_fields);
    // Without a readable nplurals the row is used as it stands; only a count that is present and
    // different limits the rule to index 0.
    rule.first_only = nplurals && *nplurals != rule.row.size();
    return rule;
}

InterchangeResult<std::string> resolve_unique_po_id(PoInput& input, std::string_view candidate) {
    auto resolved = registry::resolve_unique_id(input.id_registry, candidate);
    if (!resolved) return io::fail_io(std::move(resolved.error()));
    return std::move(*resolved);
}

std::vector<std::uint32_t> po_plural_indices(const PoEntry& entry) {
    std::vector<std::uint32_t> indices;
    if (entry.msgid_plural.empty()) return {0};
    indices.reserve(entry.msgstr_forms.size() + 1);
    // Index 0 is added even when the file has no msgstr[0], so a plural entry gives at least one
    // unit. Putting it first keeps the order ascending: forms 1 and 2 give 0, 1, 2.
    if (!entry.msgstr_forms.contains(0)) indices.push_back(0);
    for (const auto& form : entry.msgstr_forms) indices.push_back(form.first);
    return indices;
}

// The view points into `entry`, so it is valid only while the entry lives and its texts stay
// unchanged.
std::string_view po_entry_translation(const PoEntry& entry, std::uint32_t index) {
    if (entry.msgid_plural.empty()) return entry.msgstr;
    const auto form = entry.msgstr_forms.find(index);
    return form == entry.msgstr_forms.end() ? std::string_view() : std::string_view(form->second);
}

std::pair<std::string_view, std::optional<std::string_view>> po_entry_text_views_for_mode(const PoEntry& entry,
                                                                                         std::uint32_t index,
                                                                                         PoMode mode) {
    // Index 0 takes the singular msgid and every other index the msgid_plural. An entry without
    // plural must be asked for index 0, or its base text is empty.
    const std::string_view base = index == 0 ? entry.msgid : entry.msgid_plural;
    const std::string_view value = po_entry_translation(entry, index);
    switch (mode) {
        case PoMode::Gettext: return {base, value.empty() ? std::nullopt : std::optional<std::string_view>(value)};
        case PoMode::TargetAsSource: return {value.empty() ? base : value, std::nullopt};
        case PoMode::Source:
        case PoMode::Auto: break;
    }
    return {base, std::nullopt};
}

std::pair<std::string, std::optional<std::string>> po_entry_texts_for_mode(const PoEntry& entry, std::uint32_t index,
                                                                           PoMode mode) {
    auto [source, target] = po_entry_text_views_for_mode(entry, index, mode);
    // Copies the texts, because a unit goes on living after the queue that holds its entry is
    // dropped.
    return {std::string(source), target ? std::optional<std::string>(*target) : std::nullopt};
}

std::optional<std::string> decode_unit_id_token(std::string_view text) {
    if (!text.starts_with(kUnitIdTokenPrefix)) return std::nullopt;
    const std::string_view hex = text.substr(kUnitIdTokenPrefix.size());
    // Besides refusing an empty identifier, the even length guarantees that hex[i + 1] below stays
    // within the text.
    if (hex.empty() || hex.size() % 2 != 0) return std::nullopt;
    std::string decoded;
    decoded.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hex_value(hex[i]);
        const int low = hex_value(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // Joins two digits into one byte: '6' and 'b' give (6 << 4) | 11 = 107, the letter "k".
        decoded += static_cast<char>((high << 4) | low);
    }
    // Checked on the whole result, as the bytes of one character are spread over several digit
    // pairs.
    if (text::find_utf8_fault(decoded)) return std::nullopt;
    return decoded;
}

std::optional<std::string> first_unit_id_token(const PoEntry& entry) {
    for (const std::string_view text : entry.extracted_comments) {
        // Comments that do not decode are passed over, so a broken token does not hide a good one
        // after it.
        if (auto decoded = decode_unit_id_token(text)) return decoded;
    }
    return std::nullopt;
}

// derives_po_identifier and po_identifier_candidate_length repeat this choice in their own form,
// so a change here must be made in both.
std::string derived_po_identifier(const PoEntry& entry, std::uint64_t number) {
    if (msgid_is_identifier(entry)) return entry.msgid;
    return "po-" + std::to_string(number);
}

bool derives_po_identifier(const PoEntry& entry, std::uint64_t number, std::string_view identifier) {
    if (msgid_is_identifier(entry)) return identifier == entry.msgid;
    constexpr std::string_view kLead = "po-";
    if (!identifier.starts_with(kLead)) return false;
    const std::string_view digits = identifier.substr(kLead.size());
    // Compares the digits as text, so the spelling must be exact: for number 7, "po-7" matches and
    // "po-07" does not.
    return digits == std::to_string(number);
}

std::size_t po_identifier_candidate_length(const PoEntry& entry, std::uint64_t number) {
    if (const auto token = first_unit_id_token(entry)) return token->size();
    if (msgid_is_identifier(entry)) return entry.msgid.size();
    // The 3 is the length of "po-"; number 12 gives 5, as in "po-12".
    return 3 + std::to_string(number).size();
}

std::string encode_unit_id_token(std::string_view unit_id) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    std::string token;
    token.reserve(kUnitIdTokenPrefix.size() + 2 * unit_id.size());
    token += kUnitIdTokenPrefix;
    for (const char c : unit_id) {
        // Where char is signed, a byte of 0x80 or more is negative and would index outside
        // kDigits, hence the cast.
        const auto byte = static_cast<unsigned char>(c);
        token += kDigits[byte >> 4];
        token += kDigits[byte & 0x0F];
    }
    return token;
}

std::uint64_t estimate_po_entry_units_size(const PoEntry& entry, std::size_t identifier_length,
                                           std::optional<std::uint64_t> plural_units) {
    const UnitWeights& weights = kUnitWeights;
    auto pair = [](std::uint64_t key, std::uint64_t value) { return pair_size(key, value); };
    // Extensions every unit carries.
    std::uint64_t extensions = pair(8, entry.msgid.size());  // po_msgid
    // The literal first arguments of `pair` are the lengths of the extension keys, here 14 for
    // "po_entry_index", and 20 is the most digits a 64-bit number can have. Renaming a key in
    // entry_extensions means changing its length here.
    extensions = saturating_add(extensions, pair(14, 20));    // po_entry_index
    if (entry.msgctxt) extensions = saturating_add(extensions, pair(10, entry.msgctxt->size()));
    if (!entry.msgid_plural.empty()) extensions = saturating_add(extensions, pair(15, entry.msgid_plural.size()));
    // Fuzzy is counted here although entry_extensions leaves it out, so the figure can only be too
    // high.
    if (!entry.flag_list.empty()) extensions = saturating_add(extensions, pair(5, sum_sizes(entry.flag_list, 2)));
    if (!entry.reference_list.empty()) {
        std::uint64_t references = 0;
        for (const PoReferenceView reference : entry.reference_list) {
            // The 3 covers the ':' before the line and the ", " between references.
            references = saturating_add(references, reference.ref_path.size() + reference.ref_line.size() + 3);
        }
        extensions = saturating_add(extensions, pair(10, references));
    }
    if (!entry.previous_lines.empty()) {
        extensions = saturating_add(extensions, pair(11, sum_sizes(entry.previous_lines, 1)));
    }
    // A token identifier is kept again as "zarno_unit_id".
    extensions = saturating_add(extensions, pair(13, identifier_length));

    // Comments, on one unit only; each extracted one copies the msgctxt.
    const std::uint64_t comment_base = saturating_add(weights.comment, pair(15, 10));
    const std::uint64_t context_key = entry.msgctxt ? entry.msgctxt->size() : 0;
    std::uint64_t comments = saturating_add(text_copies(sum_sizes(entry.translator_comments, 0)),
                                            saturating_mul(entry.translator_comments.size(), comment_base));
    // Token comments are counted too, though entry_comments drops them, which again errs on the
    // high side.
    comments = saturating_add(comments, text_copies(sum_sizes(entry.extracted_comments, context_key)));
    comments = saturating_add(comments, saturating_mul(entry.extracted_comments.size(), comment_base));

    const std::uint64_t unit_base =
        saturating_add(weights.unit, saturating_add(text_copies(identifier_length), extensions));
    if (entry.msgid_plural.empty()) {
        return saturating_add(saturating_add(unit_base, comments),
                              text_copies(saturating_add(entry.msgid.size(), entry.msgstr.size())));
    }
    // Each plural unit: the identifier with "[i]", the extensions with
    // "gettext_index", the plural record, a source and its form.
    std::uint64_t forms = 0;
    // Each form ends up in one unit only, so the forms are summed once for the entry and not
    // multiplied by the number of units.
    for (const auto& form : entry.msgstr_forms) forms = saturating_add(forms, form.second.size());
    // Matches po_plural_indices: forms 0 and 1 count as 2 units, while forms 1 and 2 count as 3
    // because index 0 is added.
    const std::uint64_t count =
        plural_units.value_or(entry.msgstr_forms.size() + (entry.msgstr_forms.contains(0) ? 0 : 1));
    // The 12 is "[" and "]" plus up to ten digits of a 32-bit index. The msgid_plural is counted
    // as the plural variant, and the longer of the two msgids as the source. With a msgid of 100
    // bytes and a msgid_plural of 120 that is 12 + 120 + 120 = 252, doubled below to 504 per unit.
    const std::uint64_t texts_per_unit =
        saturating_add(12 + entry.msgid_plural.size(), std::max(entry.msgid.size(), entry.msgid_plural.size()));
    // "gettext_index" is charged twice because next_plural_unit puts it on both the unit and its
    // plural record.
    const std::uint64_t per_unit =
        saturating_add(saturating_add(unit_base, saturating_add(weights.plural, saturating_mul(2, pair(13, 10)))),
                       text_copies(texts_per_unit));
    // The sums saturate so that a huge entry stays above the limit; a wrapped product could come
    // out small and pass the check.
    return saturating_add(saturating_add(saturating_mul(count, per_unit), text_copies(forms)), comments);
}

bool po_entry_units_too_large(const PoEntry& entry, std::size_t identifier_length,
                              std::optional<std::uint64_t> plural_units) {
    // An estimate of exactly the limit still passes.
    return estimate_po_entry_units_size(entry, identifier_length, plural_units) > kPoEntryUnitsLimit;
}

std::string po_entry_units_too_large_text() {
    return "PO entry expands to more than " + std::to_string(kPoEntryUnitsLimit) + " bytes of units";
}

std::uint64_t po_unit_delivery_size(const KeyedUnit& keyed) noexcept {
    const UnitData& unit = keyed.unit;
    std::uint64_t host = saturating_add(kPoHostUnitWeight, host_pairs_size(unit.extensions));
    host = saturating_add(host, saturating_add(unit.source.size(), unit.target ? unit.target->size() : 0));
    for (const UnitComment& comment : unit.comments) {
        host = saturating_add(host, kPoHostCommentWeight + comment.context.size());
        if (comment.context_key) host = saturating_add(host, comment.context_key->size());
        host = saturating_add(host, host_pairs_size(comment.extensions));
    }
    if (unit.plural) {
        host = saturating_add(host, kPoHostPluralWeight + unit.plural->variant.size());
        host = saturating_add(host, host_pairs_size(unit.plural->extensions));
    }
    // Adds the native record's own estimate to the host side summed above, so both copies of the
    // unit are charged.
    return saturating_add(keyed_unit_batch_size(keyed), host);
}

PoUnitBatch read_po_units(PoInput& input, std::size_t max_units) {
    PoUnitBatch batch;
    // The cap keeps a very large max_units from reserving memory for units that may not exist.
    batch.units.reserve(std::min<std::size_t>(max_units, 256));
    // Both limits are tested before a unit is added, so the last one may take the estimate past
    // the memory limit, and even a very large unit is delivered. With max_units 0 nothing is read.
    while (batch.units.size() < max_units && batch.estimate < kBatchMemoryLimit) {
        // Queued units go first, which keeps file order when a plural entry was cut off by the end
        // of the previous batch.
        if (input.unit_queue) {
            batch.units.push_back(next_plural_unit(*input.unit_queue, input.po_mode, input.plural_rule));
            batch.estimate = saturating_add(batch.estimate, po_unit_delivery_size(batch.units.back()));
            if (input.unit_queue->done()) input.unit_queue.reset();
            continue;
        }
        PoEntry entry;
        auto read = read_po_message(input, entry);
        if (!read) {
            batch.error = std::move(read.error());
            break;
        }
        // A read that succeeds but yields no entry means the end of the input, so the loop ends
        // without an error.
        if (!*read) break;
        const std::size_t before = batch.units.size();
        auto added = add_entry_units(input, std::move(entry), batch.units);
        if (!added) {
            batch.error = std::move(added.error());
            break;
        }
        // A single entry has just added one unit, which is charged here. A plural entry has added
        // none: its units wait in the queue and are charged one by one in the next rounds.
        if (batch.units.size() > before) {
            batch.estimate = saturating_add(batch.estimate, po_unit_delivery_size(batch.units.back()));
        }
    }
    batch.exhausted = input.exhausted();
    return batch;
}

}  // namespace zarno::po
