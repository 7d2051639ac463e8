#pragma once
// Locale tags as written in the wild ("en_us", "zh_hant_tw") brought to the
// hyphenated form with conventional letter case ("en-US", "zh-Hant-TW"),
// and gettext's locale names ("sr_RS@latin", "de_DE.UTF-8") read as the
// language tags they stand for ("sr-Latn-RS", "de-DE").
//
// A gettext name is language[_territory][.codeset][@modifier]. Its modifier
// names a script ("latin" Latn, "cyrillic" Cyrl, "devanagari" Deva, "shaw"
// Shaw), a variant ("valencia"), nothing ("euro"), or else, when it is one
// to eight ASCII letters or digits, a private use subtag ("quot" as
// "x-quot"); the codeset names no part of the locale. A modifier of any
// other shape forms no tag.

#include <optional>
#include <string>
#include <string_view>

namespace zarno {

// "_" becomes "-"; the first subtag is lower-cased; a later subtag of two
// ASCII letters is upper-cased, one of four ASCII letters title-cased; every
// other subtag (digits, non-ASCII, other lengths, empty) stays as it is, and
// so does every subtag after a singleton ("en-x-quot", not "en-x-Quot"). A
// codeset or modifier ("." or "@" and what follows) stays as written.
// Nothing is validated and the byte length never changes.
std::string normalize_locale_tag(std::string_view tag);
// The same, reusing the caller's buffer.
std::string normalize_locale_tag_owned(std::string tag);

// The text before the first "_", "-", "." or "@" (all of it when there is
// none), with its ASCII letters lower-cased; empty when the text begins
// with one of them.
std::string primary_language(std::string_view locale);

// The language tag a locale stands for, as the caller wrote its parts: every
// "_" written as "-", a gettext codeset and modifier turned into subtags as
// above ("sr_RS@latin" -> "sr-Latn-RS", "en@quot" -> "en-x-quot"). Not
// validated: a modifier that forms no subtag stays as "@modifier".
std::string language_tag_form(std::string_view locale);

// Whether the text is a well-formed language tag of BCP 47 (RFC 5646: the
// syntax, not the registry): language, extended language, script, region,
// variant, extension and private use subtags in their order, a private use
// tag ("x-...") or one of the irregular grandfathered tags.
bool is_language_tag(std::string_view text) noexcept;

// The language tag form of the locale when it is well-formed, else nothing.
std::optional<std::string> language_tag(std::string_view locale);

// Whether two locales are one: their language tag forms are equal once "_"
// is read as "-" and ASCII letters as lower case ("sr@latin" is "sr-Latn",
// "de_DE.UTF-8" is "de-DE").
bool locale_tags_equal(std::string_view a, std::string_view b) noexcept;

// What locale_tags_equal compares: the language tag form with ASCII
// letters lower-cased. Two locales are one exactly when their keys are equal.
std::string locale_key(std::string_view locale);

// Whether two tags have the same primary language subtag, not empty, once
// ASCII letters are read as lower case.
bool same_primary_language(std::string_view a, std::string_view b) noexcept;

// Whether the locale is a primary language alone ("de", "de.UTF-8", not
// "de-DE" nor "de_" nor "sr@latin").
bool is_primary_language_only(std::string_view locale) noexcept;

}  // namespace zarno
