#pragma once
// The header of an interchange document as its readers and writers hold it:
// the values the document states about itself, beside its units. Exporters
// fill it from a host document before they release the interpreter lock.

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
    std::vector<std::string> target_locales;
    std::vector<std::string> target_languages;
    std::string export_origin;     // "" means none
    std::string export_timestamp;  // "" means none
    std::optional<std::string> source_locale;
    std::optional<std::string> target_locale;
    std::optional<std::string> source_language;
    std::optional<std::string> target_language;
    ExtensionMap extensions;

    bool operator==(const ReaderHeader&) const = default;
};

}  // namespace zarno
