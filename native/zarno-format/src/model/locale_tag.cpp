#include "model/locale_tag.hpp"

#include <algorithm>
#include <cstddef>

#include "text/ascii_case.hpp"

namespace zarno {
namespace {

constexpr bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
constexpr bool is_separator(char c) { return c == '-' || c == '_'; }
using text::ascii_lower;
// A tag's character as tags are compared: "_" as "-", ASCII letters lower case.
char fold_tag_char(char c) { return c == '_' ? '-' : ascii_lower(c); }

// The primary language subtag: up to the first separator.
std::string_view language_subtag(std::string_view locale) noexcept {
    return locale.substr(0, static_cast<std::size_t>(std::find_if(locale.begin(), locale.end(), is_separator) -
                                                     locale.begin()));
}

// Re-cases one subtag in place; `first` tells the language subtag apart.
void recase_subtag(char* begin, char* end, bool first) {
    const auto length = end - begin;
    if (first) {
        std::transform(begin, end, begin, ascii_lower);
        return;
    }
    if ((length != 2 && length != 4) || !std::all_of(begin, end, is_ascii_letter)) return;
    if (length == 2) {
        std::transform(begin, end, begin, ascii_upper);  // region
    } else {
        *begin = ascii_upper(*begin);  // script
        std::transform(begin + 1, end, begin + 1, ascii_lower);
    }
}

}  // namespace

std::string normalize_locale_tag_owned(std::string tag) {
    char* const end = tag.data() + tag.size();
    char* start = tag.data();
    bool first = true;
    for (char* p = start;; ++p) {
        if (p == end || is_separator(*p)) {
            recase_subtag(start, p, first);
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
    const auto cut = std::find_if(locale.begin(), locale.end(), is_separator);
    std::string language(locale.begin(), cut);
    std::transform(language.begin(), language.end(), language.begin(), ascii_lower);
    return language;
}

std::string locale_attribute_form(std::string_view locale) {
    std::string form(locale);
    std::replace(form.begin(), form.end(), '_', '-');
    return form;
}

bool locale_tags_equal(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold_tag_char(a[i]) != fold_tag_char(b[i])) return false;
    }
    return true;
}

std::string locale_tag_key(std::string_view tag) {
    std::string key(tag);
    std::transform(key.begin(), key.end(), key.begin(), fold_tag_char);
    return key;
}

bool same_primary_language(std::string_view a, std::string_view b) noexcept {
    const std::string_view language = language_subtag(a);
    return !language.empty() && locale_tags_equal(language, language_subtag(b));
}

bool is_primary_language_only(std::string_view locale) noexcept {
    return std::none_of(locale.begin(), locale.end(), is_separator);
}

}  // namespace zarno
