#pragma once
// The unit model: the plain records in which the whole system holds
// translation units and document headers. Every reader fills them, every
// writer consumes them, the bridge converts them to and from host objects.
//
// Field order is the order of the native document's fields and of the host
// classes' constructor arguments, so it must not be rearranged.
// Absent and present-but-empty are different values everywhere: an optional
// string holding "" is present, a tag set with four empty lists is present.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarno {

// ---------------------------------------------------------------------------
// Enumerations: a one-byte code, a name table indexed by the code and a parser
// that accepts exactly the names, byte for byte (no case folding, no trimming).

enum class UnitStatus : std::uint8_t {
    New = 0,
    Draft = 1,
    Translated = 2,
    Reviewed = 3,
    Approved = 4,
    Rejected = 5,
    Unknown = 6,  // the default; the native writer never writes it
};

inline constexpr std::array<std::string_view, 7> kUnitStatusNames = {
    "new", "draft", "translated", "reviewed", "approved", "rejected", "unknown",
};

enum class PluralCategoryCode : std::uint8_t {
    Generic = 0,
    Zero = 1,
    One = 2,
    Two = 3,
    Few = 4,
    Many = 5,
    Other = 6,
};

inline constexpr std::array<std::string_view, 7> kPluralCategoryNames = {
    "generic", "zero", "one", "two", "few", "many", "other",
};

// Inline tag kinds: the HTML-like elements a to wbr, each as an opening and a
// closing tag, except the void elements br, img and wbr which only stand alone;
// then the custom kinds and the kind of projected placeholders.
enum class TagKind : std::uint8_t {
    AOpen, AClose,
    AbbrOpen, AbbrClose,
    BOpen, BClose,
    BdiOpen, BdiClose,
    BdoOpen, BdoClose,
    BrStandalone,
    CiteOpen, CiteClose,
    CodeOpen, CodeClose,
    DataOpen, DataClose,
    DfnOpen, DfnClose,
    EmOpen, EmClose,
    IOpen, IClose,
    ImgStandalone,
    KbdOpen, KbdClose,
    MarkOpen, MarkClose,
    QOpen, QClose,
    RpOpen, RpClose,
    RtOpen, RtClose,
    RubyOpen, RubyClose,
    SOpen, SClose,
    SampOpen, SampClose,
    SmallOpen, SmallClose,
    SpanOpen, SpanClose,
    StrongOpen, StrongClose,
    SubOpen, SubClose,
    SupOpen, SupClose,
    TimeOpen, TimeClose,
    UOpen, UClose,
    VarOpen, VarClose,
    WbrStandalone,
    CustomOpen, CustomClose, CustomStandalone,
    PlaceholderStandalone,
};

inline constexpr std::array<std::string_view, 61> kTagKindNames = {
    "a.open", "a.close",
    "abbr.open", "abbr.close",
    "b.open", "b.close",
    "bdi.open", "bdi.close",
    "bdo.open", "bdo.close",
    "br.standalone",
    "cite.open", "cite.close",
    "code.open", "code.close",
    "data.open", "data.close",
    "dfn.open", "dfn.close",
    "em.open", "em.close",
    "i.open", "i.close",
    "img.standalone",
    "kbd.open", "kbd.close",
    "mark.open", "mark.close",
    "q.open", "q.close",
    "rp.open", "rp.close",
    "rt.open", "rt.close",
    "ruby.open", "ruby.close",
    "s.open", "s.close",
    "samp.open", "samp.close",
    "small.open", "small.close",
    "span.open", "span.close",
    "strong.open", "strong.close",
    "sub.open", "sub.close",
    "sup.open", "sup.close",
    "time.open", "time.close",
    "u.open", "u.close",
    "var.open", "var.close",
    "wbr.standalone",
    "custom.open", "custom.close", "custom.standalone",
    "placeholder.standalone",
};
static_assert(static_cast<std::size_t>(TagKind::PlaceholderStandalone) + 1 == kTagKindNames.size());

constexpr std::string_view unit_status_name(UnitStatus status) noexcept {
    return kUnitStatusNames[static_cast<std::size_t>(status)];
}
constexpr std::string_view plural_category_name(PluralCategoryCode category) noexcept {
    return kPluralCategoryNames[static_cast<std::size_t>(category)];
}
constexpr std::string_view tag_kind_name(TagKind kind) noexcept {
    return kTagKindNames[static_cast<std::size_t>(kind)];
}

// Whole-text, byte-exact lookups; std::nullopt for anything else. What an
// unknown name means (parse error, ValueError) is the caller's business.
std::optional<UnitStatus> parse_unit_status(std::string_view name) noexcept;
std::optional<PluralCategoryCode> parse_plural_category(std::string_view name) noexcept;
std::optional<TagKind> parse_tag_kind(std::string_view name) noexcept;

// ---------------------------------------------------------------------------
// Records.

// Ordered (key, value) pairs: extension maps of most records and the attribute
// map of an inline tag. Keys are compared byte for byte; readers and writers
// refuse repeated keys, so the first pair with a key is the one that counts.
struct ExtensionList {
    std::vector<std::pair<std::string, std::string>> pairs;

    // Gives the first pair with `key` the new value where it stands, else
    // appends the pair at the end.
    void set(std::string_view key, std::string value);
    // Appends without looking for the key (for callers that checked already).
    void append(std::string key, std::string value);
    // The value of the first pair with `key`, or nullptr.
    const std::string* find(std::string_view key) const noexcept;

    bool empty() const noexcept { return pairs.empty(); }
    std::size_t size() const noexcept { return pairs.size(); }
    auto begin() const noexcept { return pairs.begin(); }
    auto end() const noexcept { return pairs.end(); }

    bool operator==(const ExtensionList&) const = default;
};

struct InlineTag {
    std::string key;              // the tag-map key; code parts refer to it
    std::string id;               // may be empty
    TagKind type = TagKind::AOpen;
    ExtensionList attributes;
    std::string attribute_data;   // "" means none
    std::int64_t position = 0;    // 0 means none
    std::int64_t order = 0;       // 0 means none
    std::optional<std::string> pair_id;
    std::optional<std::string> original_name;
    std::optional<std::string> original_text;

    bool operator==(const InlineTag&) const = default;
};

enum class SegmentPartKind : std::uint8_t {
    Text,  // `value` is literal text
    Code,  // `value` is the key of an InlineTag of the matching tag map
};

struct SegmentPart {
    SegmentPartKind kind = SegmentPartKind::Text;
    std::string value;

    static SegmentPart text(std::string value) { return {SegmentPartKind::Text, std::move(value)}; }
    static SegmentPart code(std::string key) { return {SegmentPartKind::Code, std::move(key)}; }

    bool operator==(const SegmentPart&) const = default;
};

struct UnitTags {
    std::vector<InlineTag> source_tag_map;
    std::vector<InlineTag> target_tag_map;
    std::vector<SegmentPart> source_parts;
    std::vector<SegmentPart> target_parts;

    bool operator==(const UnitTags&) const = default;
};

struct TargetTagSet {
    std::vector<InlineTag> tag_map;
    std::vector<SegmentPart> parts;

    bool operator==(const TargetTagSet&) const = default;
};

struct UnitPlural {
    std::string variant;  // always written, also when empty
    std::optional<std::int64_t> count;
    std::optional<PluralCategoryCode> category;
    ExtensionList extensions;

    bool operator==(const UnitPlural&) const = default;
};

struct CommentOrigin {
    std::optional<std::string> system;
    std::optional<std::string> project;
    std::optional<std::string> creator_id;
    ExtensionList extensions;

    bool operator==(const CommentOrigin&) const = default;
};

struct UnitComment {
    std::string context;  // the comment's text; may be empty
    std::optional<std::string> timestamp;
    std::optional<CommentOrigin> origin;
    std::optional<std::string> context_key;
    ExtensionList extensions;

    bool operator==(const UnitComment&) const = default;
};

struct UnitMeta {
    std::optional<std::int64_t> usage_count;
    std::optional<std::string> last_used;
    std::optional<std::string> first_used;
    std::optional<std::string> created;
    std::optional<std::string> updated;
    std::optional<std::int64_t> max_length;
    std::optional<std::int64_t> min_length;
    ExtensionList extensions;

    bool operator==(const UnitMeta&) const = default;
};

// True only when all seven values are absent and there are no extensions; a
// present "" or a present 0 makes a meta worth writing.
bool is_default_meta(const UnitMeta& meta) noexcept;

struct UnitContext {
    std::optional<std::string> unit_id;
    std::optional<std::string> source;
    std::optional<std::string> target;
    ExtensionList extensions;

    bool operator==(const UnitContext&) const = default;
};

struct TargetEntry {
    std::string locale;  // the entry's key; unique within a unit
    std::optional<std::string> text;
    UnitStatus status = UnitStatus::Unknown;
    std::optional<TargetTagSet> tags;
    std::optional<UnitPlural> plural;
    UnitMeta meta;
    std::vector<UnitComment> comments;
    ExtensionList extensions;

    bool operator==(const TargetEntry&) const = default;
};

struct UnitData {
    std::string source;
    std::optional<std::string> target;
    std::vector<TargetEntry> targets;  // locales unique within the unit
    std::optional<UnitPlural> plural;
    std::optional<UnitTags> tags;
    UnitMeta meta;
    UnitStatus status = UnitStatus::Unknown;
    std::vector<UnitComment> comments;
    std::optional<UnitContext> previous_context;
    std::optional<UnitContext> next_context;
    ExtensionList extensions;

    bool operator==(const UnitData&) const = default;
};

struct KeyedUnit {
    std::string unit_id;
    UnitData unit;

    bool operator==(const KeyedUnit&) const = default;
};

struct DocumentHeader {
    std::string source_locale;
    std::optional<std::string> target_locale;
    std::vector<std::string> target_locales;
    std::string format_version = "0.1";
    std::string export_origin;     // "" means none
    std::string export_timestamp;  // "" means none
    std::optional<std::string> source_language;
    std::optional<std::string> target_language;
    std::vector<std::string> target_languages;
    ExtensionList extensions;

    bool operator==(const DocumentHeader&) const = default;
};

// ---------------------------------------------------------------------------
// Memory estimate used to bound batches.

// Estimated heap bytes one element reserved in a list stands for.
inline constexpr std::uint64_t kTargetEntryWeight = 392;
inline constexpr std::uint64_t kUnitCommentWeight = 192;
inline constexpr std::uint64_t kInlineTagWeight = 192;
inline constexpr std::uint64_t kExtensionPairWeight = 48;
inline constexpr std::uint64_t kSegmentPartWeight = 32;

// What batch users add per unit besides its estimate and its identifier.
inline constexpr std::uint64_t kUnitRecordSize = 656;
// A batch ends with the unit that brings its running total to this or more.
inline constexpr std::uint64_t kBatchMemoryLimit = 16 * 1024 * 1024;

constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}
constexpr std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) noexcept {
    std::uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

// Bytes reserved for a string: its capacity when the characters live on the
// heap, its length when they sit in the string object's own inline buffer
// (so an empty or short string that owns no heap memory counts only what it
// holds, and an empty one 0).
std::uint64_t string_heap_size(const std::string& text) noexcept;

// Estimate of the heap memory owned by one unit: reserved string bytes plus
// reserved list slots times the weights above, saturating at 2^64 - 1. Walks
// the unit once and allocates nothing.
std::uint64_t unit_heap_size(const UnitData& unit) noexcept;

// What one keyed unit adds to a batch's running total: its estimate, the
// fixed record size and the identifier's bytes, saturating.
std::uint64_t keyed_unit_batch_size(const KeyedUnit& keyed) noexcept;

}  // namespace zarno
