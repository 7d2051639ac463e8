/*
 * Checks how translation units become PO entries: which units join one entry, what msgid, msgctxt
 * and translation it gets, and when it carries a token for an identifier that reading could not
 * derive. Most tests describe units as UnitSpec tables, which convert builds and runs through the
 * conversion twice, and compare the result with expected entries composed from small helpers.
 * Tests that need a plural count, an output kind or a shared text pool drive PoEntryBuilder
 * directly: add per unit in order, then finish, then take_entries or a look at the error.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "po/po_units.hpp"
#include "po/po_units_to_entries.hpp"
#include "registry/registry_fixture.hpp"

namespace zarno::po {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The tables fill this with designated initializers, which must follow the order of declaration,
// so moving a field breaks them. The defaults let a case name just the facts it is about.
struct UnitSpec {
    std::string id = {};
    std::string source = {};
    // Absent and empty differ: an empty target still counts as the unit's translation and keeps
    // the per-locale targets from being looked at.
    std::optional<std::string> target = {};
    Pairs extensions = {};
    // nullopt gives a unit without a plural object; "" gives one whose variant is empty, which
    // still makes the unit group by its identifier but supplies no msgid_plural.
    std::optional<std::string> plural = {};  // the plural's variant
    // These reach the unit only when plural is set, since they are stored on the plural object.
    Pairs plural_extensions = {};
    // Translated by default, so that no expected entry needs the fuzzy flag unless its case asks
    // for another status.
    UnitStatus status = UnitStatus::Translated;
    std::vector<UnitComment> comments = {};
    std::vector<std::pair<std::string, std::optional<std::string>>> targets = {};
    UnitStatus target_status = UnitStatus::Unknown;  // of every per-locale target
};

// Builds a fresh unit from the spec and leaves the spec as it was, so one table row can be
// converted several times although the conversion takes its units by move.
KeyedUnit make(const UnitSpec& spec) {
    KeyedUnit keyed;
    keyed.unit_id = spec.id;
    UnitData& unit = keyed.unit;
    unit.source = spec.source;
    unit.target = spec.target;
    for (const auto& [key, value] : spec.extensions) unit.extensions.append(key, value);
    // The plural object must exist before its extensions are appended, and a spec without a plural
    // must leave it absent: the two kinds of unit are grouped differently.
    if (spec.plural) {
        unit.plural.emplace().variant = *spec.plural;
        for (const auto& [key, value] : spec.plural_extensions) unit.plural->extensions.append(key, value);
    }
    unit.status = spec.status;
    unit.comments = spec.comments;
    for (const auto& [locale, text] : spec.targets) {
        TargetEntry& target = unit.targets.emplace_back();
        target.locale = locale;
        target.text = text;
        target.status = spec.target_status;
    }
    return keyed;
}

// The text is stored in the comment's context field, while context_key can become the msgctxt of
// the entry. Without a kind no "po_comment_kind" is written, and the comment ends up among the
// extracted ones.
UnitComment comment(std::string text, std::optional<std::string> kind = std::nullopt,
                    std::optional<std::string> context_key = std::nullopt) {
    UnitComment made;
    made.context = std::move(text);
    made.context_key = std::move(context_key);
    if (kind) made.extensions.append("po_comment_kind", *kind);
    return made;
}

// The locale is a plain pointer so that a table can hold either a literal or nullptr for no target
// locale.
struct Options {
    const char* target_locale = nullptr;  // none
    PoMode mode = PoMode::Auto;
};

// Every table runs twice: with the entries in memory, and with each entry
// moved to disk as soon as its unit is added (one that a later unit
// changes comes back), which must give the same entries.
std::vector<PoEntry> convert(const std::vector<UnitSpec>& specs, Options options = {}) {
    std::optional<std::string> target_locale;
    // A std::string must not be built from a null pointer, so the optional is filled only when a
    // locale was given.
    if (options.target_locale != nullptr) target_locale = options.target_locale;
    std::vector<PoEntry> results[2];
    // The units are built anew for each limit, because the conversion consumes them.
    for (const std::uint64_t memory_limit : {kPoEntryMemoryLimit, std::uint64_t{0}}) {
        std::vector<KeyedUnit> units;
        for (const UnitSpec& spec : specs) units.push_back(make(spec));
        auto entries = units_to_po_entries(std::move(units), target_locale, options.mode, memory_limit);
        // The streamed message is evaluated only when the check fails, so error() is not asked of
        // a result that holds entries.
        EXPECT_TRUE(entries) << entries.error().display_text();
        // The comparison serves as the index: the run in memory fills slot 0, the run with limit 0
        // fills slot 1. A failed run leaves its slot empty.
        if (entries) results[memory_limit == 0] = std::move(*entries);
    }
    // A difference between the runs is reported here; callers then compare only the entries of the
    // run in memory.
    EXPECT_EQ(results[0], results[1]);
    return std::move(results[0]);
}

// Starting point of the expected entries. What it doesn't set keeps PoEntry's defaults, so a plain
// entry has no msgctxt, no plural, no flags and no comments.
PoEntry entry(std::string msgid, std::string msgstr = {}) {
    PoEntry made;
    made.msgid = std::move(msgid);
    made.msgstr = std::move(msgstr);
    made.msgid_line = 1;
    return made;
}

// Appends to the extracted comments, so it has to be applied before other comments are added: the
// conversion puts the token first. It takes and returns the entry by value, which lets the helpers
// nest.
PoEntry with_token(PoEntry made, std::string_view id) {
    made.extracted_comments.push_back(encode_unit_id_token(id));
    return made;
}

// An empty context is set as an empty msgctxt, which is not the same as having none.
PoEntry with_context(PoEntry made, std::string context) {
    made.msgctxt = std::move(context);
    return made;
}

// A token is the prefix followed by two lower-case hex digits for each byte: "key" is 6b 65 79,
// and a two-byte UTF-8 character gives four digits. The empty identifier leaves the bare prefix.
TEST(PoUnitsToEntries, UnitIdTokens) {
    EXPECT_EQ(encode_unit_id_token("key"), "zarno-unit-id-v1:6b6579");
    EXPECT_EQ(encode_unit_id_token(""), "zarno-unit-id-v1:");
    EXPECT_EQ(encode_unit_id_token("\xC3\xA9\x7F"), "zarno-unit-id-v1:c3a97f");
    // Decoding has to return the exact identifier, since the token is how it survives a round trip
    // through PO.
    EXPECT_EQ(decode_unit_id_token(encode_unit_id_token("greeting")), "greeting");
}

// Covers one entry's parts: the choice of msgid and context, the rule for writing a token, and the
// parsing of the facts kept in a unit's extensions.
TEST(PoUnitsToEntries, EdgeCases) {
    struct Case {
        const char* name;
        std::vector<UnitSpec> units;
        Options options;
        std::vector<PoEntry> expected;
    };
    // Both forms of the entry repeat these facts and differ only in the gettext_index that is
    // added per unit.
    const Pairs plural_facts = {{"po_entry_index", "4"}, {"po_msgid", "file"}, {"po_msgid_plural", "files"}};
    // Takes the pairs by value, so the shared facts stay unchanged for the next unit.
    auto with = [](Pairs pairs, std::initializer_list<std::pair<std::string, std::string>> more) {
        pairs.insert(pairs.end(), more);
        return pairs;
    };
    // The translations stand in msgstr_forms and msgstr stays empty. There is no token, because
    // "file" and "file[1]" both follow from the msgid.
    PoEntry plural_entry = entry("file");
    plural_entry.msgid_plural = "files";
    plural_entry.msgstr_forms = {{0, "Datei"}, {1, "Dateien"}};

    // The identifier is split at U+0004: what precedes it is the context, what follows is the
    // msgid. The hex escape ends after 04 because "O" is no hex digit.
    PoEntry menu_open = with_token(entry("Open"), "menu\x04Open");
    menu_open.msgctxt = "menu";
    // With nothing before U+0004 the context is present but empty, which a missing msgctxt would
    // not express.
    PoEntry bare_open = with_token(entry("Open"), "\x04Open");
    bare_open.msgctxt = "";
    // Needs no token: its unit is "po-1" and it is the second entry, counted from 0, so reading an
    // entry with a msgctxt gives "po-1" again. The unit "po-5" in the same case stands at place 2,
    // would be read as "po-2", and therefore carries its token.
    PoEntry in_context = entry("n");
    in_context.msgctxt = "c";
    // The identifier equals the msgid and a token is written all the same, since an entry with a
    // msgctxt is named by its place and not by its msgid.
    PoEntry hello_in_menu = with_token(entry("Hello"), "Hello");
    hello_in_menu.msgctxt = "menu";

    // Expected from "fuzzy, c-format,,no-wrap ": items are trimmed and the empty one is dropped.
    // The unit is also a draft, yet "fuzzy" appears once.
    PoEntry flagged = entry("s");
    flagged.flag_list = {"fuzzy", "c-format", "no-wrap"};
    // References are separated by commas or blanks, and a name without a line number, like "c.c",
    // keeps an empty one.
    flagged.reference_list = {{"a.c", "1"}, {"b.c", "2"}, {"c.c", ""}};
    // The text is cut at each line feed and loses a carriage return directly before it. An empty
    // line in the middle stays, and so does the last carriage return, which no line feed follows.
    flagged.previous_lines = {"msgid \"old\"", "", "x\r"};
    // A family of form 0 alone without plural text is a singular entry.
    PoEntry no_plural_form = entry("", "t");

    // In the zarno_unit_id case, unit "m#2" writes the token for "m": the entry before it is
    // already read as "m", so the second one comes back numbered as "m#2". For "u1" the stored
    // value "n" would give back "n", so the token holds "u1" instead.
    const Case cases[] = {
        {"units of one plural entry",
         {{.id = "file", .source = "file", .target = "Datei", .extensions = with(plural_facts, {{"gettext_index", "0"}}),
           .plural = "files", .plural_extensions = {{"gettext_index", "0"}}},
          {.id = "file[1]", .source = "files", .target = "Dateien",
           .extensions = with(plural_facts, {{"gettext_index", "1"}}), .plural = "files",
           .plural_extensions = {{"gettext_index", "1"}}}},
         {},
         {plural_entry}},
        {"the msgid derives the identifier: no token",
         {{.id = "Hello", .source = "Hello"}},
         {},
         {entry("Hello")}},
        {"another identifier is carried",
         {{.id = "greeting", .source = "Hello"}},
         {},
         {with_token(entry("Hello"), "greeting")}},
        {"an entry with msgctxt never derives its identifier",
         {{.id = "Hello", .source = "Hello", .extensions = {{"po_msgctxt", "menu"}}}},
         {},
         {hello_in_menu}},
        // Decided on what reading gives the entry, its msgid or "po-N" for its
        // place, whatever the unit's facts say.
        {"read from PO: a token where reading would give another identifier",
         {{.id = "m", .extensions = {{"po_msgid", "m"}}},
          {.id = "po-1", .source = "s", .extensions = {{"po_msgid", "n"}, {"po_msgctxt", "c"}}},
          {.id = "po-5", .source = "s", .extensions = {{"po_msgid", "o"}, {"po_msgctxt", "c"}}},
          {.id = "abc#2", .extensions = {{"po_msgid", "abc"}}}},
         {},
         {entry("m"), in_context, with_context(with_token(entry("o"), "po-5"), "c"),
          with_token(entry("abc"), "abc#2")}},
        // "zarno_unit_id" only where reading gives the unit its own
        // identifier through it: a token read twice comes back numbered.
        {"zarno_unit_id: the token where it gives the unit's own identifier",
         {{.id = "m", .extensions = {{"po_msgid", "m"}, {"zarno_unit_id", "m"}}},
          {.id = "m#2", .extensions = {{"po_msgid", "x"}, {"zarno_unit_id", "m"}}},
          {.id = "u1", .extensions = {{"po_msgid", "n"}, {"zarno_unit_id", "n"}}},
          {.id = "u2", .extensions = {{"po_msgid", "o"}, {"zarno_unit_id", "other"}}}},
         {},
         {entry("m"), with_token(entry("x"), "m"), with_token(entry("n"), "u1"), with_token(entry("o"), "u2")}},
        {"identifiers with U+0004 name msgctxt and msgid where the message is the source",
         {{.id = "menu\x04Open", .source = "Open"}, {.id = "\x04Open", .source = "Open"}},
         {},
         {menu_open, bare_open}},
        {"otherwise the source stays the msgid and the identifier travels in the token",
         {{.id = "ctx\x04msg", .source = "Other"},
          {.id = "c\x04d", .source = "S", .extensions = {{"po_msgctxt", "k"}}}},
         {},
         {with_token(entry("Other"), "ctx\x04msg"), with_context(with_token(entry("S"), "c\x04d"), "k")}},
        {"no XML characters, no empty msgid: a token",
         {{.id = "\x01", .source = "\x01"}, {.id = "", .source = ""}},
         {},
         {with_token(entry("\x01"), "\x01"), with_token(entry(""), "")}},
        {"a comment that reads as a token: ours first",
         {{.id = "a", .source = "a", .comments = {comment(encode_unit_id_token("b"))}}},
         {},
         {[] {
             // Identifier "a" could be derived from the msgid, but a comment that looks like the
             // token of "b" would then be taken for the entry's own. Writing the token of "a"
             // ahead of it keeps the identifier.
             PoEntry e = with_token(entry("a"), "a");
             e.extracted_comments.push_back(encode_unit_id_token("b"));
             return e;
         }()}},
        {"target_as_source takes the identifier as msgid",
         {{.id = "key", .source = "Source"}},
         {.mode = PoMode::TargetAsSource},
         {entry("key")}},
        {"flags, references, previous lines, draft",
         {{.id = "s", .source = "s", .extensions = {{"po_entry_index", "1"}, {"flags", "fuzzy, c-format,,no-wrap "},
                                                     {"references", "a.c:1, b.c:2 c.c"},
                                                     {"po_previous", "msgid \"old\"\r\n\nx\r"}},
           .status = UnitStatus::Draft}},
         {},
         {flagged}},
        {"a plural without variant on a singular group",
         {{.id = "p", .target = "t", .plural = ""}},
         {},
         {with_token(no_plural_form, "p")}},
    };
    // The trace names the table row in a failure, as the checks inside convert report no case
    // themselves.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(convert(c.units, c.options), c.expected);
    }
}

// An identifier that ends in an index is not enough to make a unit a plural form; it must have a
// plural too. Otherwise lists that merely number their items would be folded into one entry.
TEST(PoUnitsToEntries, OnlyUnitsWithAPluralGroupByTheirIdentifier) {
    // The msgid is the source of form 0, "y0". The source "y1" of the second unit appears nowhere,
    // because the plural text comes from the variant "ys".
    PoEntry ys = with_token(entry("y0"), "y");
    ys.msgid_plural = "ys";
    ys.msgstr_forms = {{0, "0"}, {1, "1"}};
    // Unit "b" is form 0 of its family through its gettext_index. "b[0]" names the same form by
    // its identifier, but has no plural and so stays a separate entry.
    PoEntry lone_plural = with_token(entry("b1"), "b");
    lone_plural.msgid_plural = "bs";
    lone_plural.msgstr_forms = {{0, "B"}};
    struct Case {
        const char* name;
        std::vector<UnitSpec> units;
        std::vector<PoEntry> expected;
    };
    const Case cases[] = {
        // One plural entry would keep one text of the three, and Earth's
        // translation under another name.
        {"indexed identifiers without a plural",
         {{.id = "planets[0]", .source = "Mercury", .target = "Merkur"},
          {.id = "planets[1]", .source = "Venus", .target = "Venus"},
          {.id = "planets[2]", .source = "Earth", .target = "Erde"}},
         {with_token(entry("Mercury", "Merkur"), "planets[0]"), with_token(entry("Venus", "Venus"), "planets[1]"),
          with_token(entry("Earth", "Erde"), "planets[2]")}},
        {"a lone indexed identifier", {{.id = "lone[0]", .source = "Alone", .target = "Allein"}},
         {with_token(entry("Alone", "Allein"), "lone[0]")}},
        {"units with a plural still group",
         {{.id = "y", .source = "y0", .target = "0", .plural = "ys"},
          {.id = "y[1]", .source = "y1", .target = "1", .plural = "ys"}},
         {ys}},
        {"a unit without a plural never joins one with",
         {{.id = "b[0]", .source = "b0", .target = "A"},
          {.id = "b", .source = "b1", .target = "B", .plural = "bs", .plural_extensions = {{"gettext_index", "0"}}}},
         {with_token(entry("b0", "A"), "b[0]"), lone_plural}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(convert(c.units), c.expected);
    }
}

// No two entries may share both msgctxt and msgid. The first keeps its pair, and a later one gets
// its own identifier as context, so "state.open" becomes the context of the second "Open".
TEST(PoUnitsToEntries, EqualPairsGetAContextOfTheirOwn) {
    auto in_context = [](PoEntry made, std::string context) {
        made.msgctxt = std::move(context);
        return made;
    };
    // A family counts as its singular msgid "file", so the plain unit "q" with the source "file"
    // collides with it and gets the context "q".
    PoEntry files = with_token(entry("file"), "p");
    files.msgid_plural = "files";
    files.msgstr_forms = {{0, "Datei"}};
    struct Case {
        const char* name;
        std::vector<UnitSpec> units;
        std::vector<PoEntry> expected;
    };
    const Case cases[] = {
        {"one source under two keys",
         {{.id = "menu.open", .source = "Open", .target = "Öffnen"},
          {.id = "state.open", .source = "Open", .target = "Offen"}},
         {with_token(entry("Open", "Öffnen"), "menu.open"),
          in_context(with_token(entry("Open", "Offen"), "state.open"), "state.open")}},
        // Read from a catalogue with the msgid twice: the second carries its
        // identifier now, though units read from PO otherwise carry none.
        {"duplicates read from PO",
         {{.id = "x", .extensions = {{"po_msgid", "x"}}}, {.id = "x#2", .extensions = {{"po_msgid", "x"}}}},
         {entry("x"), in_context(with_token(entry("x"), "x#2"), "x#2")}},
        // Identifiers that become one context; the first form is declared.
        {"a context that is taken too gets a number",
         {{.id = "k", .source = "S"},
          {.id = "x", .source = "S", .extensions = {{"po_msgctxt", "k\uFFFD"}}},
          {.id = "k\x01", .source = "S"},
          {.id = "k\x02", .source = "S"}},
         {with_token(entry("S"), "k"), with_token(in_context(entry("S"), "k\uFFFD"), "x"),
          in_context(with_token(entry("S"), "k\x01"), "k\uFFFD#2"),
          in_context(with_token(entry("S"), "k\x02"), "k\uFFFD#3")}},
        {"characters XML cannot carry are replaced",
         {{.id = "a", .source = "S"}, {.id = "b\x07\x04" "c", .source = "S"}},
         {with_token(entry("S"), "a"), in_context(with_token(entry("S"), "b\x07\x04" "c"), "b\uFFFD\uFFFD" "c")}},
        {"plural entries count by their msgid",
         {{.id = "p", .source = "file", .target = "Datei", .plural = "files"}, {.id = "q", .source = "file"}},
         {files, in_context(with_token(entry("file"), "q"), "q")}},
        {"an empty context is not an absent one",
         {{.id = "e", .source = "S", .extensions = {{"po_msgctxt", ""}}}, {.id = "S", .source = "S"}},
         {with_token(in_context(entry("S"), ""), "e"), entry("S")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(convert(c.units), c.expected);
    }
}

// A unit that declares its pair keeps it wherever it stands; a family is one
// entry under its form 0's msgid whatever the order of its units.
TEST(PoUnitsToEntries, DeclaredPairsAndFamiliesInEitherOrder) {
    // "k2" collides with "k1" and would take the context "k2", but "k3" declares exactly that one
    // further on. The declared context has to be known before a context is made up for "k2".
    const std::vector<UnitSpec> declared = {{.id = "k1", .source = "S"},
                                            {.id = "k2", .source = "S"},
                                            {.id = "k3", .source = "S", .extensions = {{"po_msgctxt", "k2"}}}};
    // "k2" gives way with "k2#2" although it comes before the unit that declares "k2".
    EXPECT_EQ(convert(declared), (std::vector<PoEntry>{with_token(entry("S"), "k1"),
                                                       with_context(with_token(entry("S"), "k2"), "k2#2"),
                                                       with_context(with_token(entry("S"), "k3"), "k2")}));
    // The entries follow the new order of the units while the contexts stay the same as above.
    EXPECT_EQ(convert({declared[2], declared[0], declared[1]}),
              (std::vector<PoEntry>{with_context(with_token(entry("S"), "k3"), "k2"), with_token(entry("S"), "k1"),
                                    with_context(with_token(entry("S"), "k2"), "k2#2")}));

    // The token holds the family's identifier "n", without the index of form 0. As both variants
    // are empty, the plural text is taken from the source of form 1.
    PoEntry family = with_token(entry("one"), "n");
    family.msgid_plural = "many";
    family.msgstr_forms = {{0, "1"}, {1, "2"}};
    // The empty plural marks the unit as a form of a family without giving a text for
    // msgid_plural.
    const UnitSpec first{.id = "n[0]", .source = "one", .target = "1", .plural = ""};
    const UnitSpec second{.id = "n[1]", .source = "many", .target = "2", .plural = ""};
    EXPECT_EQ(convert({first, second}), std::vector<PoEntry>{family});
    // With form 1 first, the msgid must still be "one" and the plural text "many".
    EXPECT_EQ(convert({second, first}), std::vector<PoEntry>{family});
}

// Units join one entry only as the forms of one message; units that merely
// share an entry number (two catalogues merged into one document) are
// entries of their own, in either order.
TEST(PoUnitsToEntries, OnlyFormsOfOneMessageShareAnEntry) {
    // Builds a unit as if read from entry 0 of a catalogue. The facts copy msgid before it is
    // moved into source, so that order has to stay.
    const auto read = [](std::string id, std::string msgid, std::string target, Pairs more = {}) {
        Pairs facts = {{"po_entry_index", "0"}, {"po_msgid", msgid}};
        facts.insert(facts.end(), more.begin(), more.end());
        return UnitSpec{.id = std::move(id), .source = std::move(msgid), .target = std::move(target),
                        .extensions = std::move(facts)};
    };
    // Extends read to one plural form: the index is declared on the unit itself, and the plural
    // text both in the extensions and in the plural object.
    const auto form = [&](std::string id, std::string msgid, std::string plural, std::uint32_t index,
                          std::string target) {
        UnitSpec spec = read(std::move(id), msgid, std::move(target),
                             {{"po_msgid_plural", plural}, {"gettext_index", std::to_string(index)}});
        // Form 0 has the singular text as its source, and each further form the plural one.
        if (index != 0) spec.source = plural;
        spec.plural = plural;
        return spec;
    };
    // Turns an expected entry into a plural one; any token or context must already be on it or be
    // added around the call.
    const auto family = [](PoEntry made, std::string plural, std::map<std::uint32_t, std::string> forms) {
        made.msgid_plural = std::move(plural);
        made.msgstr_forms = std::move(forms);
        return made;
    };
    // Without a token, since "file" is both the identifier and the msgid. The apples family is
    // keyed "q" and needs one.
    const PoEntry files = family(entry("file"), "files", {{0, "Datei"}, {1, "Dateien"}});
    const PoEntry apples = family(with_token(entry("apple"), "q"), "apples", {{0, "Apfel"}, {1, "Äpfel"}});
    struct Case {
        const char* name;
        std::vector<UnitSpec> units;
        std::vector<PoEntry> expected;
    };
    // These units mostly share entry number 0, so the number alone can't tell which belong
    // together. In the case of two families of one message even the msgid is equal, and the
    // identifiers decide: "g" and "g[1]" form a second entry, which gets the context "g" because
    // the pair of "file" is taken.
    const Case cases[] = {
        {"two catalogues merged", {read("Open", "Open", "Öffnen"), read("Close", "Close", "Schließen")},
         {entry("Open", "Öffnen"), entry("Close", "Schließen")}},
        {"a singular beside a family",
         {read("s", "Open", "Auf"), form("file", "file", "files", 0, "Datei"), form("file[1]", "file", "files", 1, "Dateien")},
         {with_token(entry("Open", "Auf"), "s"), files}},
        {"two families",
         {form("file", "file", "files", 0, "Datei"), form("q[1]", "apple", "apples", 1, "Äpfel"),
          form("file[1]", "file", "files", 1, "Dateien"), form("q", "apple", "apples", 0, "Apfel")},
         {files, apples}},
        {"one msgid in two contexts",
         {read("a", "Open", "Menü", {{"po_msgctxt", "menu"}}), read("b", "Open", "Knopf", {{"po_msgctxt", "button"}})},
         {with_context(with_token(entry("Open", "Menü"), "a"), "menu"),
          with_context(with_token(entry("Open", "Knopf"), "b"), "button")}},
        {"forms without a plural object that declare their text and index",
         {[&] { UnitSpec u = form("m", "m", "ms", 0, "M"); u.plural.reset(); return u; }(),
          [&] { UnitSpec u = form("m[1]", "m", "ms", 1, "Ms"); u.plural.reset(); return u; }()},
         {family(entry("m"), "ms", {{0, "M"}, {1, "Ms"}})}},
        {"a family without declared msgids",
         {{.id = "h[1]", .source = "hs", .target = "Hs", .extensions = {{"po_entry_index", "7"}}, .plural = ""},
          {.id = "h", .source = "h", .target = "H", .extensions = {{"po_entry_index", "7"}}, .plural = ""}},
         {family(entry("h"), "hs", {{0, "H"}, {1, "Hs"}})}},
        // Read from "msgid "item[1]"": form 0 is keyed by the whole msgid.
        {"a msgid that ends in an index",
         {form("item[1]", "item[1]", "items", 0, "X"), form("item[1][1]", "item[1]", "items", 1, "Xs")},
         {family(entry("item[1]"), "items", {{0, "X"}, {1, "Xs"}})}},
        {"a msgid that ends in index 0",
         {form("list[0]", "list[0]", "lists", 0, "L"), form("list[0][1]", "list[0]", "lists", 1, "Ls")},
         {family(entry("list[0]"), "lists", {{0, "L"}, {1, "Ls"}})}},
        {"a form that declares its msgid but not the context of form 0",
         {[&] {
              // Only form 0 declares the context here. A form that says nothing about it still
              // joins, whereas one that declares a different context is refused in RefusedByName.
              UnitSpec u = form("f", "file", "files", 0, "Datei");
              u.extensions.emplace_back("po_msgctxt", "c");
              return u;
          }(),
          form("f[1]", "file", "files", 1, "Dateien")},
         {family(with_context(with_token(entry("file"), "f"), "c"), "files", {{0, "Datei"}, {1, "Dateien"}})}},
        // Merged twice, one message at one number: each family stays whole.
        {"two families of one message",
         {form("file", "file", "files", 0, "Datei"), form("g", "file", "files", 0, "Akte"),
          form("g[1]", "file", "files", 1, "Akten"), form("file[1]", "file", "files", 1, "Dateien")},
         {files, family(with_context(with_token(entry("file"), "g"), "g"), "files", {{0, "Akte"}, {1, "Akten"}})}},
        // An empty plural text is none; a lone form 0 keyed "s[2]" is the family "s[2]".
        {"an empty plural text", {read("s[2]", "s", "S", {{"po_msgid_plural", ""}})},
         {with_token(entry("s", "S"), "s[2]")}},
        {"a lone form 0 keyed with an index",
         {{.id = "s[2]", .source = "s", .target = "S", .extensions = {{"gettext_index", "0"}}}},
         {with_token(entry("s", "S"), "s[2]")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(convert(c.units), c.expected);
        // Only cases of two units are run in reverse, where reversed units must give reversed
        // entries. This would not hold for the four units of two families of one message:
        // "file[1]" would then come first, and its family would still stand first without a
        // context.
        if (c.units.size() != 2) continue;
        SCOPED_TRACE("reversed");
        EXPECT_EQ(convert({c.units[1], c.units[0]}), (std::vector<PoEntry>{c.expected.rbegin(), c.expected.rend()}));
    }
}

// Input that could not be read back under the same identifiers is refused, and the message has to
// name the unit concerned. The exact text is compared, so a change of wording in the builder shows
// up here.
TEST(PoUnitsToEntries, RefusedByName) {
    struct Case {
        const char* name;
        std::vector<UnitSpec> units;
        std::string message;
        // The refusals of an empty identifier and of a comment line shaped like a token are
        // checked with PoFile. In EdgeCases an empty identifier converts and is carried by a bare
        // token.
        PoEntryOutput output = PoEntryOutput::Carrier;
    };
    // Facts shared by units that claim to be forms of the same message at the same entry, so that
    // they join even when their identifiers do not fit together.
    const Pairs at_three = {{"po_entry_index", "3"}, {"po_msgid", "file"}, {"po_msgid_plural", "files"}};
    const auto index = [&](std::string value) {
        Pairs facts = at_three;
        facts.emplace_back("gettext_index", std::move(value));
        return facts;
    };
    // In the padded case "a[0]" and "a[2]" form the family "a". With three forms written,
    // msgstr[1] is filled in and read back as "a[1]", so the singular unit "a[1]" would become
    // "a[1]#2". "x[01]" is not the spelling of an index and names a family of its own, whose form
    // 1 then has no form 0.
    const Case cases[] = {
        // A family reads back as its first unit's identifier, form i under that and "[i]".
        {"a form keyed after another unit",
         {{.id = "p", .source = "file", .extensions = index("0"), .plural = "files"},
          {.id = "q", .source = "files", .extensions = index("1"), .plural = "files"}},
         "unit \"q\" is plural form 1 of its entry and would be read back as \"p[1]\""},
        {"a form keyed after another form",
         {{.id = "x", .source = "files", .extensions = index("1"), .plural = "files"},
          {.id = "x[1]", .source = "file", .extensions = index("0"), .plural = "files"}},
         "unit \"x\" is plural form 1 of its entry and would be read back as \"x[1][1]\""},
        // Form 0 keyed "x[1]" names the family "x[1]", whose form 1 is "x[1][1]".
        {"a form keyed after another form, form 0 first",
         {{.id = "x[1]", .source = "file", .extensions = index("0"), .plural = "files"},
          {.id = "x", .source = "files", .extensions = index("1"), .plural = "files"}},
         "unit \"x\" is plural form 1 of its entry and would be read back as \"x[1][1]\""},
        // A form that declares another context than form 0 is of another message.
        {"a form of another context",
         {{.id = "f", .source = "file", .extensions = {{"po_msgctxt", "c"}}, .plural = "files"},
          {.id = "f[1]", .source = "files", .extensions = {{"po_msgctxt", "d"}}, .plural = "files"}},
         "unit \"f[1]\" is a plural form of an entry without a unit of form 0"},
        {"a form of another context, first",
         {{.id = "f[1]", .source = "files", .extensions = {{"po_msgctxt", "d"}}, .plural = "files"},
          {.id = "f", .source = "file", .extensions = {{"po_msgctxt", "c"}}, .plural = "files"}},
         "unit \"f[1]\" is a plural form of an entry without a unit of form 0"},
        {"an index spelt otherwise", {{.id = "x[01]", .source = "s", .plural = "p", .plural_extensions = {{"gettext_index", "1"}}}},
         "unit \"x[01]\" is a plural form of an entry without a unit of form 0"},
        {"the empty identifier", {{.id = "", .source = "s"}}, "unit \"\" has an empty identifier, which PO cannot carry",
         PoEntryOutput::PoFile},
        {"a comment line shaped like a token",
         {{.id = "a", .source = "a", .comments = {comment("note\r\n  " + encode_unit_id_token("b"))}}},
         "unit \"a\" has a comment line that reads back as a unit-id token: \"  zarno-unit-id-v1:62\"",
         PoEntryOutput::PoFile},
        {"a family without form 0", {{.id = "n[1]", .source = "s", .plural = "p"}},
         "unit \"n[1]\" is a plural form of an entry without a unit of form 0"},
        {"two units of one form",
         {{.id = "n", .source = "s", .plural = "p"}, {.id = "n[0]", .source = "s", .plural = "p"}},
         "unit \"n[0]\" is plural form 0 of an entry that has a unit of that form already"},
        {"forms past 0 without a plural text",
         {{.id = "n[0]", .source = "s", .plural = ""}, {.id = "n[1]", .plural = ""}},
         "unit \"n[0]\" is a plural form of an entry whose forms from msgstr[1] on have no plural text"},
        {"a family that takes a unit's identifier",
         {{.id = "a", .source = "A"}, {.id = "a[0]", .source = "s", .plural = "p"}},
         "unit \"a[0]\" would be read back as \"a#2\", since the entry of unit \"a\" is read back as \"a\" before it"},
        {"a padded form that takes a unit's identifier",
         {{.id = "a[0]", .source = "s", .plural = "p"}, {.id = "a[2]", .source = "p", .plural = "p"},
          {.id = "a[1]", .source = "B"}},
         "unit \"a[1]\" would be read back as \"a[1]#2\", since the entry of unit \"a[0]\" is read back as "
         "\"a[1]\" before it"},
    };
    for (const Case& c : cases) {
        // A refusal and its text must not depend on whether the entries are in memory or on disk.
        for (const std::uint64_t memory_limit : {kPoEntryMemoryLimit, std::uint64_t{0}}) {
            SCOPED_TRACE(std::string(c.name) + (memory_limit == 0 ? ", on disk" : ""));
            std::vector<KeyedUnit> units;
            for (const UnitSpec& spec : c.units) units.push_back(make(spec));
            // Forms up to msgstr[2] are written, as with nplurals=3.
            PoEntryBuilder builder(PoMode::Gettext, 3, 0, c.output, memory_limit);
            io::InterchangeResult<void> built;
            for (KeyedUnit& unit : units) {
                // Once a unit is refused, no further one is added, so the first error is the one
                // that gets compared.
                if (built) built = builder.add(to_po_entry_unit(std::move(unit), std::nullopt));
            }
            // Some refusals can be known only when every unit has been seen, such as a family that
            // never gets its form 0. The error may therefore come from add or from finish.
            if (built) built = builder.finish();
            // Ends the test here on a success, since the next line reads the error.
            ASSERT_FALSE(built);
            EXPECT_EQ(built.error().display_text(), c.message);
        }
    }
}

// The form number comes from the plural's gettext_index if there is one, then from the unit's,
// then from the index in the identifier, and is 0 without any of them.
TEST(PoUnitsToEntries, PluralIndexAndEveryForm) {
    // (plural "gettext_index", unit "gettext_index", identifier) -> form.
    struct Case {
        // nullopt leaves the extension out; an empty string writes it with an empty value, which
        // counts as present.
        std::optional<std::string> on_plural;
        std::optional<std::string> on_unit;
        std::string id;
        std::uint32_t form;
    };
    // "+3" is accepted as 3 and goes before the unit's "9". "4294967296" is one more than 32 bits
    // can hold, so "a[7]" decides. With "3a" on the plural the unit's "5" is not tried either, and
    // the identifier gives 9.
    const Case cases[] = {
        {"+3", "9", "a[3]", 3},
        {std::nullopt, "5", "a[5]", 5},
        {"3a", "5", "a[9]", 9},  // a present value that is no number falls back to the identifier
        {"-1", std::nullopt, "a[9]", 9},
        {"+", std::nullopt, "a[8]", 8},
        {"", std::nullopt, "a", 0},
        {"4294967296", std::nullopt, "a[7]", 7},
        {std::nullopt, "x", "a[0]", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id + " " + c.on_plural.value_or("-") + " " + c.on_unit.value_or("-"));
        UnitSpec spec{.id = c.id, .target = "t", .plural = "ps"};
        if (c.on_plural) spec.plural_extensions.emplace_back("gettext_index", *c.on_plural);
        if (c.on_unit) spec.extensions.emplace_back("gettext_index", *c.on_unit);
        // A family has its form 0.
        std::vector<UnitSpec> family = {spec};
        std::map<std::uint32_t, std::string> forms = {{c.form, "t"}};
        // Without a unit of form 0 the family would be refused, so one keyed "a" is put in front.
        // It joins because "a[9]" and its like belong to the family "a".
        if (c.form != 0) {
            family.insert(family.begin(), {.id = "a", .target = "zero", .plural = "ps"});
            forms.emplace(0, "zero");
        }
        const std::vector<PoEntry> entries = convert(family);
        // Stops before the index access below if the units did not join into one entry.
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].msgstr_forms, forms);
    }

    // Every form is kept, whatever the header's plural count: a catalogue
    // may hold more forms than its Plural-Forms line names.
    const std::vector<UnitSpec> units = {
        {.id = "y[5]", .source = "first", .target = "5", .plural = "ys"},
        {.id = "y", .source = "zero", .target = "0", .plural = "ys"},
        {.id = "y[1]", .target = "1", .plural = "ys"},
        {.id = "z", .source = "singular", .target = "z"},
    };
    // Unknown, zero and a count smaller than the highest form present: none of them may drop a
    // form.
    for (const std::optional<std::uint32_t> nplurals : {std::optional<std::uint32_t>(), std::optional<std::uint32_t>(0),
                                                       std::optional<std::uint32_t>(2)}) {
        // 99 is just the label in the trace for an unknown count and is not passed to the builder.
        SCOPED_TRACE(nplurals.value_or(99));
        for (const PoEntryOutput output : {PoEntryOutput::Carrier, PoEntryOutput::PoFile}) {
            PoEntryBuilder builder(PoMode::Gettext, nplurals, 0, output);
            for (const UnitSpec& spec : units) ASSERT_TRUE(builder.add(to_po_entry_unit(make(spec), std::nullopt)));
            ASSERT_TRUE(builder.finish());
            // The entries are taken from the builder by move and only after finish has succeeded.
            const std::vector<PoEntry> entries = *std::move(builder).take_entries();
            ASSERT_EQ(entries.size(), 2u);
            // The family stands where its first unit does, under its form 0's msgid.
            EXPECT_EQ(entries[0].msgid, "zero");
            // Form 5 stays even with a count of 2, and forms 2 to 4 are not filled in. This
            // differs from the padding seen when identifiers are checked, which does not change
            // the entries taken here.
            EXPECT_EQ(entries[0].msgstr_forms, (std::map<std::uint32_t, std::string>{{0, "0"}, {1, "1"}, {5, "5"}}));
            EXPECT_EQ(entries[1].msgid, "singular");
        }
    }
}

// A draft is fuzzy even without text; new and rejected ones only when there is a text to doubt.
// The status looked at is that of the target chosen, and the unit's own if that one is Unknown.
TEST(PoUnitsToEntries, FuzzyFollowsTheChosenTargetsOwnStatus) {
    using enum UnitStatus;
    struct Case {
        const char* name;
        UnitSpec unit;
        bool fuzzy;
    };
    // The unit gets no target of its own, so the "de" target is the one chosen and its status can
    // be set apart from the unit's.
    const auto locale = [](std::optional<std::string> text, UnitStatus unit, UnitStatus target) {
        return UnitSpec{.id = "u", .source = "u", .status = unit, .targets = {{"de", std::move(text)}},
                        .target_status = target};
    };
    const Case cases[] = {
        {"rejected with a translation", {.id = "u", .source = "u", .target = "R", .status = Rejected}, true},
        {"rejected without one", {.id = "u", .source = "u", .target = "", .status = Rejected}, false},
        {"new with a translation", {.id = "u", .source = "u", .target = "N", .status = New}, true},
        {"new without one", {.id = "u", .source = "u", .status = New}, false},
        {"draft, even untranslated", {.id = "u", .source = "u", .status = Draft}, true},
        {"translated", {.id = "u", .source = "u", .target = "T", .status = Translated}, false},
        {"approved", {.id = "u", .source = "u", .target = "A", .status = Approved}, false},
        {"unknown", {.id = "u", .source = "u", .target = "X", .status = Unknown}, false},
        {"a draft target of a translated unit", locale("D", Translated, Draft), true},
        {"a rejected target of a translated unit", locale("D", Translated, Rejected), true},
        {"a new target of a reviewed unit", locale("D", Reviewed, New), true},
        {"an approved target of a draft unit", locale("D", Draft, Approved), false},
        {"a target of unknown status: the unit's", locale("D", Rejected, Unknown), true},
        {"an empty rejected target", locale("", Translated, Rejected), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows without per-locale targets are not affected by the locale: their unit's own target
        // and status decide.
        const std::vector<PoEntry> entries = convert({c.unit}, {.target_locale = "de"});
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].flag_list, c.fuzzy ? PoTextList{"fuzzy"} : PoTextList{});
    }
    // The only target, chosen without a target locale, decides as well; the
    // unit's own target has the unit's status.
    EXPECT_EQ(convert({locale("D", Translated, Draft)})[0].flag_list, PoTextList{"fuzzy"});
    // The draft "de" target matches the locale but is passed over, because the unit has a target
    // of its own. That one is translated, so no flag is set.
    UnitSpec own = locale("D", Translated, Draft);
    own.target = "T";
    EXPECT_EQ(convert({own}, {.target_locale = "de"})[0].flag_list, PoTextList{});
}

// The unit's own target comes first, then a target of the requested locale, then the one target of
// the same language. Without a requested locale a single target is used, but among several none is
// guessed and msgstr stays empty.
TEST(PoUnitsToEntries, TranslationChoice) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> two = {{"de", "Hallo"}, {"fr", "Bonjour"}};
    struct Case {
        const char* name;
        UnitSpec unit;
        const char* target_locale;
        std::string expected;
    };
    // "de_DE" and "de-DE" count as one locale. "de" accepts "de-AT" when it stands alone, but with
    // "de-CH" beside it neither is picked. A "de" target without text is skipped in favour of the
    // next "de" one, while an empty text ends the search.
    const Case cases[] = {
        {"target locale picks", {.id = "h", .targets = two}, "de", "Hallo"},
        {"no target locale", {.id = "h", .targets = two}, nullptr, ""},
        {"unknown target locale", {.id = "h", .targets = two}, "it", ""},
        // Another language's translation never stands for the catalogue's.
        {"the only target, another locale", {.id = "h", .targets = {{"fr", "Bonjour"}}}, "it", ""},
        {"the only target, no target locale", {.id = "h", .targets = {{"fr", "Bonjour"}}}, nullptr, "Bonjour"},
        {"another spelling of the locale", {.id = "h", .targets = {{"de_DE", "Hallo"}, {"fr", "x"}}}, "de-DE",
         "Hallo"},
        {"the one locale of the language", {.id = "h", .targets = {{"de-AT", "Servus"}}}, "de", "Servus"},
        {"two locales of the language", {.id = "h", .targets = {{"de-AT", "a"}, {"de-CH", "c"}}}, "de", ""},
        {"an empty target counts", {.id = "h", .target = "", .targets = two}, "de", ""},
        {"a locale without text is passed over",
         {.id = "h", .targets = {{"de", std::nullopt}, {"de", "zwei"}}}, "de", "zwei"},
        {"an empty text of the locale counts", {.id = "h", .targets = {{"de", ""}, {"fr", "x"}}}, "de", ""},
        {"the only target, empty", {.id = "h", .targets = {{"fr", ""}}}, "fr", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<PoEntry> entries = convert({c.unit}, {.target_locale = c.target_locale});
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].msgstr, c.expected);
    }
}

// A unit read with inline codes is written as the way from XLIFF writes
// it: each code's original text in its place, in the msgid and in the
// translation, wherever the parts still spell the unit's text.
TEST(PoUnitsToEntries, InlineCodesStayInTheirText) {
    // A tag without original text is allowed; its code then contributes nothing to the written
    // text.
    const auto tag = [](std::string key, std::optional<std::string> original) {
        InlineTag made;
        made.key = std::move(key);
        made.original_text = std::move(original);
        return made;
    };
    const auto parts = [](std::string before, std::string key, std::string after) {
        return std::vector<SegmentPart>{SegmentPart::text(std::move(before)), SegmentPart::code(std::move(key)),
                                        SegmentPart::text(std::move(after))};
    };
    const std::vector<InlineTag> br = {tag("c0", "<b>"), tag("c1", "<br/>")};
    // The parts are fixed while the texts are parameters, so a caller can pass a text that the
    // parts no longer spell. A code adds nothing to the plain text: "Hello " and " world" spell
    // "Hello  world" with two blanks.
    const auto unit = [&](std::string source, std::optional<std::string> target) {
        KeyedUnit keyed = make({.id = "u", .source = std::move(source), .target = std::move(target)});
        UnitTags& tags = keyed.unit.tags.emplace();
        tags.source_tag_map = br;
        tags.target_tag_map = br;
        tags.source_parts = parts("Hello ", "c1", " world");
        tags.target_parts = parts("Hallo ", "c1", " Welt");
        return keyed;
    };
    // Returns msgid and msgstr, or two empty strings if there is not exactly one entry, so that
    // the caller's comparison reports it without reading a missing entry.
    const auto written = [](KeyedUnit keyed, const char* locale = nullptr) {
        std::vector<KeyedUnit> units;
        units.push_back(std::move(keyed));
        auto entries = units_to_po_entries(std::move(units), locale ? std::optional<std::string>(locale) : std::nullopt,
                                           PoMode::Gettext);
        EXPECT_TRUE(entries);
        return entries && entries->size() == 1 ? std::pair((*entries)[0].msgid, (*entries)[0].msgstr)
                                               : std::pair(std::string(), std::string());
    };
    using Texts = std::pair<std::string, std::string>;
    // "c1" is looked up in the tag map, and its original "<br/>" goes between the two blanks of
    // each text.
    EXPECT_EQ(written(unit("Hello  world", "Hallo  Welt")), Texts("Hello <br/> world", "Hallo <br/> Welt"));
    // A text changed after reading is written as it stands; so is one whose
    // code names no tag.
    EXPECT_EQ(written(unit("Hello world", "Hallo  Welt!")), Texts("Hello world", "Hallo  Welt!"));
    KeyedUnit dangling = unit("Hello  world", "Hallo  Welt");
    // Only the translation names a key that no tag has. Source and translation are decided
    // separately, so the msgid still gets its code.
    dangling.unit.tags->target_parts[1].value = "c9";
    EXPECT_EQ(written(std::move(dangling)), Texts("Hello <br/> world", "Hallo  Welt"));
    // A code without original text adds nothing; codes in another order
    // than the map's are found by key.
    KeyedUnit reordered = unit("a b c", std::nullopt);
    // The text parts still join to "a b c", the unit's source, which is the condition for writing
    // codes at all. "c1" is used twice and gives its text both times.
    reordered.unit.tags->source_parts = {SegmentPart::code("c1"), SegmentPart::text("a b"), SegmentPart::code("c0"),
                                         SegmentPart::text(" c"), SegmentPart::code("c1")};
    reordered.unit.tags->source_tag_map.push_back(tag("c2", std::nullopt));
    // Goes in behind "a b", so the parts are c1, "a b", c2, c0, " c", c1. As c2 has no original
    // text, "<b>" follows "a b" directly.
    reordered.unit.tags->source_parts.insert(reordered.unit.tags->source_parts.begin() + 2, SegmentPart::code("c2"));
    EXPECT_EQ(written(std::move(reordered)), Texts("<br/>a b<b> c<br/>", ""));
    // A declared msgid wins.
    KeyedUnit declared = unit("Hello  world", "Hallo  Welt");
    // The declared msgid replaces the source along with its codes, while the translation still
    // gets its own.
    declared.unit.extensions.append("po_msgid", "Hello");
    EXPECT_EQ(written(std::move(declared)), Texts("Hello", "Hallo <br/> Welt"));
    // The per-locale target chosen brings its own codes.
    KeyedUnit per_locale = unit("Hello  world", std::nullopt);
    // The unit has no target, so this one is chosen for "de" and its own parts are used: "c0"
    // gives "<b>". The unit's target_parts, which hold "c1", must not show up.
    TargetEntry& de = per_locale.unit.targets.emplace_back();
    de.locale = "de";
    de.text = "Servus  Welt";
    de.tags.emplace().tag_map = br;
    de.tags->parts = parts("Servus ", "c0", " Welt");
    EXPECT_EQ(written(std::move(per_locale), "de"), Texts("Hello <br/> world", "Servus <b> Welt"));
}

// Follows what later units of a family add to an entry that already exists, and where its msgctxt
// comes from when comments carry a context key.
TEST(PoUnitsToEntries, CommentsContextAndLaterUnits) {
    const Pairs one_entry = {{"po_entry_index", "9"}};
    // The units share the entry number and the family "c". The later ones bring repeated comments,
    // another variant and a draft status, so each merge rule has something to act on.
    const std::vector<UnitSpec> units = {
        {.id = "c",
         .source = "m",
         .extensions = one_entry,
         .plural = "ms",
         .comments = {comment("t1", "translator"), comment("e1", "extracted", std::nullopt),
                      comment("e1", "other", "first key"), comment("t1", "translator", "second key")}},
        {.id = "c[1]",
         .source = "ignored",
         .target = "plural",
         .extensions = one_entry,
         .plural = "other variant",
         .status = UnitStatus::Draft,
         .comments = {comment("t1", "translator"), comment("t2", "translator"), comment("e2"), comment("e1")}},
        {.id = "c[2]", .extensions = one_entry, .plural = "other variant", .status = UnitStatus::Draft, .comments = {comment("t2", "translator")}},
    };
    const std::vector<PoEntry> entries = convert(units);
    ASSERT_EQ(entries.size(), 1u);
    const PoEntry& e = entries[0];
    // The first comment with a context key gives the msgctxt; the "second key" after it is
    // ignored.
    EXPECT_EQ(e.msgctxt, "first key");
    EXPECT_EQ(e.msgid, "m");
    EXPECT_EQ(e.msgid_plural, "ms");  // the form-0 unit's variant before a later one's
    // Forms 0 and 2 have no target and are kept with an empty text.
    EXPECT_EQ(e.msgstr_forms, (std::map<std::uint32_t, std::string>{{0, ""}, {1, "plural"}, {2, ""}}));
    // The first unit's comments all stay; later ones only when new.
    EXPECT_EQ(e.translator_comments, (std::vector<std::string>{"t1", "t1", "t2"}));
    // The kind "other" and a missing kind both lead here, which is why "e1" appears twice after
    // the token.
    EXPECT_EQ(e.extracted_comments,
              (std::vector<std::string>{encode_unit_id_token("c"), "e1", "e1", "e2"}));
    // Form 0 is translated, but a draft form makes the whole entry fuzzy. Two drafts add the flag
    // once.
    EXPECT_EQ(e.flag_list, (std::vector<std::string>{"fuzzy"}));

    // An empty context_key is an empty msgctxt; "po_msgctxt" comes first.
    EXPECT_EQ(convert({{.id = "k", .source = "k", .comments = {comment("x", std::nullopt, "")}}})[0].msgctxt, "");
    // A declared msgctxt wins even when it is empty; the comment's key does not fill it.
    EXPECT_EQ(convert({{.id = "k", .source = "k", .extensions = {{"po_msgctxt", ""}},
                        .comments = {comment("x", std::nullopt, "key")}}})[0].msgctxt, "");
}

// Sends 3000 forms into one entry, so the check for known comments has to hold over a long list
// and not just for neighbours.
TEST(PoUnitsToEntries, ManyUnitsOfOneGroupKeepTheirCommentsDistinct) {
    std::vector<UnitSpec> units;
    for (int i = 0; i < 3000; ++i) {
        UnitSpec spec{.id = "g[" + std::to_string(i) + "]", .source = "g", .target = "t", .plural = "gs"};
        // Each shared text comes back 60 times (3000 / 50) and may be kept once, which leaves 50
        // shared and 3000 own comments.
        spec.comments = {comment("shared " + std::to_string(i % 50)), comment("own " + std::to_string(i))};
        units.push_back(std::move(spec));
    }
    // Each unit adds its own comment, the first 50 their shared one before it.
    std::vector<std::string> ordered;
    // Gives "shared 0", "own 0" up to "shared 49", "own 49", then "own 50" and so on. There is no
    // token in front, as the family "g" has the msgid "g".
    for (int i = 0; i < 3000; ++i) {
        if (i < 50) ordered.push_back("shared " + std::to_string(i));
        ordered.push_back("own " + std::to_string(i));
    }
    const std::vector<PoEntry> entries = convert(units);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].extracted_comments, ordered);
    EXPECT_EQ(entries[0].msgstr_forms.size(), 3000u);
}

// Every unit read from a host document brings its own copy of a note its
// group gives all of them: through a pool the entries hold it once beside
// the first unit's own, and are the entries built from the copies.
TEST(PoUnitsToEntries, CommentsThatUnitsShareAreHeldOnce) {
    // Long enough to need a heap buffer in a std::string, so separate copies would show as
    // separate addresses below.
    const std::string note(5000, 'n');
    std::vector<UnitSpec> specs;
    // Three singular entries that each hold the note, followed by one family of twenty forms: the
    // note is shared both across entries and within one.
    for (int i = 0; i < 3; ++i) {
        specs.push_back({.id = "s" + std::to_string(i), .source = "single " + std::to_string(i),
                         .comments = {comment(note), comment("own", "translator")}});
    }
    for (int i = 0; i < 20; ++i) {
        specs.push_back({.id = "p[" + std::to_string(i) + "]", .source = "p", .plural = "ps",
                         .comments = {comment(note), comment("form " + std::to_string(i) + " of the entry")}});
    }
    SharedTextPool pool;
    PoEntryBuilder builder(PoMode::Auto, std::nullopt);
    // The same pool is passed for every unit, as texts can be shared only among units that went
    // through one pool.
    for (const UnitSpec& spec : specs) ASSERT_TRUE(builder.add(to_po_entry_unit(make(spec), std::nullopt, &pool)));
    ASSERT_TRUE(builder.finish());
    const std::vector<PoEntry> entries = *std::move(builder).take_entries();
    // convert uses no pool, so this shows that sharing changes where the texts are held but not
    // the entries.
    EXPECT_EQ(entries, convert(specs));
    ASSERT_EQ(entries.size(), 4u);
    // Collects addresses, not texts: equal notes in different buffers count separately.
    std::set<const char*> held;
    for (const PoEntry& made : entries) {
        for (const std::string_view text : made.extracted_comments) {
            if (text == note) held.insert(text.data());
        }
    }
    // Four entries hold the note, but in only two buffers: the first unit's own and the pooled one
    // used by the others.
    EXPECT_EQ(held.size(), 2u);
    // The family comes after the three singular entries. One note and twenty own comments make 21,
    // with no token because "p" is also its msgid.
    EXPECT_EQ(entries[3].extracted_comments.size(), 21u);  // the note once, each form's own
}

TEST(PoUnitsToEntries, TheGroupingIndexMovesToDiskAndReportsItsFailure) {
    // One source for all: the (msgctxt, msgid) pairs written move to disk too.
    std::vector<KeyedUnit> units;
    // The empty plural makes the units take part in grouping. With one source for all, each unit
    // after the first also collides and needs a context.
    for (int i = 0; i < 20'000; ++i) units.push_back(make({.id = "u" + std::to_string(i), .source = "s", .plural = ""}));
    // Added last, so the group of "u7" must be found again after thousands of other units have
    // been added.
    units.push_back(make({.id = "u7[1]", .target = "late", .plural = "p"}));
    {
        // Passes a copy, because the same units are converted again below.
        auto entries = units_to_po_entries(units, std::nullopt, PoMode::Gettext);
        ASSERT_TRUE(entries) << entries.error().display_text();
        // One less than the number of units: the late form joined its family and made no entry.
        ASSERT_EQ(entries->size(), 20'000u);
        EXPECT_EQ((*entries)[7].msgid_plural, "p");
        EXPECT_EQ((*entries)[7].msgstr_forms.at(1), "late");
        // The first entry keeps the bare pair; the last one shows that the collision is still
        // noticed at the far end, with the identifier as its context.
        EXPECT_EQ((*entries)[0].msgctxt, std::nullopt);
        EXPECT_EQ((*entries)[19'999].msgctxt, "u19999");
    }
    // Points temporary files at a directory that does not exist. The entries above are already
    // gone, as their block has ended.
    registry::testing::ScopedTmpdir tmpdir("/nonexistent/zarno-tmp");
    auto failed = units_to_po_entries(std::move(units), std::nullopt, PoMode::Gettext);
    ASSERT_FALSE(failed);
    // The units converted a moment ago, so the failure comes from the storage. It must be reported
    // as Io, not as a refusal of the input.
    EXPECT_EQ(failed.error().kind(), io::InterchangeError::Kind::Io);
}

}  // namespace
}  // namespace zarno::po
