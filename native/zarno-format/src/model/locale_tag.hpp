#pragma once
// Locale tags as written in the wild ("en_us", "zh_hant_tw") brought to the
// hyphenated form with conventional letter case ("en-US", "zh-Hant-TW").
// Nothing is validated: unknown shapes pass through, only ASCII letters ever
// change case, and the byte length never changes.

#include <string>
#include <string_view>

namespace zarno {

// "_" becomes "-"; the first subtag is lower-cased; a later subtag of two
// ASCII letters is upper-cased, one of four ASCII letters title-cased; every
// other subtag (digits, non-ASCII, other lengths, empty) stays as it is.
std::string normalize_locale_tag(std::string_view tag);
// The same, reusing the caller's buffer.
std::string normalize_locale_tag_owned(std::string tag);

// The text before the first "_" or "-" (all of it when there is none), with
// its ASCII letters lower-cased; empty when the text begins with a separator.
std::string primary_language(std::string_view locale);

// The spelling a language attribute of XML takes (xml:lang, srclang,
// source-language, target-language): every "_" written as "-", the rest as
// the caller wrote it.
std::string locale_attribute_form(std::string_view locale);

// Whether two tags name the same locale as written: equal length and equal
// bytes once "_" is read as "-" and ASCII letters as lower case.
bool locale_tags_equal(std::string_view a, std::string_view b) noexcept;
// The form locale_tags_equal compares: two tags are equal under it exactly
// when their keys are, so that locales can be looked up in a table.
std::string locale_tag_key(std::string_view tag);

// Whether two tags have the same primary language subtag, not empty, once
// ASCII letters are read as lower case.
bool same_primary_language(std::string_view a, std::string_view b) noexcept;

// Whether the tag is a primary language alone ("de", not "de-DE" nor "de_").
bool is_primary_language_only(std::string_view locale) noexcept;

}  // namespace zarno
