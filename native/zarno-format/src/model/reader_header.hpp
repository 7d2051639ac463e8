#pragma once
// The header of an interchange document as its readers and writers hold it:
// the values the document states about itself, beside its units. Exporters
// fill it from a host document before they release the interpreter lock.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "hash/text_key_map.hpp"

namespace zarno {

// Extension key to value. Keys come from documents, so the map hashes under
// random keys; its order differs between runs, and whoever writes it out in a
// stable order sorts the keys first.
using ExtensionMap = hash::TextKeyMap<std::string, std::string>;

struct ReaderHeader {
    std::string version;
    // Normalised, distinct, in order of first appearance: each spelling of
    // a locale that names translations ("sr@latin" beside "sr-Latn") is
    // listed, so that every translation is named by a listed locale.
    std::vector<std::string> target_locales;
    std::vector<std::string> target_languages;  // the primary language of each, repeats kept
    std::string export_origin;     // "" means none
    std::string export_timestamp;  // "" means none
    std::optional<std::string> source_locale;    // normalised; present with source_language
    // Present while the target locales are all of one locale (its first
    // spelling); the locales are counted by the locale rule, spellings as one.
    std::optional<std::string> target_locale;
    std::optional<std::string> source_language;
    std::optional<std::string> target_language;
    ExtensionMap extensions;

    bool operator==(const ReaderHeader&) const = default;
};

// The only ways a reader puts locales into a header, so that the pairs of
// locale and language stay consistent.
//
// Ignored when empty, when exactly "*all*" (TMX's "any language"), or when a
// source locale is known already (the first one wins). Otherwise the source
// locale becomes the normalised tag and the source language its primary
// language.
void record_source_locale(ReaderHeader& header, std::string locale);
// Ignored when empty. Otherwise the normalised tag joins the target locales
// (and its primary language the target languages) unless it is there
// already as spelled; the single target locale and language are set while
// the target locales are spellings of one locale (locale_tags_equal:
// "sr@latin" is "sr-Latn"), and cleared once a second locale is known.
void record_target_locale(ReaderHeader& header, std::string locale);

// The target locales of one header by text, for a reader that may record
// many: the same rule without a scan of the list. Nothing else may change
// that header's target locales while the index follows it.
class TargetLocaleIndex {
public:
    void record(ReaderHeader& header, std::string locale);
    // Takes a recorded spelling (normalised) out again, with its language,
    // and sets the single target locale as `record` does. Nothing when it
    // is not there.
    void forget(ReaderHeader& header, const std::string& normalized);

private:
    void follow(const ReaderHeader& header);
    hash::TextKeySet<std::string> spellings_;  // the listed spellings
    hash::TextKeyMap<std::string, std::size_t> locales_;  // locale_key to the spellings listed of it
};

// Whether a header the recording operations keep names target locales of
// two or more locales: it has some, and no single one.
inline bool names_several_target_locales(const ReaderHeader& header) noexcept {
    return !header.target_locale && !header.target_locales.empty();
}

// How many locales the list names, spellings of one counting once
// (locale_key); the count stops at `limit`.
std::size_t count_locales(const std::vector<std::string>& locales, std::size_t limit);

}  // namespace zarno
