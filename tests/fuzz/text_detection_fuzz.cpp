// Text detection over arbitrary bytes, as a byte string and as a file. Every
// answer is a text label or nothing; the file form answers as the bytes do
// or, where only the byte-string form has a fallback, nothing; and with the
// JSON hint the file form answers the magic line or the probe's verdict.

#include <optional>
#include <span>
#include <string_view>

#include "detect/format_label.hpp"
#include "detect/text_detection.hpp"
#include "fuzz/fuzz_target.hpp"
#include "io/file.hpp"

namespace {

using zarno::detect::FormatLabel;

// False when no temporary file can be made here.
bool detect_as_file(std::string_view data, bool json_hint, std::optional<FormatLabel>& answer) {
    auto file = zarno::io::create_temporary_file();
    if (!file || !file->write_all(data) || !file->seek_to(0)) return false;
    answer = zarno::detect::detect_text_file(std::move(*file), json_hint);
    return true;
}

bool only_from_bytes(std::optional<FormatLabel> label) {
    return !label || *label == FormatLabel::Html || *label == FormatLabel::Po || *label == FormatLabel::Csv;
}

}  // namespace

ZARNO_FUZZ_TARGET(text_detection) {
    const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::optional<FormatLabel> from_bytes = zarno::detect::detect_text_bytes(std::span<const char>(data));
    FUZZ_CHECK(!from_bytes || *from_bytes <= FormatLabel::Csv);

    std::optional<FormatLabel> from_file;
    if (!detect_as_file(data, false, from_file)) return;
    if (only_from_bytes(from_bytes))
        FUZZ_CHECK(from_file == from_bytes || !from_file);
    else
        FUZZ_CHECK(from_file == from_bytes);

    std::optional<FormatLabel> hinted;
    if (!detect_as_file(data, true, hinted)) return;
    if (from_file == FormatLabel::Zarno || from_file == FormatLabel::ZarnoJson)
        FUZZ_CHECK(hinted == from_file);
    else
        FUZZ_CHECK(hinted == FormatLabel::JsonI18n);
}
