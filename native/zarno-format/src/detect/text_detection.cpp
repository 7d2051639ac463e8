/*
 * Names the format of a byte string or file in stages, from a magic line through a sniff window to
 * a JSON probe or XML root sniff. The stages consume one shared source, so it is rewound before
 * the next one that reads. The path form opens the file and hands it to the file form, where the
 * JSON hint decides the answer for unreadable input.
 */
#include "detect/text_detection.hpp"

#include <utility>

#include "detect/json_probe.hpp"
#include "detect/magic_line.hpp"
#include "detect/sniff_window.hpp"
#include "detect/text_source.hpp"
#include "detect/xml_root_sniff.hpp"

namespace zarno::detect {
namespace {

FormatLabel probe_label(TextSource& source) {
    auto layout = probe_structural_json(source);
    // A probe that fails counts as a plain no, so broken JSON is still labelled JsonI18n.
    return layout && *layout ? FormatLabel::ZarnoJson : FormatLabel::JsonI18n;
}

std::optional<FormatLabel> unreadable(bool json_hint) {
    if (json_hint) return FormatLabel::JsonI18n;
    return std::nullopt;
}

}  // namespace

std::optional<FormatLabel> detect_text_bytes(std::span<const char> data) {
    SpanTextSource source(data);
    if (scan_magic_line(source)) return FormatLabel::Zarno;
    source.rewind();
    const SniffWindow window = read_sniff_window(source);
    if (window.size == 0) return std::nullopt;
    // The probe and the sniff read the whole input from just after the
    // byte-order mark, not the window.
    source.rewind();
    source.skip_byte_order_mark();
    const char first = window.bytes[0];
    if (first == '{') return probe_label(source);
    if (starts_with_zip_signature(window)) return FormatLabel::Zip;
    if (first == '<') {
        // An unrecognised root falls through: "<a,b" names no known root and holds no HTML marker,
        // so its comma makes it Csv.
        if (auto label = sniff_xml_root(source, RootNameTable::Extended)) return label;
        if (contains_html_marker(window)) return FormatLabel::Html;
    }
    return sniff_text_fallbacks(window);
}

std::optional<FormatLabel> detect_text_file(io::File file, bool json_hint) {
    FileTextSource source(std::move(file));
    if (scan_magic_line(source)) return FormatLabel::Zarno;
    // Also catches a read failure during the magic scan, which answers false for it: rewind
    // refuses once the source has failed.
    if (!source.rewind()) return unreadable(json_hint);
    const SniffWindow window = read_sniff_window(source);
    // A failure part way can leave a partly filled window, so this is asked before its bytes are
    // used.
    if (source.failed()) return unreadable(json_hint);
    const bool probe = json_hint || (window.size != 0 && window.bytes[0] == '{');
    if (!probe) {
        if (window.size == 0) return std::nullopt;
        if (starts_with_zip_signature(window)) return FormatLabel::Zip;
        if (window.bytes[0] != '<') return std::nullopt;
    }
    // Only the probe and the sniff read the file again, from just after the
    // byte-order mark; a window that settles the answer costs no more reads.
    if (!source.rewind()) return unreadable(json_hint);
    source.skip_byte_order_mark();
    if (source.failed()) return unreadable(json_hint);
    if (probe) return probe_label(source);
    return sniff_xml_root(source, RootNameTable::Basic);
}

std::optional<FormatLabel> detect_text_path(std::string_view path, bool json_hint) {
    auto file = io::open_for_reading_nonblocking(path);
    if (!file) return unreadable(json_hint);
    return detect_text_file(std::move(*file), json_hint);
}

}  // namespace zarno::detect
