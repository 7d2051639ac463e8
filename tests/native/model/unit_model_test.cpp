/*
 * Pins down the unit model: the names and numeric codes of its enumerations, the rules of its
 * ordered extension lists, the difference between absent and empty fields, and the estimate of
 * heap bytes a unit holds. The name tests go from code to name and back, so reordering an
 * enumeration or its name table fails here. The size tests build units from parts of known size
 * and compare exact sums, so a changed slot weight or a field left out of the count shows up. Each
 * test builds its own objects and depends on no other.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/unit_model.hpp"

namespace zarno {
namespace {

using namespace std::string_literals;

// --- Enumerations ----------------------------------------------------------

TEST(UnitModelNames, StatusAndCategoryRoundTrip) {
    // The position in this list is the numeric code, so new must be 0 and unknown 6.
    const std::vector<std::string> statuses = {"new",      "draft",    "translated", "reviewed",
                                               "approved", "rejected", "unknown"};
    // The loop covers just the names listed here; this check makes a status added to the table
    // fail until the list has it too. As an ASSERT it also stops the test before a shorter table
    // is indexed.
    ASSERT_EQ(kUnitStatusNames.size(), statuses.size());
    for (std::size_t code = 0; code < statuses.size(); ++code) {
        const auto status = static_cast<UnitStatus>(code);
        EXPECT_EQ(unit_status_name(status), statuses[code]);
        EXPECT_EQ(parse_unit_status(statuses[code]), status);
    }
    // The order is part of the contract here as well: generic is 0 and comes before the plural
    // categories proper.
    const std::vector<std::string> categories = {"generic", "zero", "one", "two",
                                                 "few",     "many", "other"};
    ASSERT_EQ(kPluralCategoryNames.size(), categories.size());
    for (std::size_t code = 0; code < categories.size(); ++code) {
        const auto category = static_cast<PluralCategoryCode>(code);
        EXPECT_EQ(plural_category_name(category), categories[code]);
        EXPECT_EQ(parse_plural_category(categories[code]), category);
    }
    // Code 6 is unknown in the list above, so a fresh unit does not claim to be new.
    EXPECT_EQ(static_cast<int>(UnitData{}.status), 6);
    EXPECT_EQ(TargetEntry{}.status, UnitStatus::Unknown);
}

// The tag-kind table, rebuilt from the element list and its rule.
std::vector<std::string> expected_tag_kind_names() {
    const char* elements[] = {"a",  "abbr", "b",     "bdi",  "bdo",    "br",  "cite", "code",
                              "data", "dfn", "em",   "i",    "img",    "kbd", "mark", "q",
                              "rp", "rt",   "ruby",  "s",    "samp",   "small", "span", "strong",
                              "sub", "sup", "time",  "u",    "var",    "wbr"};
    std::vector<std::string> names;
    // The loop variable is a std::string copy, so the comparisons below compare text, not
    // pointers, and the suffixes can be joined with +.
    for (std::string element : elements) {
        // These three have no closing tag and take one code instead of two. That shifts what
        // follows: five pairs put br.standalone at 10, and the next element starts at 11.
        if (element == "br" || element == "img" || element == "wbr") {
            names.push_back(element + ".standalone");
        } else {
            names.push_back(element + ".open");
            names.push_back(element + ".close");
        }
    }
    // The four general kinds come last, so they take the codes 57 to 60.
    for (const char* tail : {"custom.open", "custom.close", "custom.standalone", "placeholder.standalone"}) {
        names.push_back(tail);
    }
    return names;
}

TEST(UnitModelNames, TagKindsRoundTrip) {
    const auto names = expected_tag_kind_names();
    // 27 elements with two names make 54, the three standalone ones make 57, and the four general
    // kinds 61.
    ASSERT_EQ(names.size(), 61u);
    ASSERT_EQ(kTagKindNames.size(), 61u);
    for (std::size_t code = 0; code < names.size(); ++code) {
        const auto kind = static_cast<TagKind>(code);
        EXPECT_EQ(tag_kind_name(kind), names[code]) << code;
        EXPECT_EQ(parse_tag_kind(names[code]), kind) << names[code];
    }
    // Fixed codes written out by hand also catch a mistake that the rebuilt list and the table
    // might share. For img: 11 codes up to br, then six pairs, give 23.
    EXPECT_EQ(parse_tag_kind("a.open"), TagKind::AOpen);
    EXPECT_EQ(static_cast<int>(*parse_tag_kind("br.standalone")), 10);
    EXPECT_EQ(static_cast<int>(*parse_tag_kind("img.standalone")), 23);
    EXPECT_EQ(static_cast<int>(*parse_tag_kind("wbr.standalone")), 56);
    EXPECT_EQ(static_cast<int>(*parse_tag_kind("custom.standalone")), 59);
    EXPECT_EQ(parse_tag_kind("placeholder.standalone"), TagKind::PlaceholderStandalone);
    EXPECT_EQ(static_cast<int>(TagKind::PlaceholderStandalone), 60);
}

TEST(UnitModelNames, ParsersRefuseAnythingButTheExactName) {
    // The s suffix keeps the NUL, so that name has four bytes and must not match new. The last
    // entry is a plural category, which is no status.
    const std::string bad_statuses[] = {"", "Unknown", "NEW", " new", "new ", "new\n", "new\0"s,
                                        "unknow", "unknownx", "generic"};
    for (const auto& name : bad_statuses) {
        // The brackets make blanks and an empty name visible in the failure message.
        EXPECT_FALSE(parse_unit_status(name)) << '[' << name << ']';
    }
    const std::string bad_categories[] = {"", "Other", "ONE", " one", "one ", "other\0"s, "new", "plural"};
    for (const auto& name : bad_categories) {
        EXPECT_FALSE(parse_plural_category(name)) << '[' << name << ']';
    }
    // A real element with the wrong ending is refused too: br has no open or close, and a has no
    // standalone.
    const std::string bad_kinds[] = {
        "",           "a",          "A.open",         "a.Open",        "a.open ",       " a.open",
        "a.open\0"s,  "br.open",    "br.close",       "img.open",      "img.close",     "wbr.open",
        "wbr.close",  "a.standalone", "span.standalone", "placeholder.open", "custom",  "div.open",
        "a.opened",   "a..open",    "a-open",         "unknown",
    };
    for (const auto& name : bad_kinds) {
        EXPECT_FALSE(parse_tag_kind(name)) << '[' << name << ']';
    }
}

// --- Extension lists -------------------------------------------------------

TEST(ExtensionListRules, SetReplacesInPlaceOrAppends) {
    ExtensionList list;
    list.set("b", "1");
    list.set("a", "2");
    list.set("c", "3");
    list.set("a", "changed");  // existing key keeps its place
    list.set("d", "4");        // new key goes last
    // The outer braces are the list, the next its vector of pairs, and the inner ones a pair.
    // Comparison includes the order, so a moved key would fail.
    const ExtensionList expected{{{"b", "1"}, {"a", "changed"}, {"c", "3"}, {"d", "4"}}};
    EXPECT_EQ(list, expected);

    list.set("", "empty key");  // the empty key is a key like any other
    list.set("", "again");
    // Four keys plus the empty one make five; a sixth pair would mean the second call appended
    // instead of replacing.
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list.pairs.back(), (std::pair<std::string, std::string>{"", "again"}));
}

TEST(ExtensionListRules, LookupComparesBytesAndFirstPairWins) {
    // Unlike set, append does not look for an existing key, so this list really holds key twice,
    // at positions 0 and 3.
    ExtensionList list;
    list.append("key", "first");
    list.append("Key", "capital");
    list.append("caf\xc3\xa9", "composed");
    list.append("key", "second");  // only a careless producer makes this
    // find returns a pointer to the value, or null when no pair has the key, so a result must be
    // checked before it is read.
    EXPECT_EQ(*list.find("key"), "first");
    EXPECT_EQ(*list.find("Key"), "capital");
    EXPECT_EQ(*list.find("caf\xc3\xa9"), "composed");
    EXPECT_EQ(list.find("cafe\xcc\x81"), nullptr);  // same text decomposed: other bytes
    EXPECT_EQ(list.find("key "), nullptr);
    EXPECT_EQ(list.find("ke"), nullptr);
    EXPECT_EQ(list.find("a\0b"s), nullptr);

    // set and find settle on the same pair, so a value just set is the one read back; the later
    // duplicate stays as it was.
    list.set("key", "set");  // set changes the first of the two
    EXPECT_EQ(list.pairs[0].second, "set");
    EXPECT_EQ(list.pairs[3].second, "second");
}

// --- Presence and the default meta -----------------------------------------

TEST(UnitModelPresence, DefaultMetaOnlyWhenEverythingAbsent) {
    EXPECT_TRUE(is_default_meta(UnitMeta{}));
    // Each entry changes one field, so a field that is_default_meta forgets is named by its label.
    // Zero and the empty string count as present, because presence is what is asked, not the
    // value.
    const std::vector<std::pair<const char*, std::function<void(UnitMeta&)>>> changes = {
        {"usage_count 0", [](UnitMeta& m) { m.usage_count = 0; }},
        {"last_used empty", [](UnitMeta& m) { m.last_used = ""; }},
        {"first_used empty", [](UnitMeta& m) { m.first_used = ""; }},
        {"created empty", [](UnitMeta& m) { m.created = ""; }},
        {"updated", [](UnitMeta& m) { m.updated = "2024-01-01"; }},
        {"max_length 0", [](UnitMeta& m) { m.max_length = 0; }},
        {"min_length", [](UnitMeta& m) { m.min_length = 3; }},
        {"extension", [](UnitMeta& m) { m.extensions.set("", ""); }},
    };
    for (const auto& [label, change] : changes) {
        // A fresh meta for each entry keeps an earlier change from hiding a field that is not
        // checked.
        UnitMeta meta;
        change(meta);
        EXPECT_FALSE(is_default_meta(meta)) << label;
    }
}

TEST(UnitModelPresence, AbsentAndEmptyDiffer) {
    // Equality must see presence: tags that are there but empty differ from no tags, and an empty
    // target text differs from no target.
    UnitData absent;
    UnitData empty_tags;
    empty_tags.tags = UnitTags{};
    EXPECT_NE(absent, empty_tags);
    UnitData empty_target;
    empty_target.target = "";
    EXPECT_NE(absent, empty_target);
    TargetEntry entry;
    TargetEntry entry_tags;
    entry_tags.tags = TargetTagSet{};
    EXPECT_NE(entry, entry_tags);
    EXPECT_EQ(DocumentHeader{}.format_version, "0.1");
}

// --- Heap estimate ---------------------------------------------------------

TEST(UnitHeapSize, EmptyUnitIsZeroAndBatchAddsRecordAndIdentifier) {
    EXPECT_EQ(unit_heap_size(UnitData{}), 0u);
    // A batch is charged 656 bytes for the record itself, even with an empty identifier; the two
    // bytes of u1 then make 658.
    EXPECT_EQ(keyed_unit_batch_size(KeyedUnit{}), 656u);
    KeyedUnit keyed;
    keyed.unit_id = "u1";
    EXPECT_EQ(keyed_unit_batch_size(keyed), 658u);
    keyed.unit_id.assign(200, 'x');
    // 200 characters no longer fit inline, so the reserved capacity counts, which may be more than
    // 200.
    EXPECT_EQ(keyed_unit_batch_size(keyed), 656u + keyed.unit_id.capacity());
}

TEST(UnitHeapSize, StringsCountReservedBytes) {
    EXPECT_EQ(string_heap_size(""), 0u);
    EXPECT_EQ(string_heap_size("short"), 5u);  // inline: what it holds
    // Shows that the length alone does not decide: a string of length 0 counts its whole reserved
    // buffer.
    std::string reserved;
    reserved.reserve(1000);  // on the heap even though empty
    ASSERT_GE(reserved.capacity(), 1000u);
    EXPECT_EQ(string_heap_size(reserved), reserved.capacity());
    std::string long_text(100, 'x');
    EXPECT_EQ(string_heap_size(long_text), long_text.capacity());
    UnitData unit;
    unit.source = std::move(reserved);
    // The capacity is read from the unit after the move, so the expected value is that of the
    // string actually measured.
    EXPECT_EQ(unit_heap_size(unit), unit.source.capacity());
}

TEST(UnitHeapSize, ReservedListSlotsCountTheirWeight) {
    UnitData unit;
    unit.targets.reserve(3);
    unit.comments.reserve(2);
    unit.extensions.pairs.reserve(5);
    UnitTags tags;
    tags.source_tag_map.reserve(1);
    tags.target_parts.reserve(4);
    // The tags are moved because a copy of empty vectors need not keep their reserved slots.
    unit.tags = std::move(tags);
    // The lists hold no elements, so the sum is slots times weight alone. reserve may give more
    // than asked, hence capacity() here and the requested numbers just as a lower bound: 1176 +
    // 384 + 240 + 192 + 128 = 2120.
    const std::uint64_t expected = unit.targets.capacity() * 392 + unit.comments.capacity() * 192 +
                                   unit.extensions.pairs.capacity() * 48 +
                                   unit.tags->source_tag_map.capacity() * 192 +
                                   unit.tags->target_parts.capacity() * 32;
    EXPECT_GE(expected, 3u * 392 + 2 * 192 + 5 * 48 + 192 + 4 * 32);
    EXPECT_EQ(unit_heap_size(unit), expected);
}

// Each change adds a known amount to an empty unit. Short strings stay inline
// and count their length; lists built from an initializer list reserve exactly
// their elements.
TEST(UnitHeapSize, EveryPartIsCounted) {
    // One slot of 48 bytes, one byte of key and two of value give the 51 used in the sums below.
    const ExtensionList ext{{{"k", "vv"}}};  // 48 + 1 + 2
    const std::uint64_t ext_size = 51;
    InlineTag tag;
    tag.key = "t1";
    tag.id = "7";
    tag.attributes = ext;
    tag.attribute_data = "ad";
    tag.position = 5;
    tag.pair_id = "p";
    tag.original_name = "on";
    tag.original_text = "<b>";
    // The strings add 11 bytes to the 51 of the extensions, so 62; the position is a plain number
    // and adds nothing. The 192 bytes of the list slot are added where the tag is put in a list.
    const std::uint64_t tag_size = 2 + 1 + ext_size + 2 + 1 + 2 + 3;
    const std::vector<SegmentPart> parts{SegmentPart::text("ab"), SegmentPart::code("t1")};
    // Two slots of 32 bytes, then two bytes of text and two of the tag key, give 68.
    const std::uint64_t parts_size = 2 * 32 + 2 + 2;
    UnitComment comment;
    comment.context = "note";
    comment.timestamp = "ts";
    comment.context_key = "ck";
    comment.extensions = ext;
    comment.origin = CommentOrigin{"sys", "proj", "me", ext};
    // The extensions occur twice, on the comment and on its origin, and must count both times: 8 +
    // 51 + 9 + 51 = 119.
    const std::uint64_t comment_size = 4 + 2 + 2 + ext_size + 3 + 4 + 2 + ext_size;
    UnitMeta meta;
    meta.usage_count = 9;
    meta.last_used = "a";
    meta.first_used = "bb";
    meta.created = "ccc";
    meta.updated = "dddd";
    meta.max_length = 1;
    meta.extensions = ext;
    // The usage count and the maximum length live inside the record, so just the four date strings
    // and the extensions count.
    const std::uint64_t meta_size = 1 + 2 + 3 + 4 + ext_size;
    const UnitContext context{"id", "src", "tgt", ext};
    const std::uint64_t context_size = 2 + 3 + 3 + ext_size;
    const UnitPlural plural{"one", 1, PluralCategoryCode::One, ext};
    const std::uint64_t plural_size = 3 + ext_size;

    // The lambdas capture the parts above by reference, which holds because the table is used up
    // within this test.
    struct Case {
        const char* label;
        std::function<void(UnitData&)> change;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {"source", [](UnitData& u) { u.source = "hello"; }, 5},
        {"empty target", [](UnitData& u) { u.target = ""; }, 0},
        {"target", [](UnitData& u) { u.target = "abc"; }, 3},
        {"plural", [&](UnitData& u) { u.plural = plural; }, plural_size},
        {"empty plural", [](UnitData& u) { u.plural = UnitPlural{}; }, 0},
        {"empty tags", [](UnitData& u) { u.tags = UnitTags{}; }, 0},
        {"source tag map", [&](UnitData& u) { u.tags = UnitTags{{tag}, {}, {}, {}}; }, 192 + tag_size},
        {"target tag map", [&](UnitData& u) { u.tags = UnitTags{{}, {tag, tag}, {}, {}}; },
         2 * (192 + tag_size)},
        {"source parts", [&](UnitData& u) { u.tags = UnitTags{{}, {}, parts, {}}; }, parts_size},
        {"target parts", [&](UnitData& u) { u.tags = UnitTags{{}, {}, {}, parts}; }, parts_size},
        {"meta", [&](UnitData& u) { u.meta = meta; }, meta_size},
        {"status", [](UnitData& u) { u.status = UnitStatus::Approved; }, 0},
        {"comment", [&](UnitData& u) { u.comments = {comment}; }, 192 + comment_size},
        {"comment with empty origin",
         [](UnitData& u) { u.comments = {UnitComment{"", {}, CommentOrigin{}, {}, {}}}; }, 192},
        {"previous context", [&](UnitData& u) { u.previous_context = context; }, context_size},
        {"next context", [&](UnitData& u) { u.next_context = context; }, context_size},
        {"empty context", [](UnitData& u) { u.next_context = UnitContext{}; }, 0},
        {"extensions", [&](UnitData& u) { u.extensions = ext; }, ext_size},
        {"bare target", [](UnitData& u) { u.targets = {TargetEntry{"de", {}, {}, {}, {}, {}, {}, {}}}; },
         392 + 2},
        {"full target",
         [&](UnitData& u) {
             // Puts the parts measured above into one entry, so their sizes can simply be added to
             // the slot's 392 bytes and the ten bytes of locale and text: 1201 in all.
             TargetEntry entry;
             entry.locale = "fr-CA";
             entry.text = "texte";
             entry.status = UnitStatus::Draft;
             entry.tags = TargetTagSet{{tag}, parts};
             entry.plural = plural;
             entry.meta = meta;
             entry.comments = {comment};
             entry.extensions = ext;
             u.targets = {entry};
         },
         392 + 5 + 5 + (192 + tag_size) + parts_size + plural_size + meta_size + (192 + comment_size) +
             ext_size},
    };
    for (const auto& c : cases) {
        // A new unit per row, since a reused one could keep reserved slots from the row before and
        // count them.
        UnitData unit;
        c.change(unit);
        EXPECT_EQ(unit_heap_size(unit), c.expected) << c.label;
    }
}

TEST(UnitHeapSize, ArithmeticSaturates) {
    constexpr std::uint64_t max = UINT64_MAX;
    // The sum reaches the maximum exactly, without overflow; one more, in the next line, would
    // wrap to 0 in plain arithmetic.
    EXPECT_EQ(saturating_add(max - 1, 1), max);
    EXPECT_EQ(saturating_add(max - 1, 2), max);
    EXPECT_EQ(saturating_add(max, max), max);
    EXPECT_EQ(saturating_add(3, 4), 7u);
    // The smallest count of 392-byte slots whose product no longer fits gives the maximum, while
    // the next line, one slot fewer, must still be exact.
    EXPECT_EQ(saturating_mul(max / 392 + 1, 392), max);
    EXPECT_EQ(saturating_mul(max / 392, 392), max / 392 * 392);
    // The true product is 2 to the 64th, which plain 64-bit arithmetic would turn into 0.
    EXPECT_EQ(saturating_mul(std::uint64_t{1} << 32, std::uint64_t{1} << 32), max);
    // A zero factor must give 0 even beside the maximum, so an empty list does not saturate the
    // sum.
    EXPECT_EQ(saturating_mul(0, max), 0u);
}

}  // namespace
}  // namespace zarno
