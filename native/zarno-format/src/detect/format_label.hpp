#pragma once
// The closed vocabulary of format names that detection answers with. The
// same words are stored as the `input_format` document extension, so they
// never change once written.

#include <array>
#include <cstdint>
#include <string_view>

namespace zarno::detect {

enum class FormatLabel : std::uint8_t {
    Zarno,      // the native line-oriented text document ("@zarno 1")
    ZarnoJson,  // JSON in the toolkit's document layout
    JsonI18n,   // any other JSON text (resource files)
    Xliff,      // XML whose root element is xliff
    Tmx,        // XML whose root element is tmx
    Html,       // HTML
    Zip,        // a ZIP archive, not classified further
    Po,         // gettext PO or POT text
    Csv,        // delimited text
    Docx,       // Office Open XML word-processing document
    Pptx,       // Office Open XML presentation
    Xlsx,       // Office Open XML workbook
    Idml,       // IDML package
};

inline constexpr std::array<std::string_view, 13> kFormatLabelNames = {
    "zarno", "zarno_json", "json_i18n", "xliff", "tmx",  "html", "zip",
    "po",    "csv",        "docx",      "pptx",  "xlsx", "idml",
};

constexpr std::string_view format_label_name(FormatLabel label) noexcept {
    return kFormatLabelNames[static_cast<std::size_t>(label)];
}

}  // namespace zarno::detect
