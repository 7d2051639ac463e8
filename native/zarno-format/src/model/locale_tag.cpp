/*
 * Brings locale names, in gettext or tag spelling, to one language tag form, and compares, checks
 * and re-cases them. A name is first cut into views by tag_pieces, which drops the codeset and
 * turns the modifier into subtags; the pieces are then either joined into a string or read byte by
 * byte through FoldedBytes. Whether a form really is a tag is settled separately, by
 * is_language_tag walking its subtags from left to right. Normalizing skips the pieces: it edits
 * the text itself and leaves a codeset or modifier as it stands.
 */
#include "model/locale_tag.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

#include "text/ascii_case.hpp"

namespace zarno {
namespace {

constexpr bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alnum(char c) { return is_ascii_letter(c) || is_ascii_digit(c); }
constexpr char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
constexpr bool is_separator(char c) { return c == '-' || c == '_'; }
// Where the language subtag ends: a separator, or a gettext codeset or modifier.
constexpr bool ends_language(char c) { return is_separator(c) || c == '.' || c == '@'; }
constexpr bool ends_tag_part(char c) { return c == '.' || c == '@'; }
using text::ascii_lower;
// A tag's character as tags are compared: "_" as "-", ASCII letters lower case.
char fold_tag_char(char c) { return c == '_' ? '-' : ascii_lower(c); }

// Gives the text's size when nothing stops the search, so that substr(0, result) is then the whole
// text.
std::size_t find_first(std::string_view text, bool (*stop)(char)) noexcept {
    return static_cast<std::size_t>(std::find_if(text.begin(), text.end(), stop) - text.begin());
}

// The language subtag: up to a separator, a codeset or a modifier.
std::string_view language_subtag(std::string_view locale) noexcept {
    return locale.substr(0, find_first(locale, ends_language));
}

// With a lower limit above zero an empty subtag fails, which is also what Subtags::peek() gives
// past the end.
bool all_of_length(std::string_view subtag, std::size_t low, std::size_t high, bool (*allowed)(char)) noexcept {
    return subtag.size() >= low && subtag.size() <= high && std::all_of(subtag.begin(), subtag.end(), allowed);
}
bool alpha(std::string_view subtag, std::size_t low, std::size_t high) noexcept {
    return all_of_length(subtag, low, high, [](char c) { return is_ascii_letter(c); });
}
bool alnum(std::string_view subtag, std::size_t low, std::size_t high) noexcept {
    return all_of_length(subtag, low, high, [](char c) { return is_ascii_alnum(c); });
}

bool equal_ignoring_case(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                               [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// A locale's language tag form as a few pieces of its own text and of
// constants, so that comparing two needs no allocation.
struct TagPieces {
    std::array<std::string_view, 6> pieces{};
    std::size_t count = 0;

    void add(std::string_view piece) noexcept {
        // Empty pieces are left out, so that the count tells how many parts carry text;
        // is_primary_language_only relies on that. The array's bound is not checked here:
        // tag_pieces makes at most four calls.
        if (!piece.empty()) pieces[count++] = piece;
    }
};

struct ModifierRow {
    std::string_view modifier;
    std::string_view script;   // "-Latn"
    std::string_view variant;  // "-valencia"
};
// Scripts and variants bring their own dash, since pieces are joined with nothing between them.
// The euro row has neither, so that modifier vanishes from the form.
constexpr std::array<ModifierRow, 6> kModifiers = {{
    {"latin", "-Latn", {}},
    {"cyrillic", "-Cyrl", {}},
    {"devanagari", "-Deva", {}},
    {"shaw", "-Shaw", {}},
    {"valencia", {}, "-valencia"},
    {"euro", {}, {}},
}};

// language, script, the rest of the tag part, variant, private use.
TagPieces tag_pieces(std::string_view locale) noexcept {
    // "sr_RS.UTF-8@latin" gives "sr", "-Latn" and "_RS", which join to "sr-Latn-RS". The pieces
    // are views into the caller's text and must not outlive it.
    TagPieces out;
    const std::string_view language = language_subtag(locale);
    std::string_view rest = locale.substr(language.size());
    const std::string_view tag_rest = rest.substr(0, find_first(rest, ends_tag_part));
    rest.remove_prefix(tag_rest.size());
    const std::size_t at = rest.find('@');
    out.add(language);
    if (at == std::string_view::npos) {
        out.add(tag_rest);
        return out;
    }
    const std::string_view modifier = rest.substr(at + 1);
    for (const ModifierRow& row : kModifiers) {
        if (equal_ignoring_case(modifier, row.modifier)) {
            // Tag order puts the script before the region and the variant after it:
            // "ca_ES@valencia" becomes "ca-ES-valencia".
            out.add(row.script);
            out.add(tag_rest);
            out.add(row.variant);
            return out;
        }
    }
    out.add(tag_rest);
    // Kept as written when it forms no subtag, so that the form is no tag.
    out.add(alnum(modifier, 1, 8) ? std::string_view("-x-") : std::string_view("@"));
    out.add(modifier);
    return out;
}

bool has_gettext_part(std::string_view locale) noexcept {
    return std::any_of(locale.begin(), locale.end(), ends_tag_part);
}

// The pieces' bytes one at a time, "_" as "-" and letters lower-cased; -1 at the end.
class FoldedBytes {
public:
    explicit FoldedBytes(const TagPieces& pieces) noexcept : pieces_(pieces) {}

    int next() noexcept {
        // Steps over used-up pieces, so that two forms cut at different places still read as the
        // same bytes.
        while (piece_ < pieces_.count && at_ == pieces_.pieces[piece_].size()) {
            ++piece_;
            at_ = 0;
        }
        if (piece_ == pieces_.count) return -1;
        const char c = pieces_.pieces[piece_][at_++];
        // Through unsigned char, so that a byte of 0xFF reads as 255 and not as the -1 that marks
        // the end.
        return static_cast<unsigned char>(fold_tag_char(c));
    }

private:
    // Only a reference: the pieces must live as long as the reader.
    const TagPieces& pieces_;
    std::size_t piece_ = 0;
    std::size_t at_ = 0;
};

std::string joined(const TagPieces& pieces) {
    std::string form;
    for (std::size_t i = 0; i < pieces.count; ++i) form.append(pieces.pieces[i]);
    std::replace(form.begin(), form.end(), '_', '-');
    return form;
}

// Re-cases one subtag in place; `first` tells the language subtag apart.
void recase_subtag(char* begin, char* end, bool first) {
    const auto length = end - begin;
    if (first) {
        std::transform(begin, end, begin, ascii_lower);
        return;
    }
    // Everything but two or four letters keeps its case; a variant such as "1ABC" fails the letter
    // test.
    if ((length != 2 && length != 4) || !std::all_of(begin, end, is_ascii_letter)) return;
    if (length == 2) {
        std::transform(begin, end, begin, ascii_upper);  // region
    } else {
        *begin = ascii_upper(*begin);  // script
        std::transform(begin + 1, end, begin + 1, ascii_lower);
    }
}

// ---- RFC 5646 syntax --------------------------------------------------------

constexpr std::array<std::string_view, 17> kIrregularTags = {
    "en-GB-oed", "i-ami",     "i-bnn",   "i-default", "i-enochian", "i-hak",     "i-klingon", "i-lux",    "i-mingo",
    "i-navajo",  "i-pwn",     "i-tao",   "i-tay",     "i-tsu",      "sgn-BE-FR", "sgn-BE-NL", "sgn-CH-DE",
};


// Starts in front of the first subtag, so advance() has to be called once before peek() means
// anything. Past the end peek() is empty.
class Subtags {
public:
    explicit Subtags(std::string_view text) noexcept : rest_(text) {}
    bool done() const noexcept { return ended_; }
    std::string_view peek() const noexcept { return current_; }
    // Moves to the next subtag; false (and done) at the end.
    bool advance() noexcept {
        if (rest_ended_) {
            ended_ = true;
            current_ = {};
            return false;
        }
        const std::size_t dash = rest_.find('-');
        current_ = rest_.substr(0, dash);
        // The last subtag is still to be looked at, so only the next call reports the end. "en-"
        // yields "en", then an empty subtag that no rule accepts.
        if (dash == std::string_view::npos) {
            rest_ended_ = true;
        } else {
            rest_.remove_prefix(dash + 1);
        }
        return true;
    }

private:
    std::string_view rest_;
    std::string_view current_;
    bool rest_ended_ = false;
    bool ended_ = false;
};

// Expects the "x" to be the current subtag and reads all that follows; an "x" with nothing after
// it is refused.
bool is_private_use_tail(Subtags& subtags) noexcept {
    bool any = false;
    while (subtags.advance()) {
        if (!alnum(subtags.peek(), 1, 8)) return false;
        any = true;
    }
    return any;
}

bool is_singleton(std::string_view subtag) noexcept { return subtag.size() == 1 && is_ascii_alnum(subtag[0]); }
bool is_x(std::string_view subtag) noexcept { return subtag == "x" || subtag == "X"; }

}  // namespace

// "zh_hant_tw.UTF-8" becomes "zh-Hant-TW.UTF-8": only the part before the codeset or modifier is
// touched, and its length stays the same.
std::string normalize_locale_tag_owned(std::string tag) {
    const std::size_t tag_end = find_first(tag, ends_tag_part);
    char* const end = tag.data() + tag_end;
    char* start = tag.data();
    bool first = true;
    // Subtags after a singleton ("x", "u") are an extension's or private
    // use: no region or script, their case as written.
    bool recasing = true;
    for (char* p = start;; ++p) {
        // The turn at the end handles the last subtag, which has no separator after it.
        if (p == end || is_separator(*p)) {
            if (recasing) recase_subtag(start, p, first);
            // In "en-u-ca" this keeps "ca" from being upper-cased as a region.
            if (p - start == 1) recasing = false;
            first = false;
            if (p == end) break;
            *p = '-';
            start = p + 1;
        }
    }
    return tag;
}

std::string normalize_locale_tag(std::string_view tag) {
    return normalize_locale_tag_owned(std::string(tag));
}

std::string primary_language(std::string_view locale) {
    std::string language(language_subtag(locale));
    std::transform(language.begin(), language.end(), language.begin(), ascii_lower);
    return language;
}

// Letters keep their case: "de_at" becomes "de-at".
std::string language_tag_form(std::string_view locale) { return joined(tag_pieces(locale)); }

bool is_language_tag(std::string_view text) noexcept {
    // These would fail the walk below: "i-ami" has too short a language, and "en-GB-oed" ends in a
    // subtag too short for a variant.
    for (const std::string_view irregular : kIrregularTags) {
        if (equal_ignoring_case(text, irregular)) return true;
    }
    Subtags subtags(text);
    subtags.advance();
    if (is_x(subtags.peek())) return is_private_use_tail(subtags);
    const std::string_view language = subtags.peek();
    if (!alpha(language, 2, 8)) return false;
    subtags.advance();
    // Only a language of two or three letters may be followed by extended subtags, as in "zh-yue".
    if (language.size() <= 3) {
        for (int extended = 0; extended < 3 && alpha(subtags.peek(), 3, 3); ++extended) subtags.advance();
    }
    if (alpha(subtags.peek(), 4, 4)) subtags.advance();  // script
    // A region is two letters or three digits, as in "es-419". Each optional part moves on only
    // when it matches, so a subtag that does not fit is offered to the next rule.
    if (alpha(subtags.peek(), 2, 2) || all_of_length(subtags.peek(), 3, 3, is_ascii_digit)) subtags.advance();
    // Variants: five to eight letters or digits, or a digit and three.
    while (!subtags.done()) {
        const std::string_view variant = subtags.peek();
        if (!alnum(variant, 5, 8) && !(variant.size() == 4 && is_ascii_digit(variant[0]) && alnum(variant, 4, 4))) break;
        subtags.advance();
    }
    // Extensions: a singleton other than x, then subtags of two to eight.
    while (!subtags.done() && is_singleton(subtags.peek()) && !is_x(subtags.peek())) {
        bool any = false;
        while (subtags.advance() && alnum(subtags.peek(), 2, 8)) any = true;
        if (!any) return false;
    }
    if (subtags.done()) return true;
    return is_x(subtags.peek()) && is_private_use_tail(subtags);
}

std::optional<std::string> language_tag(std::string_view locale) {
    std::string form = language_tag_form(locale);
    // "C", for one, yields nothing, its language being a single letter.
    if (!is_language_tag(form)) return std::nullopt;
    return form;
}

bool locale_tags_equal(std::string_view a, std::string_view b) noexcept {
    // Without a codeset or modifier the form is the text itself, and folding maps byte to byte, so
    // lengths and bytes can be compared directly.
    if (!has_gettext_part(a) && !has_gettext_part(b)) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (fold_tag_char(a[i]) != fold_tag_char(b[i])) return false;
        }
        return true;
    }
    const TagPieces left = tag_pieces(a);
    const TagPieces right = tag_pieces(b);
    FoldedBytes x(left);
    FoldedBytes y(right);
    for (;;) {
        // Both readers move in step, so a form that ends early meets a byte against -1 and
        // differs. "sr_RS@latin" and "sr-Latn-RS" run to the end together.
        const int c = x.next();
        if (c != y.next()) return false;
        if (c < 0) return true;
    }
}

// Two locales have the same key exactly when locale_tags_equal holds for them, so both have to
// fold alike.
std::string locale_key(std::string_view locale) {
    std::string key = language_tag_form(locale);
    std::transform(key.begin(), key.end(), key.begin(), ascii_lower);
    return key;
}

bool same_primary_language(std::string_view a, std::string_view b) noexcept {
    const std::string_view language = language_subtag(a);
    // An empty language, as in "_US", matches nothing, not even another empty one.
    return !language.empty() && equal_ignoring_case(language, language_subtag(b));
}

bool is_primary_language_only(std::string_view locale) noexcept {
    if (!has_gettext_part(locale)) return std::none_of(locale.begin(), locale.end(), is_separator);
    // "de.UTF-8" and "de@euro" leave one piece and count as language only; "sr@latin" leaves two.
    // An empty locale passes on the line above.
    return tag_pieces(locale).count <= 1;
}

}  // namespace zarno
