/*
 * Opens a PO file or byte source, takes the header from its first live entry and hands out the
 * other entries one at a time. Opening reads that entry before anything else, because the choice
 * of locales and the document header draw on its fields; then the mode is resolved and the rest
 * filled in. An ordinary first entry waits in `held_entry`, which read_po_message empties before
 * it reads on. The steps share one PoInput, and a failure while opening destroys it together with
 * its source. Closing saves the document header and releases the input.
 */
#include "po/po_input.hpp"

#include <utility>

#include "io/file.hpp"
#include "model/locale_tag.hpp"
#include "po/po_line_reader.hpp"
#include "po/po_string.hpp"
#include "po/po_units.hpp"

namespace zarno::po {
namespace {

using io::InterchangeResult;

// The msgctxt is tested for presence, not content, so an entry with an empty msgctxt is still an
// ordinary message.
bool is_header_entry(const PoEntry& entry) noexcept { return entry.msgid.empty() && !entry.msgctxt; }

// The header is the first live entry when its msgid is empty and it has no
// msgctxt (gettext's header message); obsolete entries before it are read
// past, since they give no unit. Any other first live entry is kept to be
// delivered first; a file without live entries holds neither.
InterchangeResult<void> take_first_entry(PoInput& input) {
    PoEntry first;
    for (;;) {
        auto read = read_po_entry_into(input, first);
        if (!read) return std::unexpected(std::move(read.error()));
        // The input ended without a live entry. This is a success: the PoHeader stays empty, and
        // later steps find no header fields.
        if (!*read) return {};
        if (!first.is_obsolete) break;
    }
    if (!is_header_entry(first)) {
        input.held_entry = std::move(first);
        return {};
    }
    PoHeader& header = input.po_header;
    // The fields are parsed out of the msgstr; the comment, flag and previous lists can be moved
    // because `first` is not used again.
    header.header_fields = collect_header_fields(first.msgstr);
    header.translator_comments = std::move(first.translator_comments);
    header.extracted_comments = std::move(first.extracted_comments);
    header.flag_list = std::move(first.flag_list);
    header.previous_lines = std::move(first.previous_lines);
    return {};
}

struct Locales {
    std::optional<std::string> source;
    std::optional<std::string> target;
};

// The locales by mode, as given or from the "Language" field, never
// normalised. A given locale counts even when empty.
Locales choose_locales(PoMode mode, std::optional<std::string> source, std::optional<std::string> target,
                       const std::string* language) {
    // An empty "Language" value counts as absent, so it cannot set an empty locale.
    const bool has_language = language != nullptr && !language->empty();
    Locales chosen;
    chosen.source = std::move(source);
    // With "Language" set to "de" and no locale given, Gettext yields target "de" and no source,
    // TargetAsSource yields source "de" and no target, and Source yields neither. Outside Gettext
    // a given target is dropped, which leaves the document header without target fields.
    switch (mode) {
        case PoMode::Gettext:
            chosen.target = std::move(target);
            if (!chosen.target && has_language) chosen.target = *language;
            break;
        case PoMode::TargetAsSource:
            if (!chosen.source && has_language) chosen.source = *language;
            break;
        case PoMode::Source:
        case PoMode::Auto: break;
    }
    return chosen;
}

InterchangeResult<void> fill_reader_header(PoInput& input, Locales locales) {
    ReaderHeader& header = input.reader_header;
    const PoHeader& po = input.po_header;
    header.version = "0.1";
    // An empty source locale is left out of the header, while a target that is present but empty
    // is recorded as it is. In both branches the copies and the primary language are taken before
    // the move empties the string.
    if (locales.source && !locales.source->empty()) {
        header.source_language = primary_language(*locales.source);
        header.source_locale = std::move(locales.source);
    }
    if (locales.target) {
        std::string language = primary_language(*locales.target);
        header.target_locales = {*locales.target};
        header.target_languages = {language};
        header.target_locale = std::move(locales.target);
        header.target_language = std::move(language);
    }
    if (const std::string* generator = find_header_field(po.header_fields, "X-Generator")) {
        header.export_origin = *generator;
    }
    ExtensionMap& extensions = header.extensions;
    // These extensions carry the PO header with the document. The metadata, comment, flag and
    // previous keys below are among those read_po_xliff_header keeps when it meets them as props
    // of an XLIFF header.
    extensions.insert_or_assign("input_format", "po");
    extensions.insert_or_assign("po_import_mode", std::string(po_mode_name(input.po_mode)));
    if (!po.header_fields.empty()) {
        auto json = encode_po_metadata_json(po.header_fields);
        if (!json) return std::unexpected(std::move(json.error()));
        extensions.insert_or_assign("po_metadata_json", std::move(*json));
    }
    insert_joined_comments(extensions, "po_header_translator_comments", po.translator_comments);
    insert_joined_comments(extensions, "po_header_extracted_comments", po.extracted_comments);
    insert_joined_comments(extensions, "po_header_flags", po.flag_list);
    insert_joined_comments(extensions, "po_header_previous", po.previous_lines);
    return {};
}

}  // namespace

PoInput::PoInput(std::string path, std::unique_ptr<io::ByteSource> source, PoMode mode)
    : po_path(std::move(path)),
      po_file(std::move(source)),
      buffer(std::make_unique_for_overwrite<char[]>(kPoBufferSize)),
      po_mode(mode) {
    // The member initialisers have run by now, so this reserves min(1,048,576, 256) = 256 bytes;
    // longer lines make the string grow. The read buffer above is left uninitialised, so its bytes
    // mean something only up to `filled`.
    line_buffer.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(line_limit, 256)));
}

InterchangeResult<std::unique_ptr<PoInput>> open_po_source(std::string_view path,
                                                          std::unique_ptr<io::ByteSource> source,
                                                          std::optional<std::string> source_locale,
                                                          std::optional<std::string> target_locale, PoMode mode) {
    auto input = std::make_unique<PoInput>(std::string(path), std::move(source), mode);
    if (auto first = take_first_entry(*input); !first) return std::unexpected(std::move(first.error()));
    // Must precede choose_locales, which switches on the resolved mode and would ignore the
    // "Language" field for Auto.
    input->po_mode = resolve_po_mode(mode, path);

    // Null or a pointer into the PoHeader, so the header fields must stay unchanged until
    // choose_locales has copied the value.
    const std::string* language = find_header_field(input->po_header.header_fields, "Language");
    Locales locales = choose_locales(input->po_mode, std::move(source_locale), std::move(target_locale), language);
    auto filled = fill_reader_header(*input, std::move(locales));
    if (!filled) return std::unexpected(std::move(filled.error()));
    input->plural_rule = plural_category_rule(*input);
    return input;
}

InterchangeResult<std::unique_ptr<PoInput>> open_po_input(std::string_view path,
                                                         std::optional<std::string> source_locale,
                                                         std::optional<std::string> target_locale, PoMode mode) {
    auto file = io::open_for_reading(path);
    if (!file) return io::fail_io(std::move(file.error()));
    return open_po_source(path, std::make_unique<io::FileSource>(std::move(*file)), std::move(source_locale),
                          std::move(target_locale), mode);
}

InterchangeResult<bool> read_po_message(PoInput& input, PoEntry& entry) {
    for (;;) {
        if (input.held_entry) {
            entry = std::move(*input.held_entry);
            // A moved-from optional is still engaged. Without the reset the next call would
            // deliver an emptied entry again, and exhausted() would not become true.
            input.held_entry.reset();
        } else {
            auto read = read_po_entry_into(input, entry);
            if (!read || !*read) return read;
        }
        if (entry.is_obsolete) continue;
        // A header in first place was already consumed by take_first_entry, so a match here stands
        // later in the file. An empty msgid with a msgctxt passes as an ordinary message.
        if (is_header_entry(entry)) {
            return io::fail_message(po_place(input.po_path, entry.msgid_line) + "PO header entry must be the first entry");
        }
        return true;
    }
}

void close_po_input(ReaderHeader& snapshot, std::unique_ptr<PoInput>& input) {
    if (!input) return;
    // The move has to come first, since reset destroys the document header along with the input.
    snapshot = std::move(input->reader_header);
    input.reset();
}

}  // namespace zarno::po
