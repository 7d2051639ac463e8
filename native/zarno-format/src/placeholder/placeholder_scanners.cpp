/*
 * Reads one placeholder at a given offset of a text, with one scanner per family of placeholder
 * syntaxes. A scanner starts at the context's position and gives back offsets into the text: a
 * match with its end, role, value type and perhaps a key range, an empty result when no
 * placeholder starts there, or a failure when a byte or nesting limit is passed, which scan_error
 * turns into an error. Bracketed syntaxes take their end from a balanced scan and then test the
 * name inside; percent and tilde syntaxes read forward to a conversion character. With a memo in
 * the context, openings of the same text share their bracket and delimiter searches.
 */
#include "placeholder/placeholder_scanners.hpp"

#include <algorithm>
#include <array>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "placeholder/character_classes.hpp"

namespace zarno::placeholder {
namespace {

using S = PlaceholderSyntax;
using VT = PlaceholderValueType;

// Doubles as the mark for "not closed" in the list of closing offsets that a kept scan fills.
constexpr std::uint64_t npos = std::string_view::npos;

// A set of ASCII bytes.
struct ByteSet {
    // One bit per ASCII byte over two words: 'a' is 97, so it sits in word 1 (97 >> 6) at bit 33
    // (97 & 63).
    std::uint64_t bits[2]{};
    constexpr ByteSet() = default;
    constexpr explicit ByteSet(std::string_view members) {
        for (char c : members) add(static_cast<unsigned char>(c));
    }
    constexpr void add(unsigned char byte) {
        // Bytes from 128 on are dropped here and refused by contains, so no byte of a multi-byte
        // UTF-8 character can pass for a member.
        if (byte < 128) bits[byte >> 6] |= std::uint64_t{1} << (byte & 63);
    }
    constexpr bool contains(unsigned char byte) const {
        return byte < 128 && (bits[byte >> 6] >> (byte & 63) & 1) != 0;
    }
};

// Conversions accepted per printf syntax; auto-detection has its own set.
constexpr ByteSet auto_conversions("ACEFGSXacdefgiopsux");
constexpr ByteSet c_conversions("ACEFGSTXabcdefginopqstuvx");
constexpr ByteSet objc_conversions("@ACEFGSXacdefginopsux");
constexpr ByteSet scripting_conversions("ACEFGSTXabcdefgiopqstuvx");
constexpr ByteSet javascript_conversions("Xbcdfjosx");
constexpr ByteSet go_conversions("EFGOTUXbcdefgopqstvx");
constexpr ByteSet shell_conversions("AEFGXacdefgiosux");
constexpr ByteSet lua_conversions("EGXcdefgioqsux");
constexpr ByteSet modula2_conversions("cdsux");
constexpr ByteSet letter_conversions(
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");

const ByteSet& printf_conversions(S syntax) {
    switch (syntax) {
    case S::c_printf: case S::cxx_printf: return c_conversions;
    case S::objective_c_printf: return objc_conversions;
    case S::javascript_printf: return javascript_conversions;
    case S::go_format: return go_conversions;
    case S::shell_printf: return shell_conversions;
    case S::lua_printf: return lua_conversions;
    case S::modula2_printf: return modula2_conversions;
    case S::d_format: case S::ocaml_printf: return letter_conversions;
    // Syntaxes not named above, among them java_formatter, python_percent and ruby_format, share
    // the scripting set. A syntax added to the enum lands here too unless it gets a case of its
    // own.
    default: return scripting_conversions;
    }
}

// Flags, width, precision and length bytes every printf syntax skips; 'j'
// and 't' depend on the syntax.
constexpr ByteSet printf_flags("#'+-0123456789I$*.Lhlz");

// 't' is a conversion, not a length, for these.
constexpr bool t_is_conversion(S syntax) {
    return syntax == S::java_formatter || syntax == S::go_format || syntax == S::lua_printf ||
           syntax == S::d_format || syntax == S::ocaml_printf;
}

constexpr std::array<VT, 128> printf_value_types = [] {
    // Bytes that no loop below names keep the enum's zero value.
    std::array<VT, 128> table{};
    for (char c : std::string_view("@Sjqs")) table[static_cast<unsigned char>(c)] = VT::string;
    for (char c : std::string_view("Xdioux")) table[static_cast<unsigned char>(c)] = VT::integer;
    for (char c : std::string_view("AEFGaefg")) table[static_cast<unsigned char>(c)] = VT::float_;
    for (char c : std::string_view("Cc")) table[static_cast<unsigned char>(c)] = VT::character;
    for (char c : std::string_view("Tt")) table[static_cast<unsigned char>(c)] = VT::date;
    for (char c : std::string_view("np")) table[static_cast<unsigned char>(c)] = VT::pointer;
    return table;
}();

constexpr std::array<VT, 128> tilde_value_types = [] {
    std::array<VT, 128> table{};
    // Lower-case letters are enough, since tilde_value_type lowers the directive before it looks
    // here; the printf table above is read with the case as written.
    for (char c : std::string_view("asw")) table[static_cast<unsigned char>(c)] = VT::string;
    for (char c : std::string_view("bdorx")) table[static_cast<unsigned char>(c)] = VT::integer;
    table['c'] = VT::character;
    for (char c : std::string_view("efg")) table[static_cast<unsigned char>(c)] = VT::float_;
    return table;
}();

// Conversions and markup directives of the compiler grammars.
constexpr ByteSet gcc_conversions("'<>@ACDEFHILOPQRSTVXZcdefioprsuvx{}");
// Must stay a subset of gcc_conversions: the scanner tests that set first, so a character listed
// here alone would be turned down before its role is looked at.
constexpr ByteSet gcc_markup("'<>Rr{}");
constexpr ByteSet gfc_conversions("CLcdisu");
constexpr ByteSet object_pascal_conversions("defgmnpsuxEFGX");
// Parameters and modifiers a tilde directive skips before its character.
constexpr ByteSet tilde_parameters("0123456789#'+,-:@");

constexpr bool is_ascii_white_space(unsigned char byte) {
    return byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r' || byte == ' ';
}

unsigned char byte_at(std::string_view text, std::uint64_t at) { return static_cast<unsigned char>(text[at]); }

ScanResult match(PlaceholderSyntax syntax, std::uint64_t end) {
    ScanResult result;
    result.outcome = ScanOutcome::match;
    result.syntax = syntax;
    result.end = end;
    return result;
}

ScanResult with_key(ScanResult result, std::uint64_t key_start, std::uint64_t key_end) {
    // Leaves the end, role and value type of the result as they are, so a key can be added before
    // or after those are set.
    result.has_key = true;
    result.key_start = key_start;
    result.key_end = key_end;
    return result;
}

ScanResult failure(ScanOutcome outcome, std::uint64_t offset) {
    ScanResult result;
    result.outcome = outcome;
    // The offset is that of the opening bracket or delimiter, not of the place where the limit was
    // hit.
    result.error_offset = offset;
    return result;
}

// The balanced scan from `open`, shared through the memo when there is one.
BalancedScan balanced_from(const ScanContext& context, std::uint64_t open) {
    // The memo is handed the offset alone, so it must have been set up for this context's text and
    // limits.
    if (context.memo) return context.memo->balanced(open);
    return balanced_scan(context.text, open, context.max_placeholder_bytes, context.max_nesting);
}

// Turns a balanced scan that did not close into the scanner's outcome.
ScanResult unclosed_result(const BalancedScan& scan, std::uint64_t open) {
    switch (scan.outcome) {
    case BalancedScan::Outcome::too_long: return failure(ScanOutcome::too_long, open);
    case BalancedScan::Outcome::too_deep: return failure(ScanOutcome::too_deep, open);
    // A bracket that stays open to the end of the text is ordinary text, not an error, so it gives
    // the empty result. Callers have ruled out a closed scan before they come here.
    default: return ScanResult{};
    }
}

// Length of the run of identifier characters and '.' at `from`, before `to`.
std::uint64_t scan_dotted_name(std::string_view text, std::uint64_t from, std::uint64_t to) {
    std::uint64_t at = from;
    // Cutting at the end but not at the start keeps offsets equal to those in the text, while a
    // character cannot be decoded past `to`.
    const std::string_view window = text.substr(0, to);
    while (at < to) {
        if (window[at] == '.') {
            ++at;
            continue;
        }
        const DecodedChar c = decode_at(window, at);
        // Whole characters are decoded, so names outside ASCII count as well, and the step below
        // moves by the character's length in bytes.
        if (!is_identifier_character(c.code_point)) break;
        at += c.length;
    }
    return at - from;
}

VT brace_spec_value_type(std::string_view spec) {
    // The three flags are gathered over the whole spec and ranked afterwards, so the order of
    // characters in it does not matter. ":05d" gives integer, ":.1%" gives number and ":>10" sets
    // no flag and gives any.
    bool number = false, integer = false, string = false;
    for (char raw : spec) {
        const char c = (raw >= 'A' && raw <= 'Z') ? static_cast<char>(raw - 'A' + 'a') : raw;
        number |= c == '%' || c == 'f' || c == 'e';
        integer |= c == 'd' || c == 'x' || c == 'o';
        string |= c == 's';
    }
    if (number) return VT::number;
    if (integer) return VT::integer;
    if (string) return VT::string;
    return VT::any;
}

// A name enclosed by `close` right after `from` (the byte after the opener):
// the end offset of the name when it is a valid argument name directly
// followed by `close`. Since `close` is no argument-name character, this is
// the same as taking the first later `close` and testing the bytes between,
// without searching the rest of the text when there is none.
std::optional<std::uint64_t> enclosed_name_end(std::string_view text, std::uint64_t from, char close) {
    // `from` may equal the text's size, where substr still gives an empty view, but must not be
    // greater, or substr throws. Callers have read the byte before it, which keeps them within
    // that range.
    const std::uint64_t length = scan_argument_name(text.substr(from));
    const std::uint64_t end = from + length;
    if (length == 0 || end >= text.size() || text[end] != close) return std::nullopt;
    return end;
}

// Where the argument name after an opening ends: the first byte of `targets`
// in `from..to` at the top level (find_top_level_byte), else `to`. Nothing
// when an ASCII byte before that end is neither white space nor a name
// character: the name holds it and is none. The search reads no further than
// that byte, and every trigger is such a byte, so the searches from all the
// openings of a text read each byte about once rather than once per opening
// that encloses it.
std::optional<std::uint64_t> argument_name_end(std::string_view text, std::uint64_t from, std::uint64_t to,
                                               std::string_view targets) {
    // For "{name:>5}" with `from` 1, the loop halts on the ':' at offset 5. Bytes of 0x80 and
    // above are passed over here; whether they belong in a name is left to the caller's test of
    // the whole name.
    std::uint64_t stop = from;
    while (stop < to) {
        const unsigned char byte = byte_at(text, stop);
        if (byte < 0x80 && !is_ascii_argument_or_white_byte(byte)) break;
        ++stop;
    }
    // The window takes in the halting byte itself (hence the + 1), because that byte may be the
    // target: in "{name:>5}" the search covers 1 to 6 and finds the ':' at 5. If it is something
    // else, the next line gives up.
    if (const auto split = find_top_level_byte(text, from, stop < to ? stop + 1 : to, targets)) return split;
    if (stop < to) return std::nullopt;
    return to;
}

std::uint64_t digit_run(std::string_view text, std::uint64_t from) {
    std::uint64_t at = from;
    while (at < text.size() && is_ascii_digit(byte_at(text, at))) ++at;
    // A start at or past the end of the text gives 0, so callers need no bounds check of their own
    // before this.
    return at - from;
}

// The bytes that a balanced scan passes over: all but the backslash, the
// quotes and the scan's two brackets.
constexpr std::array<bool, 256> plain_for_brackets(char open_byte, char close_byte) {
    // Brackets of the other kind are plain too, so a scan counts one kind only: "(a}b)" closes at
    // offset 4.
    std::array<bool, 256> plain{};
    plain.fill(true);
    for (char byte : {open_byte, close_byte, '\\', '"', '\''}) plain[static_cast<unsigned char>(byte)] = false;
    return plain;
}
constexpr std::array<bool, 256> plain_in_braces = plain_for_brackets('{', '}');
constexpr std::array<bool, 256> plain_in_parentheses = plain_for_brackets('(', ')');

// The first byte at or after `at`, before `end`, that is not plain; or
// `end`. Text between brackets is mostly plain, so past a first stretch
// looked at byte by byte it is passed over sixteen bytes at a time where
// SSE2 is there.
[[gnu::always_inline]] inline std::uint64_t skip_plain(std::string_view text, std::uint64_t at, std::uint64_t end,
                                                      const std::array<bool, 256>& plain, char open_byte,
                                                      char close_byte) {
    // Short stretches end within these sixteen bytes, before any vector register is set up.
    for (const std::uint64_t stretch_end = std::min(end, at + 16); at < stretch_end; ++at) {
        if (!plain[static_cast<unsigned char>(text[at])]) return at;
    }
#if defined(__SSE2__)
    // A block is loaded only when all sixteen bytes lie before `end`, so nothing past it is read.
    // What is left, fewer than sixteen bytes, goes to the loop after this one.
    for (; at + 16 <= end; at += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
        const auto is = [&](char byte) { return _mm_cmpeq_epi8(chunk, _mm_set1_epi8(byte)); };
        // These five comparisons must name the same bytes as the `plain` table. If the two differ,
        // the answer for a text depends on where in the stretch a byte happens to lie.
        const __m128i hits = _mm_or_si128(_mm_or_si128(is(open_byte), is(close_byte)),
                                          _mm_or_si128(_mm_or_si128(is('\\'), is('"')), is('\'')));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
        // Bit i of the mask stands for byte i of the block, so the lowest set bit is the first
        // hit: a mask of binary 1000 gives at + 3.
        if (mask != 0) return at + static_cast<std::uint64_t>(std::countr_zero(mask));
    }
#endif
    while (at < end && plain[static_cast<unsigned char>(text[at])]) ++at;
    return at;
}

}  // namespace

namespace {

// Takes nothing down: the observer of a scan whose answer alone is wanted.
struct NoRecord {
    void opened(std::uint64_t) {}
    void escaped_opening(std::uint64_t) {}
    void closed(std::uint64_t) {}
};

// The balanced scan from `open`, telling `record` of every opening and
// closing it counts and of every opening it passes escaped outside quotes.
template <typename Record>
BalancedScan walk_balanced(std::string_view text, std::uint64_t open, std::uint64_t max_placeholder_bytes,
                           std::uint64_t max_nesting, Record& record) {
    // `open` must be the offset of a '(' or '{' inside the text. The bracket found there picks the
    // closing byte and the table, and being counted first it makes the depth 1.
    const char open_byte = text[open];
    const char close_byte = open_byte == '(' ? ')' : '}';
    const std::array<bool, 256>& plain = open_byte == '(' ? plain_in_parentheses : plain_in_braces;
    // Offsets from open + max_placeholder_bytes + 1 on are too far.
    const std::uint64_t end =
        text.size() - open > max_placeholder_bytes ? open + max_placeholder_bytes + 1 : text.size();
    // Depth includes the opening bracket itself, so a max_nesting of 1 admits a pair with no other
    // pair inside it.
    std::uint64_t depth = 0;
    char quote = 0;
    for (std::uint64_t at = open; at < end; ++at) {
        if (plain[static_cast<unsigned char>(text[at])]) {
            // After the skip, `at` stands on a byte that is not plain, and the same turn of the
            // loop goes on to handle it.
            at = skip_plain(text, at + 1, end, plain, open_byte, close_byte);
            if (at >= end) break;
        }
        const char byte = text[at];
        if (byte == '\\') {
            // Holds inside quotes as well, so an escaped quote does not end a quoted run. If the
            // backslash is the last byte before `end`, `at` reaches `end` and the loop stops.
            ++at;  // the byte after a backslash counts for nothing
            if (quote == 0 && at < end && text[at] == open_byte) record.escaped_opening(at);
        } else if (quote != 0) {
            // Brackets inside quotes are not counted: in "{a '}' b}" the brace at offset 4 is
            // passed over and the scan closes at 8. The other kind of quote is plain content until
            // this one ends.
            if (byte == quote) quote = 0;
        } else if (byte == '"' || byte == '\'') {
            quote = byte;
        } else if (byte == open_byte) {
            if (++depth > max_nesting) return {BalancedScan::Outcome::too_deep};
            // Openings inside quotes are not reported. A scan started on one of them would begin
            // outside any quote and could read the rest differently, so this scan cannot answer
            // for it.
            record.opened(at);
        } else {  // the closing bracket
            if (depth > 0) --depth;
            // The outermost closing returns before the record hears of it, so closed() is told of
            // inner brackets only.
            if (depth == 0) return {BalancedScan::Outcome::closed, at};
            record.closed(at);
        }
    }
    // With a limit of 10 and `open` at 5, `end` is 16 and the last byte looked at is offset 15.
    // Text left beyond `end` makes the scan too long; if the text itself stops there, the bracket
    // is merely unclosed.
    return {end < text.size() ? BalancedScan::Outcome::too_long : BalancedScan::Outcome::unclosed};
}

}  // namespace

BalancedScan balanced_scan(std::string_view text, std::uint64_t open, std::uint64_t max_placeholder_bytes,
                           std::uint64_t max_nesting) {
    NoRecord none;
    return walk_balanced(text, open, max_placeholder_bytes, max_nesting, none);
}

// Numbers the brackets a kept scan counts after its own, and settles the
// openings it passes; the scan takes a place among the kept ones when it
// settles its first.
struct BalancedScans::Recorder {
    BalancedScans& scans;
    std::uint64_t origin;
    // Stays null while the scan meets no inner opening, so a plain "{name}" takes no place and
    // pushes no other scan out.
    Kept* place = nullptr;

    Kept& kept() {
        if (place == nullptr) place = &scans.take_place();
        return *place;
    }
    void opened(std::uint64_t at) {
        if (at == origin) return;
        Kept& into = kept();
        // Inner brackets are numbered from 1 in order of opening, and 0 stands for the scan's own
        // bracket. In "{a {b} {c}}" the opening at 3 is group 1 and the one at 7 is group 2, with
        // closes 5 and 9. The npos stays if the text ends first.
        into.closes.push_back(npos);
        scans.store_->open_groups.push_back(into.closes.size());
        // Openings are added as the scan moves forward, so `settled` is sorted by offset, which
        // the search in scan_anew depends on.
        into.settled.push_back({at, into.closes.size()});
    }
    // Scanned on its own, such an opening reads what follows as this scan
    // does: it closes with the innermost bracket open here.
    void escaped_opening(std::uint64_t at) {
        Kept& into = kept();
        const std::vector<std::uint64_t>& open = scans.store_->open_groups;
        into.settled.push_back({at, open.empty() ? 0 : open.back()});
    }
    void closed(std::uint64_t at) {
        std::vector<std::uint64_t>& open = scans.store_->open_groups;
        // An inner opening has always come before this call, so `place` is set and the stack is
        // not empty. Groups count from 1, hence the - 1.
        place->closes[open.back() - 1] = at;
        open.pop_back();
    }
};

BalancedScan BalancedScans::answer(const Kept& kept, const Settled& settled) const {
    // The kept scan passed the limits (else it would not be kept) and the
    // opening lies inside it: the opening ends sooner, and nests less deep.
    const std::uint64_t close = settled.group == 0 ? (kept.closed ? kept.end : npos) : kept.closes[settled.group - 1];
    if (close == npos) return {BalancedScan::Outcome::unclosed};
    return {BalancedScan::Outcome::closed, close};
}

BalancedScans::Kept& BalancedScans::take_place() {
    // The store is made when a scan first meets an inner or escaped opening, so a text without one
    // does not allocate it.
    if (!store_) store_ = std::make_unique<Store>();
    auto& kept = store_->kept;
    auto place = std::find_if(kept.begin(), kept.end(), [](const Kept& k) { return !k.live; });
    // With every place in use, the one whose range ends soonest gives way: openings are mostly
    // asked for from left to right, so it would be the first to have nothing left to answer.
    if (place == kept.end())
        place = std::min_element(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.end < b.end; });
    // Marked dead while it is being filled. scan_anew brings it to life after the walk, once it is
    // known whether the result may be kept.
    place->live = false;
    place->settled.clear();
    place->closes.clear();
    place->next = 0;
    store_->open_groups.clear();
    return *place;
}

BalancedScan BalancedScans::scan_anew(std::string_view text, std::uint64_t open, std::uint64_t max_placeholder_bytes,
                                      std::uint64_t max_nesting) {
    // UINT64_MAX does not count as an earlier opening, so it does not set off a restart. Going
    // backwards is allowed and costs a repeated search, and a scan already dropped is simply made
    // again.
    const bool out_of_order = open < last_open_ && last_open_ != UINT64_MAX;
    last_open_ = open;
    if (store_) {
        for (Kept& kept : store_->kept) {
            if (out_of_order) kept.next = 0;  // look again from the start
            // A closed scan is of no more use once the opening asked for lies at or past its
            // closing bracket. An unclosed one has the text's size as its end and so stays live
            // for every opening in the text.
            if (kept.live && (kept.closed ? kept.end <= open : kept.end < open)) kept.live = false;
            if (!kept.live) continue;
            while (kept.next < kept.settled.size() && kept.settled[kept.next].opening < open) ++kept.next;
            // `next` is kept between calls, so openings asked for in ascending order walk the
            // settled list once in all. The stored offsets are not checked against the text, so
            // all calls must pass the same text and limits.
            if (kept.next < kept.settled.size() && kept.settled[kept.next].opening == open) {
                const BalancedScan settled = answer(kept, kept.settled[kept.next]);
                last_ = settled;
                return settled;
            }
        }
    }
    // None settled it: a scan of its own, kept if it settles others. The
    // answer goes back from the local, not read back from the member just
    // stored, which would wait on those stores.
    Recorder record{*this, open};
    const BalancedScan scan = walk_balanced(text, open, max_placeholder_bytes, max_nesting, record);
    last_ = scan;
    if (record.place != nullptr) {
        Kept& kept = *record.place;
        kept.closed = scan.outcome == BalancedScan::Outcome::closed;
        kept.end = kept.closed ? scan.close : text.size();
        // A scan that broke a limit is not kept, because its inner openings may fare better: with
        // a limit of 10, the opening at 0 can be too long while one at 5 still closes at 12.
        // Nesting works alike, as an inner opening starts again from depth 1.
        kept.live = kept.closed || scan.outcome == BalancedScan::Outcome::unclosed;
    }
    return scan;
}

std::optional<std::uint64_t> find_top_level_byte(std::string_view text, std::uint64_t from,
                                                 std::uint64_t to, std::string_view targets) {
    const ByteSet wanted(targets);
    // Three separate counts are kept, with no check that brackets pair up by kind. A stray closing
    // bracket leaves its count at zero, so it cannot hide the targets that follow.
    std::uint64_t parens = 0, brackets = 0, braces = 0;
    char quote = 0;
    bool escaped = false;
    for (std::uint64_t at = from; at < to; ++at) {
        const char byte = text[at];
        if (escaped) {
            escaped = false;
            continue;
        }
        if (byte == '\\') {
            escaped = true;
            continue;
        }
        if (quote != 0) {
            if (byte == quote) quote = 0;
            continue;
        }
        if (byte == '"' || byte == '\'') {
            quote = byte;
            continue;
        }
        // Tested before the brackets are counted, so an opening bracket could itself be a target.
        // In "a{b,c},d" the comma at 3 is nested and the one at 6 is the answer. Backslashes and
        // quotes are taken above and cannot be found as targets.
        if (parens == 0 && brackets == 0 && braces == 0 && wanted.contains(static_cast<unsigned char>(byte))) {
            return at;
        }
        switch (byte) {
        case '(': ++parens; break;
        case ')': if (parens > 0) --parens; break;
        case '[': ++brackets; break;
        case ']': if (brackets > 0) --brackets; break;
        case '{': ++braces; break;
        case '}': if (braces > 0) --braces; break;
        default: break;
        }
    }
    return std::nullopt;
}

std::uint64_t ScanMemo::find_mustache_close(std::uint64_t from, bool wide) {
    // No delimiter starts between a remembered search's start and its result,
    // so that result answers every later start up to it.
    DelimiterSearch& search = close_[wide ? 1 : 0];
    // In "{{ {{a}}" the search from 2 finds 6, and the later one from 5 gets the same 6 without
    // reading the text. Wide and narrow delimiters are remembered apart, since a "}}" need not be
    // part of a "}}}".
    if (search.from <= from && (search.found == npos || search.found >= from)) return search.found;
    search.from = from;
    search.found = text_.find(wide ? "}}}" : "}}", from);
    return search.found;
}

std::uint64_t ScanMemo::white_space_before(std::uint64_t close) {
    if (close != space_close_) {
        // The run is measured back from `close` with 0 as its lower bound, not the content start
        // of one opening, so the result serves every opening that shares this close. Callers must
        // clamp it to their own content.
        space_start_ = white_space_run_start(text_, 0, close);
        space_close_ = close;
    }
    return space_start_;
}

PlaceholderError scan_error(const ScanResult& result, const ScanContext& context) {
    // Anything other than too_deep is reported as too long, so this must be called with one of the
    // two failures and not with a match or an empty result.
    if (result.outcome == ScanOutcome::too_deep) {
        return PlaceholderError::nesting_too_deep(result.error_offset, context.max_nesting);
    }
    return PlaceholderError::placeholder_too_long(result.error_offset, context.max_placeholder_bytes);
}

PlaceholderValueType printf_value_type(unsigned char conversion) {
    // The table has 128 entries, so the range check comes before the lookup.
    return conversion < 128 ? printf_value_types[conversion] : VT::any;
}

PlaceholderValueType tilde_value_type(unsigned char directive) {
    if (directive >= 'A' && directive <= 'Z') directive = static_cast<unsigned char>(directive - 'A' + 'a');
    return directive < 128 ? tilde_value_types[directive] : VT::any;
}

PlaceholderValueType argument_type_value_type(std::string_view type_text) {
    const std::uint64_t from = trim_range(type_text, 0, type_text.size()).first;
    // Only the first 13 bytes ("selectordinal") decide, so only they are lowered.
    char lowered[13];
    const std::uint64_t length = std::min<std::uint64_t>(sizeof lowered, type_text.size() - from);
    for (std::uint64_t i = 0; i < length; ++i) {
        const char c = type_text[from + i];
        lowered[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const std::string_view head(lowered, length);
    // Prefixes decide, so "plural, one {...}" counts without cutting the type out first. A bare
    // "select" falls through to any, as it chooses by keyword and not by number.
    if (head.starts_with("number") || head.starts_with("plural") || head.starts_with("selectordinal")) {
        return VT::number;
    }
    if (head.starts_with("date")) return VT::date;
    if (head.starts_with("time")) return VT::time;
    return VT::any;
}

ScanResult scan_mustache_tag(const ScanContext& context, PlaceholderSyntax syntax) {
    const std::string_view text = context.text;
    const std::uint64_t start = context.position;
    if (start + 1 >= text.size() || text[start] != '{' || text[start + 1] != '{') return {};
    // Three opening braces ask for three closing ones, so the delimiter is 3 bytes long at both
    // ends.
    const bool wide = start + 2 < text.size() && text[start + 2] == '{';
    const std::uint64_t delimiter = wide ? 3 : 2;
    const std::uint64_t content = start + delimiter;
    const std::uint64_t close =
        context.memo ? context.memo->find_mustache_close(content, wide)
                     : text.find(wide ? "}}}" : "}}", content);
    if (close == npos) return {};
    const std::uint64_t end = close + delimiter;
    if (end - start > context.max_placeholder_bytes) return failure(ScanOutcome::too_long, start);
    // Every opening before a closing delimiter finds that one, so the white
    // space before it is looked at once for all of them.
    std::uint64_t from = skip_white_space(text, content, close);
    // The clamp matters when the content is all white space: in "{{  }}" `from` is 4 while the
    // white space starts at 2, so `to` becomes 4 and the tag is turned down as empty.
    const std::uint64_t to = context.memo ? std::max(from, context.memo->white_space_before(close))
                                          : white_space_run_start(text, from, close);
    if (from == to) return {};
    PlaceholderRole role = PlaceholderRole::value;
    // The sigil is stepped over so that it stays out of the key: "{{# items }}" gives the key
    // range 4 to 9, the end 12 and the markup role. A '!' tag is a comment and has nothing to fill
    // in, and '&' keeps the value role.
    switch (text[from]) {
    case '!': return {};
    case '#': case '/': case '>': case '^': role = PlaceholderRole::markup; ++from; break;
    case '&': ++from; break;
    default: break;
    }
    const auto [name_from, name_to] = trim_range(text, from, to);
    if (!is_argument_name(text.substr(name_from, name_to - name_from))) return {};
    ScanResult result = with_key(match(syntax, end), name_from, name_to);
    result.role = role;
    return result;
}

ScanResult scan_fluent_placeable(const ScanContext& context) {
    const std::string_view text = context.text;
    const std::uint64_t open = context.position;
    const BalancedScan& scan = balanced_from(context, open);
    if (scan.outcome != BalancedScan::Outcome::closed) return unclosed_result(scan, open);
    const std::uint64_t close = scan.close;
    std::uint64_t at = open + 1;
    while (at < close && is_ascii_white_space(byte_at(text, at))) ++at;
    // The variable must come first after the white space, so a placeable that starts with a
    // function call or a literal is not matched.
    if (at >= close || text[at] != '$') return {};
    const std::uint64_t name_from = at + 1;
    const std::uint64_t name_to = name_from + scan_identifier(text.substr(name_from, close - name_from));
    if (name_to == name_from) return {};
    ScanResult result = with_key(match(PlaceholderSyntax::fluent, close + 1), name_from, name_to);
    // An arrow anywhere after the name marks a choice between variants, as in "{ $n -> [one] a
    // *[other] b }", which makes the variable a selector.
    if (text.substr(name_to, close - name_to).find("->") != npos) result.role = PlaceholderRole::selector;
    return result;
}

ScanResult scan_brace_field(const ScanContext& context, PlaceholderSyntax syntax) {
    const std::string_view text = context.text;
    // The byte at the position is not tested here, so the caller must stand on a '{'.
    const std::uint64_t open = context.position;
    const BalancedScan& scan = balanced_from(context, open);
    if (scan.outcome != BalancedScan::Outcome::closed) return unclosed_result(scan, open);
    const std::uint64_t close = scan.close;
    const auto name_end = argument_name_end(text, open + 1, close, "!:,");
    if (!name_end) return {};
    const std::uint64_t split = *name_end;
    const auto [name_from, name_to] = trim_range(text, open + 1, split);
    ScanResult result = match(syntax, close + 1);
    if (name_from == name_to) {
        // "{}" and "{:>8}" take the next argument in these three syntaxes, so they match without a
        // key; elsewhere empty braces are plain text.
        const bool empty_admitted = syntax == S::cxx_std_format || syntax == S::python_brace ||
                                    syntax == S::rust_format;
        if (!empty_admitted) return {};
    } else {
        if (!is_argument_name(text.substr(name_from, name_to - name_from))) return {};
        result = with_key(result, name_from, name_to);
    }
    // The spec starts at the split byte itself. For "{price:.2f}" the name is 1 to 6, the spec
    // ":.2f" gives number and the match ends at 11. Without a split byte the spec is empty and the
    // type is any.
    result.value_type = brace_spec_value_type(text.substr(split, close - split));
    return result;
}

ScanResult scan_sigil_brace_expression(const ScanContext& context, PlaceholderSyntax syntax) {
    const std::string_view text = context.text;
    const std::uint64_t open = context.position + 1;
    if (open >= text.size() || text[open] != '{') return {};
    const BalancedScan& scan = balanced_from(context, open);
    if (scan.outcome != BalancedScan::Outcome::closed) return unclosed_result(scan, open);
    const std::uint64_t close = scan.close;
    const auto [from, to] = trim_range(text, open + 1, close);
    if (from == to) return {};
    const std::uint64_t name_to = from + scan_dotted_name(text, from, to);
    if (name_to == from) return {};
    // Here the braces may hold nothing but the name and white space around it, so "${a + b}" is no
    // match. The other syntaxes let more follow, as in "${name:-x}", and take the leading name as
    // the key.
    if (syntax == S::ecmascript_template) {
        const auto [rest_from, rest_to] = trim_range(text, name_to, to);
        if (rest_from != rest_to) return {};
    }
    return with_key(match(syntax, close + 1), from, name_to);
}

ScanResult scan_shell_name(const ScanContext& context) {
    const std::string_view text = context.text;
    const std::uint64_t from = context.position + 1;
    if (from >= text.size()) return {};
    const auto first = byte_at(text, from);
    // A digit cannot start the name, so an amount such as "$5" stays text. "$HOME/bin" gives the
    // key 1 to 5 and ends at 5, before the slash.
    if (!is_ascii_letter(first) && first != '_') return {};
    std::uint64_t to = from + 1;
    while (to < text.size()) {
        const auto byte = byte_at(text, to);
        if (!is_ascii_letter(byte) && !is_ascii_digit(byte) && byte != '_') break;
        ++to;
    }
    return with_key(match(S::shell_parameter, to), from, to);
}

ScanResult scan_printf_directive(const ScanContext& context, PlaceholderSyntax syntax) {
    const std::string_view text = context.text;
    const std::uint64_t size = text.size();
    std::uint64_t at = context.position + 1;
    if (at >= size) return {};
    bool has_key = false;
    std::uint64_t key_start = 0, key_end = 0;
    const char lead = text[at];
    if (syntax == S::ruby_format && lead == '{') {
        // '%{name}' is complete without a conversion.
        const auto name_end = enclosed_name_end(text, at + 1, '}');
        if (!name_end) return {};
        return with_key(match(syntax, *name_end + 1), at + 1, *name_end);
    }
    if ((syntax == S::python_percent && lead == '(') || (syntax == S::ruby_format && lead == '<')) {
        const auto name_end = enclosed_name_end(text, at + 1, lead == '(' ? ')' : '>');
        if (!name_end) return {};
        // The conversion is still to come after the name, so the key is only noted here and is
        // attached once the whole directive has been accepted.
        has_key = true;
        key_start = at + 1;
        key_end = *name_end;
        at = *name_end + 1;
    } else if (syntax == S::go_format && lead == '[') {
        const std::uint64_t digits = digit_run(text, at + 1);
        const std::uint64_t close = at + 1 + digits;
        if (close >= size || text[close] != ']') return {};
        // An empty index writes no key.
        has_key = digits > 0;
        key_start = at + 1;
        key_end = close;
        at = close + 1;
    } else {
        // Digits are an argument number only when a '$' follows: "%1$s" has the key 1 to 2 and
        // goes on at 3. In "%5.2f" they are left in place, and the flag loop below skips them as
        // width.
        const std::uint64_t digits = digit_run(text, at);
        if (digits > 0 && at + digits < size && text[at + digits] == '$') {
            has_key = true;
            key_start = at;
            key_end = at + digits;
            at += digits + 1;
        }
    }
    const bool skip_t = !t_is_conversion(syntax);
    // JavaScript's '%j' (JSON) is a conversion there, not the C length 'j';
    // skipping it would make the conversion unreachable.
    const bool skip_j = syntax != S::javascript_printf;
    const bool skip_angle = syntax == S::java_formatter;
    // In "100% sure" a skipped space would turn "% s" into a directive. With auto-detection on,
    // the space is no flag and no conversion either, so the scan ends without a match.
    const bool skip_space = !context.auto_detect;
    // Flags, width, precision and length are skipped in any order and number, without checking
    // their grammar. A byte that counts as a flag is therefore never reached as a conversion,
    // whatever the conversion sets hold.
    while (at < size) {
        const auto byte = byte_at(text, at);
        const bool flag = printf_flags.contains(byte) || (byte == 't' && skip_t) || (byte == 'j' && skip_j) ||
                          (byte == '<' && skip_angle) || (byte == ' ' && skip_space);
        if (!flag) break;
        ++at;
    }
    if (at >= size) return {};
    const auto conversion = byte_at(text, at);
    const ByteSet& accepted = context.auto_detect ? auto_conversions : printf_conversions(syntax);
    // '%' is in none of the sets, so "%%" gives no match.
    if (!accepted.contains(conversion)) return {};
    std::uint64_t end = at + 1;
    // A date conversion carries a second letter that names the part of the date: in Java's "%tY"
    // the end moves from 2 to 3, so the 'Y' is not left behind as text.
    if ((conversion == 't' || conversion == 'T') && end < size && is_ascii_letter(byte_at(text, end))) ++end;
    ScanResult result = match(syntax, end);
    if (has_key) result = with_key(result, key_start, key_end);
    result.value_type = printf_value_type(conversion);
    return result;
}

ScanResult scan_percent_number(const ScanContext& context, PlaceholderSyntax syntax) {
    const std::string_view text = context.text;
    const std::uint64_t size = text.size();
    std::uint64_t at = context.position + 1;
    if (at >= size) return {};
    // These two take a single digit from 1 to 9: "%12" ends after the 1, and the 2 stays text.
    if (syntax == S::smalltalk || syntax == S::ycp) {
        const auto digit = byte_at(text, at);
        if (digit < '1' || digit > '9') return {};
        return with_key(match(syntax, at + 1), at, at + 1);
    }
    // The 'L' asks for a localized number and is kept out of the key: "%L1" has the key 2 to 3.
    if (text[at] == 'L') ++at;
    if (at >= size) return {};
    if (text[at] == 'n') {
        if (syntax != S::qt_plural) return {};
        // The 'n' itself serves as the key, as there is no number to name the argument by.
        ScanResult result = with_key(match(syntax, at + 1), at, at + 1);
        result.role = PlaceholderRole::selector;
        result.value_type = VT::count;
        return result;
    }
    const std::uint64_t digits = digit_run(text, at);
    if (digits == 0) return {};
    return with_key(match(syntax, at + digits), at, at + digits);
}

ScanResult scan_message2_placeholder(const ScanContext& context) {
    const std::string_view text = context.text;
    const std::uint64_t open = context.position;
    if (open + 1 >= text.size()) return {};
    const char sigil = text[open + 1];
    // Checked ahead of the balanced scan, so a brace without a sigil costs no scan and cannot fail
    // on a limit.
    if (sigil != '$' && sigil != '#' && sigil != '/') return {};
    const BalancedScan& scan = balanced_from(context, open);
    if (scan.outcome != BalancedScan::Outcome::closed) return unclosed_result(scan, open);
    const std::uint64_t close = scan.close;
    const std::uint64_t name_from = open + 2;
    // The byte at open + 1 is the sigil, so `close` is at least open + 2 and the subtraction
    // cannot wrap around.
    const std::uint64_t name_to = name_from + scan_identifier(text.substr(name_from, close - name_from));
    if (name_to == name_from) return {};
    ScanResult result = with_key(match(S::unicode_message_format_2, close + 1), name_from, name_to);
    if (sigil != '$') result.role = PlaceholderRole::markup;
    result.value_type = argument_type_value_type(text.substr(name_to, close - name_to));
    return result;
}

ScanResult scan_message_argument(const ScanContext& context, PlaceholderSyntax syntax) {
    const std::string_view text = context.text;
    const std::uint64_t open = context.position;
    const BalancedScan& scan = balanced_from(context, open);
    if (scan.outcome != BalancedScan::Outcome::closed) return unclosed_result(scan, open);
    const std::uint64_t close = scan.close;
    const auto name_end = argument_name_end(text, open + 1, close, ",");
    if (!name_end) return {};
    const auto [name_from, name_to] = trim_range(text, open + 1, *name_end);
    if (!is_argument_name(text.substr(name_from, name_to - name_from))) return {};
    // Without a comma the name runs up to `close`, the type text is empty and the value type is
    // any.
    const std::uint64_t type_from = *name_end < close ? *name_end + 1 : close;
    const std::string_view type_text = text.substr(type_from, close - type_from);
    ScanResult result = with_key(match(syntax, close + 1), name_from, name_to);
    result.value_type = argument_type_value_type(type_text);
    const std::string_view type_name =
        type_text.substr(trim_range(type_text, 0, type_text.size()).first);
    // The prefix "select" covers "selectordinal" as well. For "{n, plural, other {#}}" the comma
    // at 2 ends the name, and the nested braces are already inside the balanced range.
    if (type_name.starts_with("plural") || type_name.starts_with("select")) {
        result.role = PlaceholderRole::selector;
    }
    return result;
}

ScanResult scan_interpolation(const ScanContext& context) {
    const std::string_view text = context.text;
    const std::uint64_t open = context.position + 1;
    if (open >= text.size() || text[open] != '(') return {};
    const BalancedScan& scan = balanced_from(context, open);
    if (scan.outcome != BalancedScan::Outcome::closed) return unclosed_result(scan, open);
    const std::uint64_t close = scan.close;
    const auto [from, to] = trim_range(text, open + 1, close);
    if (from == to) return {};
    // The key is the whole trimmed expression, with no test that it is a name. "\(f(x))" closes at
    // 6, since the inner pair is counted, and has the key 2 to 6.
    return with_key(match(S::swift_interpolation, close + 1), from, to);
}

ScanResult scan_object_pascal_specifier(const ScanContext& context) {
    const std::string_view text = context.text;
    const std::uint64_t size = text.size();
    std::uint64_t at = context.position + 1;
    bool has_key = false;
    std::uint64_t key_start = 0, key_end = 0;
    const std::uint64_t digits = digit_run(text, at);
    // Digits make an index only when a ':' follows; otherwise they are the width.
    if (digits > 0 && at + digits < size && text[at + digits] == ':') {
        has_key = true;
        key_start = at;
        key_end = at + digits;
        at += digits + 1;
    }
    // The order is fixed: index, then '-', then width and precision. "%0:-8.2f" has the key 1 to 2
    // and ends at 8, while in "%8d" the 8 is a width and there is no key.
    if (at < size && text[at] == '-') ++at;
    while (at < size && (is_ascii_digit(byte_at(text, at)) || text[at] == '*' || text[at] == '.')) ++at;
    if (at >= size || !object_pascal_conversions.contains(byte_at(text, at))) return {};
    ScanResult result = match(S::object_pascal, at + 1);
    if (has_key) result = with_key(result, key_start, key_end);
    result.value_type = printf_value_type(byte_at(text, at));
    return result;
}

ScanResult scan_compiler_directive(const ScanContext& context, PlaceholderSyntax syntax) {
    const std::string_view text = context.text;
    const std::uint64_t size = text.size();
    std::uint64_t at = context.position + 1;
    if (at >= size) return {};
    const auto skip = [&](char byte) {
        if (at < size && text[at] == byte) ++at;
    };
    if (syntax == S::gfc_internal) {
        // This grammar has a single optional 'l' before the conversion and none of the modifiers
        // read further down.
        skip('l');
        if (at >= size || !gfc_conversions.contains(byte_at(text, at))) return {};
        ScanResult result = match(syntax, at + 1);
        result.value_type = printf_value_type(byte_at(text, at));
        return result;
    }
    switch (text[at]) {
    case 'l': at += at + 1 < size && text[at + 1] == 'l' ? 2 : 1; break;
    case 't': case 'w': case 'z': ++at; break;
    default: break;
    }
    // Each modifier is taken at most once and in this order, so "%q+D" matches and "%+qD" does
    // not, as 'q' is no conversion.
    skip('q');
    skip('+');
    skip('#');
    // Moves past ".*" and leaves `at` on the 's', which is then read as the conversion: "%.*s"
    // ends at 4. The steps above leave `at` no greater than the text's size, so substr does not
    // throw.
    if (text.substr(at).starts_with(".*s")) at += 2;
    if (at >= size || !gcc_conversions.contains(byte_at(text, at))) return {};
    const auto conversion = byte_at(text, at);
    ScanResult result = match(syntax, at + 1);
    if (gcc_markup.contains(conversion)) result.role = PlaceholderRole::markup;
    result.value_type = printf_value_type(conversion);
    return result;
}

ScanResult scan_boost_reference(const ScanContext& context) {
    const std::string_view text = context.text;
    const std::uint64_t from = context.position + 1;
    const std::uint64_t to = from + digit_run(text, from);
    // The closing '%' is part of the syntax and of the match: "%1%" has the key 1 to 2 and ends at
    // 3, while "%1" alone is text.
    if (to == from || to >= text.size() || text[to] != '%') return {};
    return with_key(match(S::boost, to + 1), from, to);
}

ScanResult scan_tilde_directive(const ScanContext& context, PlaceholderSyntax syntax) {
    const std::string_view text = context.text;
    const std::uint64_t size = text.size();
    std::uint64_t at = context.position + 1;
    // A doubled tilde writes a tilde and takes no argument.
    if (at < size && text[at] == '~') return {};
    while (at < size && tilde_parameters.contains(byte_at(text, at))) ++at;
    if (at >= size) return {};
    const auto directive = byte_at(text, at);
    // An opening such as "~{" matches by itself, without a search for its partner, and closing
    // forms such as "~}" do not match. "~,2f" skips the comma and the 2, ends at 4 and is a float.
    if (!is_ascii_letter(directive) && directive != '<' && directive != '[' && directive != '{' &&
        directive != '(') {
        return {};
    }
    ScanResult result = match(syntax, at + 1);
    result.value_type = tilde_value_type(directive);
    return result;
}

}  // namespace zarno::placeholder
