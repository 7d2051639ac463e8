#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "po/po_fixture.hpp"
#include "po/po_line_reader.hpp"
#include "po/po_string.hpp"

namespace zarno::po {
namespace {

using testing::Entries;
using testing::raw_input;
using testing::read_all_entries;
using testing::read_entries;
using namespace std::string_literals;

std::string list_text(const PoTextList& items) {
    std::string out = "[";
    for (auto at = items.begin(); at != items.end(); ++at) {
        if (at != items.begin()) out += "|";
        out += *at;
    }
    return out + "]";
}

// The non-default fields of an entry, in a fixed order.
std::string describe(const PoEntry& e) {
    std::string out;
    auto field = [&out](const char* name, const std::string& value) {
        if (!out.empty()) out += ' ';
        out += name;
        out += '=';
        out += value;
    };
    if (e.msgctxt) field("ctxt", *e.msgctxt);
    field("id", e.msgid);
    if (!e.msgid_plural.empty()) field("plural", e.msgid_plural);
    if (!e.msgstr.empty()) field("str", e.msgstr);
    for (const auto& [index, text] : e.msgstr_forms) field(("str[" + std::to_string(index) + "]").c_str(), text);
    if (!e.translator_comments.empty()) field("tc", list_text(e.translator_comments));
    if (!e.extracted_comments.empty()) field("ec", list_text(e.extracted_comments));
    if (!e.flag_list.empty()) field("flags", list_text(e.flag_list));
    if (!e.previous_lines.empty()) field("prev", list_text(e.previous_lines));
    if (!e.reference_list.empty()) {
        PoTextList refs;
        for (const PoReferenceView r : e.reference_list) refs.push_back(std::string(r.ref_path) + "@" + std::string(r.ref_line));
        field("refs", list_text(refs));
    }
    if (e.is_obsolete) field("obsolete", "1");
    field("line", std::to_string(e.msgid_line) + "/" + std::to_string(e.first_line));
    return out;
}

std::vector<std::string> describe_all(const Entries& read) {
    std::vector<std::string> out;
    for (const PoEntry& entry : read.entries) out.push_back(describe(entry));
    if (read.error) out.push_back("error: " + *read.error);
    return out;
}

struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> expected;  // described entries, then "error: ..." if any
};

class PoSyntax : public ::testing::TestWithParam<Case> {};

TEST_P(PoSyntax, ReadsEntriesOrFailsWithExactMessage) {
    const Case& c = GetParam();
    // Every case also read one byte at a time, so that lines span refills.
    for (std::size_t chunk : {std::size_t{65536}, std::size_t{1}, std::size_t{7}}) {
        SCOPED_TRACE(chunk);
        EXPECT_EQ(describe_all(read_entries(c.text, chunk)), c.expected);
    }
}

const Case kSyntaxCases[] = {
    {"blank_and_comment_only", "\n  \n# a\n#. b\n\n#: c\n", {}},
    {"entry_at_end_without_newline", "msgid \"a\"\nmsgstr \"b\"", {"id=a str=b line=1/1"}},
    {"header_shape", "msgid \"\"\nmsgstr \"x\"\n", {"id= str=x line=1/1"}},
    // In a file without any LF a lone CR ends a line as LF and CR LF do.
    {"cr_line_ends", "# a\rmsgid \"x\"\rmsgstr \"y\"\r\r#, fuzzy\rmsgid \"z\"\r",
     {"id=x str=y tc=[a] line=2/1", "id=z flags=[fuzzy] line=6/5"}},
    {"cr_inside_string_in_a_cr_file", "msgid \"a\rb\"\r", {"error: t.po:1: invalid PO string literal: \"\\\"a\""}},
    // A file that holds an LF ends its lines with LF or CR LF: a lone CR is
    // text of its line, as gettext reads it.
    {"lone_cr_in_an_lf_file", "#\ta\r\r\nmsgid \"x\"\n\"y\"\r", {"id=xy tc=[a\r] line=2/1"}},
    {"cr_inside_string_in_an_lf_file", "msgid \"a\rb\"\n", {"id=a\rb line=1/1"}},
    {"cr_between_strings_in_an_lf_file", "msgid \"a\"\r\"b\"\nmsgstr \"A\"\r\n", {"id=ab str=A line=1/1"}},
    // gettext reads a CR there as white space between tokens; we refuse a
    // second keyword on a line, as after a space.
    {"cr_before_a_keyword_in_an_lf_file", "msgid \"a\"\rmsgstr \"A\"\n",
     {"error: t.po:1: invalid PO string literal: \"\\\"a\\\"\\rmsgstr \\\"A\\\"\""}},
    {"lone_cr_in_each_comment_kind",
     "# n\rmsgctxt \"x\"\n#. e\r#, fuzzy\n#: a.c:1\r#, fuzzy b.c:2\nmsgid \"c\"\n\n"
     "#, c-format\rfuzzy\nmsgid \"d\"\n\n#! no-wrap\rfuzzy\nmsgid \"e\"\n",
     {"id=c tc=[n\rmsgctxt \"x\"] ec=[e\r#, fuzzy] refs=[a.c@1|#,@|fuzzy@|b.c@2] line=4/1",
      "id=d flags=[c-format|fuzzy] line=7/6", "id=e flags=[no-wrap|fuzzy] line=10/9"}},
    {"lone_cr_in_comments_of_a_cr_lf_file", "# n\r#, fuzzy\r\n#. e\r\r\nmsgid \"c\"\r\n",
     {"id=c tc=[n\r#, fuzzy] ec=[e\r] line=3/1"}},
    {"lone_cr_in_a_previous_line", "msgid \"a\"\nmsgstr \"\"\n\n#| msgid \"o\"\r\"p\"\nmsgid \"b\"\n",
     {"id=a line=1/1", "error: t.po:4: PO #| line holds a lone CR"}},
    {"lone_cr_in_an_obsolete_previous_line", "#~ #| msgid \"o\"\r\nmsgid \"b\"\n#~ #|\r\"p\"\n",
     {"error: t.po:3: PO #| line holds a lone CR"}},
    // One LF at the very end makes a CR-ended file one line.
    {"cr_file_with_a_final_lf", "# a\rmsgid \"x\"\rmsgstr \"y\"\r\n", {}},
    {"bom_on_line_one_only", "\xEF\xBB\xBFmsgid \"a\"\n\xEF\xBB\xBFmsgstr \"b\"\n",
     {"error: t.po:2: unsupported PO syntax: \"\\u{feff}msgstr \\\"b\\\"\""}},
    {"indented_keyword", "  msgid \"a\"\n", {"error: t.po:1: unsupported PO syntax: \"  msgid \\\"a\\\"\""}},
    {"indented_continuation", "msgid \"a\"\n  \"b\"  \n\t\"c\"\n", {"id=abc line=1/1"}},
    {"white_space_after_strings", "msgid \"a\" \t\nmsgstr \"b\"\xC2\xA0\n", {"id=a str=b line=1/1"}},
    {"keyword_without_space", "msgid\"a\"\n", {"error: t.po:1: unsupported PO syntax: \"msgid\\\"a\\\"\""}},
    {"keyword_unicode_space", "msgid\xC2\xA0\"a\"\nmsgstr\xE3\x80\x80\"b\"\n", {"id=a str=b line=1/1"}},
    // Strings are tokens: neighbours join, anything else after one is refused.
    {"adjacent_strings_join", "msgid \"a\" \"b\"\"c\"\n  \"d\"\t\"e\\\"\"\n", {"id=abcde\" line=1/1"}},
    {"text_after_string", "msgid \"a\"b\"\n", {"error: t.po:1: invalid PO string literal: \"\\\"a\\\"b\\\"\""}},
    {"second_string_unterminated", "msgid \"a\" \"b\n", {"error: t.po:1: invalid PO string literal: \"\\\"a\\\" \\\"b\""}},
    {"escaped_quote_ends_the_line", "msgid \"a\\\"\n", {"error: t.po:1: PO string ends with an escape prefix"}},
    // Escapes give bytes, and a field is UTF-8 once whole: one character's
    // bytes may come from two strings or lines.
    {"escaped_bytes_join", "msgid \"Gr\\303\" \"\\266\"\n\"\\303\\237e\"\nmsgstr \"\\xC3\\xA9\"\n",
     {"id=Gr\xC3\xB6\xC3\x9F" "e str=\xC3\xA9 line=1/1"}},
    {"escaped_bytes_not_utf8_at_end", "msgid \"a\"\nmsgstr \"\\303\"\n\"x\"\n",
     {"error: t.po:2: PO string is not valid UTF-8 after its escapes: invalid utf-8 sequence of 1 bytes from index 0"}},
    {"escaped_bytes_not_utf8_before_next_field", "msgid \"\\351\"\nmsgstr \"x\"\n",
     {"error: t.po:1: PO string is not valid UTF-8 after its escapes: incomplete utf-8 byte sequence from index 0"}},
    {"escaped_bytes_not_utf8_before_next_entry", "msgid \"a\"\nmsgstr \"\\351\"\nmsgid \"b\"\n",
     {"error: t.po:2: PO string is not valid UTF-8 after its escapes: incomplete utf-8 byte sequence from index 0"}},
    {"plural_forms", "msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[3] \"x\"\nmsgstr[+1]\"y\"\n\"z\"\n",
     {"id=a plural=as str[1]=yz str[3]=x line=1/1"}},
    {"form_space_before_index", "msgid \"a\"\nmsgstr[ 1] \"x\"\n",
     {"error: t.po:2: unsupported PO syntax: \"msgstr[ 1] \\\"x\\\"\""}},
    {"form_negative_index", "msgid \"a\"\nmsgstr[-1] \"x\"\n",
     {"error: t.po:2: unsupported PO syntax: \"msgstr[-1] \\\"x\\\"\""}},
    {"form_empty_index", "msgid \"a\"\nmsgstr[] \"x\"\n",
     {"error: t.po:2: unsupported PO syntax: \"msgstr[] \\\"x\\\"\""}},
    {"form_index_overflow", "msgid \"a\"\nmsgstr[4294967296] \"x\"\n",
     {"error: t.po:2: unsupported PO syntax: \"msgstr[4294967296] \\\"x\\\"\""}},
    {"form_largest_index", "msgid \"a\"\nmsgid_plural \"b\"\nmsgstr[4294967295] \"x\"\n",
     {"id=a plural=b str[4294967295]=x line=1/1"}},
    // After its msgstr lines, a comment, msgctxt or msgid line (also "#~"
    // ones) ends an entry and begins the next, as a blank line would.
    {"two_blocks_without_blank", "# one\nmsgid \"a\"\nmsgstr \"b\"\n# two\nmsgid \"c\"\nmsgstr \"d\"\n",
     {"id=a str=b tc=[one] line=2/1", "id=c str=d tc=[two] line=5/4"}},
    {"msgid_after_continued_msgstr", "msgid \"a\"\nmsgstr \"b\"\n\"c\"\nmsgid \"d\"\n",
     {"id=a str=bc line=1/1", "id=d line=4/4"}},
    {"msgctxt_after_forms", "msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"x\"\nmsgstr[1] \"y\"\nmsgctxt \"c\"\nmsgid \"b\"\n",
     {"id=a plural=as str[0]=x str[1]=y line=1/1", "ctxt=c id=b line=6/5"}},
    {"every_comment_kind_after_msgstr", "msgid \"a\"\nmsgstr \"\"\n#: f.c:1\nmsgid \"b\"\nmsgstr \"\"\n#, fuzzy\nmsgid \"c\"\n",
     {"id=a line=1/1", "id=b refs=[f.c@1] line=4/3", "id=c flags=[fuzzy] line=7/6"}},
    {"obsolete_after_live", "msgid \"a\"\nmsgstr \"b\"\n#~ msgid \"c\"\n#~ msgstr \"d\"\n#~ \"e\"\n#~ msgid \"f\"\n",
     {"id=a str=b line=1/1", "id=c str=de obsolete=1 line=3/3", "id=f obsolete=1 line=6/6"}},
    // Any "#~" line after the msgstr lines of an entry that is not obsolete
    // by its keywords ends it; an obsolete entry keeps its own "#~" strings
    // and msgstr[N] lines.
    {"obsolete_previous_after_live", "msgid \"a\"\nmsgstr \"A\"\n#~| msgid \"old\"\n#~ msgid \"o\"\n#~ msgstr \"O\"\n",
     {"id=a str=A line=1/1", "id=o str=O obsolete=1 line=4/3"}},
    {"bare_mark_after_live", "msgid \"a\"\nmsgstr \"A\"\n#~\n", {"id=a str=A line=1/1"}},
    {"obsolete_forms_and_strings_stay",
     "#~ msgid \"o\"\n#~ msgid_plural \"os\"\n#~ msgstr[0] \"x\"\n#~ \"y\"\n#~ msgstr[1] \"z\"\nmsgid \"b\"\n",
     {"id=o plural=os str[0]=xy str[1]=z obsolete=1 line=1/1", "id=b line=6/6"}},
    // Blank lines only separate: before the msgid and between keyword
    // lines they drop and end nothing.
    {"fuzzy_before_blank", "#, fuzzy\n\nmsgid \"b\"\nmsgstr \"B\"\n", {"id=b str=B flags=[fuzzy] line=3/1"}},
    {"blank_lines_drop_nothing", "#. kept\nmsgctxt \"c\"\n\n\n# too\nmsgid \"a\"\n",
     {"ctxt=c id=a tc=[too] ec=[kept] line=6/1"}},
    {"blank_between_keyword_lines",
     "msgid \"p\"\n\nmsgid_plural \"ps\"\n\nmsgstr[0] \"P\"\nmsgstr[1] \"Q\"\n\nmsgid \"s\"\n\n\"t\"\n\nmsgstr \"S\"\n",
     {"id=p plural=ps str[0]=P str[1]=Q line=1/1", "id=st str=S line=8/8"}},
    {"mark_stops_at_blank", "#~\n#~ # note\n\nmsgid \"z\"\nmsgstr \"Z\"\n", {"id=z str=Z tc=[note] line=4/1"}},
    {"mark_stops_at_blank_after_msgid", "msgid \"z\"\n#~\n\nmsgstr \"Z\"\n", {"id=z str=Z line=1/1"}},
    {"obsolete_keywords_cross_blank", "#~ msgctxt \"c\"\n\n#~ msgid \"o\"\n#~ msgstr \"O\"\n",
     {"ctxt=c id=o str=O obsolete=1 line=3/1"}},
    {"comments_after_last_entry_dropped", "msgid \"a\"\nmsgstr \"A\"\n\n# end\n\n#, fuzzy\n",
     {"id=a str=A line=1/1"}},
    // An entry that gettext refuses is refused where the fault shows.
    {"second_msgstr", "msgid \"a\"\nmsgstr \"A\"\nmsgstr \"B\"\n", {"error: t.po:3: PO entry has a second msgstr line"}},
    {"second_form", "msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"x\"\nmsgstr[1] \"y\"\nmsgstr[+0] \"z\"\n",
     {"error: t.po:5: PO entry has a second msgstr[0] line"}},
    {"second_msgid", "msgid \"a\"\nmsgid \"b\"\nmsgstr \"\"\n", {"error: t.po:2: PO entry has a second msgid line"}},
    {"second_msgctxt_across_blank", "msgctxt \"a\"\n\nmsgctxt \"b\"\nmsgid \"x\"\n",
     {"error: t.po:3: PO entry has a second msgctxt line"}},
    {"second_plural", "msgid \"a\"\nmsgid_plural \"b\"\nmsgid_plural \"c\"\n",
     {"error: t.po:3: PO entry has a second msgid_plural line"}},
    {"msgstr_before_msgid", "# c\nmsgstr \"A\"\nmsgid \"a\"\n", {"error: t.po:2: PO msgstr appears before msgid"}},
    {"form_before_msgid", "msgctxt \"c\"\nmsgstr[2] \"A\"\n", {"error: t.po:2: PO msgstr[2] appears before msgid"}},
    {"blank_between_forms", "msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"x\"\n\nmsgstr[1] \"y\"\n",
     {"id=a plural=as str[0]=x str[1]=y line=1/1"}},
    {"plural_after_msgstr", "msgid \"a\"\nmsgstr \"A\"\nmsgid_plural \"as\"\n",
     {"error: t.po:3: PO msgid_plural appears after msgstr"}},
    {"form_without_plural", "msgid \"a\"\nmsgstr[0] \"A\"\n",
     {"error: t.po:2: PO msgstr[0] appears in an entry without msgid_plural"}},
    {"msgstr_with_plural", "msgid \"a\"\nmsgid_plural \"as\"\nmsgstr \"A\"\n",
     {"error: t.po:3: PO msgstr appears in an entry with msgid_plural"}},
    {"obsolete_keyword_in_live", "msgid \"a\"\n#~ msgstr \"A\"\n",
     {"error: t.po:2: PO entry mixes #~ keyword lines with live ones"}},
    {"obsolete_string_in_live", "msgid \"a\"\n#~ \"b\"\nmsgstr \"\"\n",
     {"error: t.po:2: PO entry mixes #~ keyword lines with live ones"}},
    {"live_keyword_in_obsolete", "#~ msgid \"a\"\n\nmsgstr \"A\"\n",
     {"error: t.po:3: PO entry mixes #~ keyword lines with live ones"}},
    // An empty msgid_plural reads as none, unless forms would be lost.
    {"empty_plural_without_forms", "msgid \"a\"\nmsgid_plural \"\"\nmsgstr \"A\"\n", {"id=a str=A line=1/1"}},
    {"empty_plural_with_forms", "msgid \"a\"\nmsgid_plural \"\"\nmsgstr[0] \"A\"\nmsgstr[1] \"As\"\n",
     {"error: t.po:2: PO msgid_plural is empty but the entry has msgstr[N] forms"}},
    {"plural_continued_past_empty", "msgid \"a\"\nmsgid_plural \"\"\n\"as\"\nmsgstr[0] \"A\"\n",
     {"id=a plural=as str[0]=A line=1/1"}},
    {"next_entry_error_after_returned_one", "msgid \"a\"\nmsgstr \"b\"\nmsgid \"c\" x\n",
     {"id=a str=b line=1/1", "error: t.po:3: invalid PO string literal: \"\\\"c\\\" x\""}},
    {"comments_after_keywords", "msgid \"a\"\n#. late\n\n", {"id=a ec=[late] line=1/1"}},
    {"obsolete_entry", "#~ msgid \"a\"\n#~ msgstr \"b\"\n#~ \"c\"\n", {"id=a str=bc obsolete=1 line=1/1"}},
    {"obsolete_junk_ignored", "#~ msgid \"a\"\n#~ what is this\n#~\n", {"id=a obsolete=1 line=1/1"}},
    // Only "#~" keyword lines make an entry obsolete: a bare mark or a "#~"
    // comment beside live keyword lines leaves it live.
    {"obsolete_alone", "#~\nmsgid \"a\"\n", {"id=a line=2/1"}},
    {"obsolete_comment_remainder", "#~ #, fuzzy\n#~ #| msgid \"old\"\nmsgid \"a\"\n",
     {"id=a flags=[fuzzy] prev=[msgid \"old\"] line=3/1"}},
    {"bare_mark_between_live_entries", "msgid \"a\"\nmsgstr \"A\"\n#~\nmsgid \"b\"\nmsgstr \"B\"\n",
     {"id=a str=A line=1/1", "id=b str=B line=4/3"}},
    {"obsolete_comment_before_live_entry", "msgid \"a\"\nmsgstr \"A\"\n#~ # note\nmsgid \"b\"\nmsgstr \"B\"\n",
     {"id=a str=A line=1/1", "id=b str=B tc=[note] line=4/3"}},
    {"flags_pieces", "#, fuzzy, c-format,, fuzzy \nmsgid \"a\"\n", {"id=a flags=[fuzzy|c-format|fuzzy] line=2/1"}},
    // Each "#," or "#!" line replaces the flags of the flags lines before
    // it, as gettext reads them; comments that only begin with "!" or ","
    // are comments.
    {"flags_lines_replace",
     "#! fuzzy\nmsgid \"a\"\n\n#, fuzzy\n#, c-format\nmsgid \"b\"\n\n#, c-format\n#! fuzzy\nmsgid \"c\"\n\n"
     "#, fuzzy\n# ! x\n#! c-format, no-wrap\n#. , y\n#,\nmsgid \"d\"\n",
     {"id=a flags=[fuzzy] line=2/1", "id=b flags=[c-format] line=6/4", "id=c flags=[fuzzy] line=10/8",
      "id=d tc=[! x] ec=[, y] line=17/12"}},
    {"flags_split_at_white_space", "#,c-format fuzzy,no-wrap\xC2\xA0python-format\t, range: 0..9\nmsgid \"a\"\n",
     {"id=a flags=[c-format|fuzzy|no-wrap\xC2\xA0python-format|range:|0..9] line=2/1"}},
    // gettext cuts flags at ASCII white space only: the other white space
    // is part of a flag, and "fuzzy" beside it is no fuzzy mark.
    {"flags_keep_other_white_space",
     "#, c-format\xE3\x80\x80" "fuzzy, a\xC2\x85" "fuzzy, b\xE2\x80\xA8" "fuzzy, c\xE2\x80\x89" "fuzzy\nmsgid \"a\"\n\n"
     "#,\xC2\xA0" "fuzzy, fuzzy\xC2\xA0\nmsgid \"b\"\n\n#,\vfuzzy\fno-wrap\nmsgid \"c\"\n",
     {"id=a flags=[c-format\xE3\x80\x80" "fuzzy|a\xC2\x85" "fuzzy|b\xE2\x80\xA8" "fuzzy|c\xE2\x80\x89" "fuzzy] line=2/1",
      "id=b flags=[\xC2\xA0" "fuzzy|fuzzy\xC2\xA0] line=5/4", "id=c flags=[fuzzy|no-wrap] line=8/7"}},
    // gettext ends a line at a NUL byte, so every line holding one is refused.
    {"nul_in_a_string", "msgid \"a\"\nmsgstr \"x\0tail\"\n"s, {"error: t.po:2: PO line holds a NUL byte"}},
    {"nul_in_a_continuation", "msgid \"a\"\nmsgstr \"\"\n\"x\0tail\"\n"s, {"error: t.po:3: PO line holds a NUL byte"}},
    {"nul_in_a_comment", "msgid \"a\"\nmsgstr \"A\"\n\n# note\0 more\nmsgid \"b\"\n"s,
     {"error: t.po:4: PO line holds a NUL byte"}},
    {"nul_in_flags", "#, fuzzy\0\nmsgid \"a\"\n"s, {"error: t.po:1: PO line holds a NUL byte"}},
    {"comment_kinds", "#\n# t \n#.  e\n#| p\n#: a.c:1  b:c:2 file: :7 x.c:12a\nmsgid \"a\"\n",
     {"id=a tc=[|t ] ec=[e] prev=[p] refs=[a.c@1|b:c@2|file@|@7|x.c:12a@] line=6/1"}},
    {"continuation_before_field", "# c\n\"a\"\n", {"error: t.po:2: PO continuation appears before a field"}},
    {"continuation_after_blank", "msgid \"a\"\nmsgstr \"b\"\n\n\n\"c\"\n", {"id=a str=bc line=1/1"}},
    {"msgctxt_continuation", "msgctxt \"\"\n\"c\"\nmsgid \"a\"\n", {"ctxt=c id=a line=3/1"}},
    {"empty_msgctxt_present", "msgctxt \"\"\nmsgid \"a\"\n", {"ctxt= id=a line=2/1"}},
    {"unicode_blank_line_ends_entry", "msgid \"a\"\n\xC2\x85\xE2\x80\xA8\nmsgid \"b\"\n",
     {"id=a line=1/1", "id=b line=3/3"}},
    {"invalid_utf8_in_comment", "msgid \"a\"\n# ab\xC3(\n", {"error: t.po:2: PO input is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 4"}},
    {"incomplete_utf8", "# \xE2\x82", {"error: t.po:1: PO input is not valid UTF-8: incomplete utf-8 byte sequence from index 2"}},
    {"utf8_index_after_bom", "\xEF\xBB\xBF#\xF0\x9F\x98", {"error: t.po:1: PO input is not valid UTF-8: incomplete utf-8 byte sequence from index 1"}},
    {"utf8_three_byte_subpart", "# \xF0\x9F\x98(", {"error: t.po:1: PO input is not valid UTF-8: invalid utf-8 sequence of 3 bytes from index 2"}},
    {"entry_without_msgid_at_end", "msgctxt \"c\"\n\n#. x\n", {}},
    {"entry_without_msgstr", "msgid \"a\"\n\nmsgid \"b\"\n", {"id=a line=1/1", "id=b line=3/3"}},
};

INSTANTIATE_TEST_SUITE_P(Table, PoSyntax, ::testing::ValuesIn(kSyntaxCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- quoted strings -----------------------------------------------------------

struct StringCase {
    const char* literal;
    const char* expected;  // the text, or "error: ..."
};

TEST(PoString, EscapesGiveBytesAndFailWithExactMessages) {
    const StringCase cases[] = {
        {R"("\x41\x")", "error: f:9: PO hexadecimal escape has no digits"},
        {R"("\x0000000000041")", "A"},
        {R"("\x100")", "error: f:9: PO escape value is above 0xFF: \"\\\\x100\""},
        {R"("\xFFFFFFFFFFFFFFFFFFFF")", "error: f:9: PO escape value is above 0xFF: \"\\\\xFFFFFFFFFFFFFF\u2026\""},
        {R"("\777")", "error: f:9: PO escape value is above 0xFF: \"\\\\777\""},
        {R"("\303\266\xC3\x9F")", "\xC3\xB6\xC3\x9F"},
        {R"("\xE9")", "error: f:9: PO string is not valid UTF-8 after its escapes: incomplete utf-8 byte sequence from index 0"},
        {"\"\\303\xC2\xB6\"", "error: f:9: PO string is not valid UTF-8 after its escapes: invalid utf-8 sequence of 1 bytes from index 0"},
        {R"("\101")", "A"},
        {R"("\1012")", "A2"},
        {R"("\x41\101\x42")", "AAB"},
        // gettext cuts a string at a NUL byte.
        {R"("a\0")", "error: f:9: PO escape gives a NUL byte: \"\\\\0\""},
        {R"("\x00 b")", "error: f:9: PO escape gives a NUL byte: \"\\\\x00\""},
        {R"("\"\\")", "\"\\"},
        {R"("\a\b\f\n\r\t\v")", "\a\b\f\n\r\t\v"},
        // gettext refuses every other escape.
        {R"("\q")", "error: f:9: unknown PO escape: \"\\\\q\""},
        {R"("\u00e9")", "error: f:9: unknown PO escape: \"\\\\u\""},
        {R"("\'\?")", "error: f:9: unknown PO escape: \"\\\\'\""},
        {"\"\\\xC3\xA9\"", "error: f:9: unknown PO escape: \"\\\\\xC3\xA9\""},
        {R"("a\")", "error: f:9: PO string ends with an escape prefix"},
        {R"("a\)", "error: f:9: PO string ends with an escape prefix"},
        {R"(")", "error: f:9: invalid PO string literal: \"\\\"\""},
        {R"(a")", "error: f:9: invalid PO string literal: \"a\\\"\""},
        {R"("")", ""},
        {R"("a"  "b" )", "ab"},
    };
    for (const StringCase& c : cases) {
        SCOPED_TRACE(c.literal);
        auto decoded = unescape_po_string(c.literal, "f", 9);
        EXPECT_EQ(decoded ? *decoded : "error: " + decoded.error().display_text(), c.expected);
    }
}

// ---- bounds ---------------------------------------------------------------------

constexpr std::size_t kLimit = 1'048'576;

std::string first_error(std::string text) {
    Entries read = read_entries(std::move(text));
    return read.error.value_or("");
}

TEST(PoBounds, FirstLineHoldsMarkLimitAndCrLfButNotOneByteMore) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string at_limit = bom + "#" + std::string(kLimit - 1, 'a') + "\r\n" + "msgid \"x\"\n";
    Entries read = read_entries(at_limit);
    ASSERT_FALSE(read.error) << *read.error;
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(read.entries[0].translator_comments.front().size(), kLimit - 1);

    EXPECT_EQ(first_error(bom + "#" + std::string(kLimit, 'a') + "\r\n"),
              "t.po:1: PO physical line exceeds the 1048576-byte content limit");
    // Without a line end the read is cut at the bound and still fails.
    EXPECT_EQ(first_error(bom + "#" + std::string(kLimit + 10, 'a')),
              "t.po:1: PO physical line exceeds the 1048576-byte content limit");
}

TEST(PoBounds, LaterLinesHoldLimitAndCrLfButNotOneByteMore) {
    const std::string head = "msgid \"x\"\n";
    Entries read = read_entries(head + "#" + std::string(kLimit - 1, 'a') + "\r\n");
    ASSERT_FALSE(read.error) << *read.error;
    EXPECT_EQ(read.entries.at(0).translator_comments.front().size(), kLimit - 1);
    read = read_entries(head + "#" + std::string(kLimit - 1, 'a'));
    ASSERT_FALSE(read.error) << *read.error;

    EXPECT_EQ(first_error(head + "#" + std::string(kLimit, 'a') + "\r\n"),
              "t.po:2: PO physical line exceeds the 1048576-byte content limit");
    EXPECT_EQ(first_error(head + "#" + std::string(kLimit, 'a')),
              "t.po:2: PO physical line exceeds the 1048576-byte content limit");
    // Size comes before the blank test and before UTF-8.
    EXPECT_EQ(first_error(head + std::string(kLimit + 1, ' ') + "\n"),
              "t.po:2: PO physical line exceeds the 1048576-byte content limit");
    EXPECT_EQ(first_error(head + "\xFF" + std::string(kLimit, ' ') + "\n"),
              "t.po:2: PO physical line exceeds the 1048576-byte content limit");
}

// Lines of `size` raw bytes each (LF included) until `total` bytes are
// written: comment lines, so only the entry size matters.
std::string comment_lines(std::size_t total, std::size_t size) {
    std::string out;
    while (total > 0) {
        const std::size_t n = std::min(total, size);
        out += '#';
        out.append(n - 2, 'c');
        out += '\n';
        total -= n;
    }
    return out;
}

TEST(PoBounds, EntryHoldsItsRawLimitButNotOneByteMore) {
    constexpr std::size_t kEntryLimit = 16'777'216;
    const std::string entry_line = "msgid \"x\"\r\n";  // the CR counts too
    const std::string blank = "\n\n";  // blank lines count for nothing
    const std::string fits = blank + comment_lines(kEntryLimit - entry_line.size(), 1'000'000) + entry_line;
    Entries read = read_entries(fits);
    ASSERT_FALSE(read.error) << *read.error;
    EXPECT_EQ(read.entries.size(), 1u);

    const std::string over = blank + comment_lines(kEntryLimit - entry_line.size() + 1, 1'000'000) + entry_line;
    EXPECT_EQ(first_error(over),
              "t.po:20: PO entry starting on line 3 exceeds the 16777216-byte cumulative raw-input limit");

    // Comments before a blank line belong to the entry after it and count
    // toward its size; the entry starts on its first comment line.
    const std::string two_blocks =
        comment_lines(kEntryLimit / 2, 1'000'000) + "\n" + comment_lines(kEntryLimit - entry_line.size(), 1'000'000) +
        entry_line;
    EXPECT_EQ(first_error(two_blocks),
              "t.po:19: PO entry starting on line 1 exceeds the 16777216-byte cumulative raw-input limit");

    // A line that ends an entry by starting the next counts for the next only.
    const std::string msgstr_line = "msgstr \"\"\n";
    const std::string chained = comment_lines(kEntryLimit - entry_line.size() - msgstr_line.size(), 1'000'000) +
                                entry_line + msgstr_line + "msgid \"y\"\n";
    read = read_entries(chained);
    ASSERT_FALSE(read.error) << *read.error;
    EXPECT_EQ(read.entries.size(), 2u);
}

// A file holding an LF ends its lines with LF or CR LF; one without any, with
// a lone CR. The first fill looks for an LF up to the first line's bound:
// one past it could only end a first line too long, and the line holding
// it, or a piece before it that reading refuses, is refused as that line.
// How the bytes arrive changes nothing, and
// the buffer holds no more than the bound, and the usual size once the
// bytes read ahead are taken.
TEST(PoBounds, LineEndsAreSettledWithinTheFirstLinesBound) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string too_long = "t.po:1: PO physical line exceeds the 1048576-byte content limit";
    // The longest first line, with lone CRs each followed by a "#" (a
    // comment line of its own, were the CR a line end).
    std::string comment = "#" + std::string(kLimit - 1, 'a');
    for (std::size_t at = 100; at + 1 < comment.size(); at += 1000) comment.replace(at, 2, "\r#");
    // Entries that fill three times the bound, with lone CR line ends.
    std::string cr_entries;
    std::size_t count = 0;
    for (; cr_entries.size() < 3 * kLimit; ++count) cr_entries += "msgid \"" + std::to_string(count) + "\"\rmsgstr \"\"\r\r";
    std::optional<std::size_t> before_lf;  // entries read before the LF after them
    for (std::size_t chunk : {std::size_t{65536}, std::size_t{1}, std::size_t{7}}) {
        SCOPED_TRACE(chunk);
        // Its LF the bound's last byte: one comment, CRs and all.
        Entries read = read_entries(bom + comment + "\r\nmsgid \"x\"\n", chunk);
        ASSERT_FALSE(read.error) << *read.error;
        ASSERT_EQ(read.entries.size(), 1u);
        EXPECT_EQ(read.entries[0].translator_comments.front(), comment.substr(1));
        // One byte more puts the LF past the bound.
        EXPECT_EQ(read_entries(bom + comment + "a\r\nmsgid \"x\"\n", chunk).error, too_long);
        // So it does where a piece between lone CRs is refused first; in a
        // file without an LF that piece is refused as a line of its own.
        std::string refused = comment;
        refused.replace(200, 2, "\rx");
        EXPECT_EQ(read_entries(bom + refused + "a\r\nmsgid \"x\"\n", chunk).error, too_long);
        const std::optional<std::string> alone = read_entries(refused + std::string(9, 'a') + "\r", chunk).error;
        ASSERT_TRUE(alone);
        EXPECT_TRUE(alone->starts_with("t.po:3: unsupported PO syntax: ")) << *alone;

        PoInput input = raw_input(cr_entries, chunk);
        ASSERT_TRUE(read_po_entry(input));
        EXPECT_LE(input.buffer_size, kLimit + 5);
        read = read_all_entries(input);
        ASSERT_FALSE(read.error) << *read.error;
        ASSERT_EQ(read.entries.size(), count - 1);
        EXPECT_EQ(read.entries.back().msgid, std::to_string(count - 1));
        EXPECT_EQ(input.buffer_size, kPoBufferSize);

        read = read_entries(cr_entries + "\n", chunk);
        EXPECT_EQ(read.error, too_long);
        if (!before_lf) before_lf = read.entries.size();
        EXPECT_EQ(read.entries.size(), *before_lf);
    }
}

TEST(PoBounds, ReadFailureIsTheIoError) {
    PoInput input("t.po", std::make_unique<testing::StringSource>("msgid \"a\"\nmsgstr \"\"\n\nmsgid \"b\"\n", 4, 31),
                  PoMode::Gettext);
    Entries read = read_all_entries(input);
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(read.error, "Input/output error (os error 5)");
}

TEST(PoLineReader, EndOfInputIsFinal) {
    PoInput input = raw_input("msgid \"a\"");
    auto first = read_po_entry(input);
    ASSERT_TRUE(first && *first);
    EXPECT_TRUE(input.at_end);
    for (int i = 0; i < 2; ++i) {
        auto next = read_po_entry(input);
        ASSERT_TRUE(next);
        EXPECT_FALSE(next->has_value());
    }
}

TEST(PoLineReader, KeywordAndContinuationHelpers) {
    EXPECT_EQ(strip_po_keyword("msgid \t \"a\" ", "msgid"), "\"a\" ");
    EXPECT_EQ(strip_po_keyword("msgid\"a\"", "msgid"), std::nullopt);
    EXPECT_EQ(strip_po_keyword("Msgid \"a\"", "msgid"), std::nullopt);
    EXPECT_EQ(strip_po_keyword("msgid\xE2\x80\x83\"a\"", "msgid"), "\"a\"");

    PoEntry entry;
    auto before = append_po_continuation(entry, PoField::None, 0, "x");
    ASSERT_FALSE(before);
    EXPECT_EQ(before.error().display_text(), "PO continuation appears before a field");
    ASSERT_TRUE(append_po_continuation(entry, PoField::Msgctxt, 0, "c"));
    ASSERT_TRUE(append_po_continuation(entry, PoField::MsgstrForm, 5, "f"));
    EXPECT_EQ(entry.msgctxt, "c");
    EXPECT_EQ(entry.msgstr_forms.at(5), "f");
}

}  // namespace
}  // namespace zarno::po
