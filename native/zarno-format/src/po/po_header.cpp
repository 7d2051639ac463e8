#include "po/po_header.hpp"

#include <exception>
#include <map>
#include <string_view>

#include <nlohmann/json.hpp>

#include "interchange/keyed_unit.hpp"
#include "text/white_space.hpp"

namespace zarno::po {
namespace {

using Json = nlohmann::json;

// Takes the events of the JSON parser and keeps the string members of a
// root object, stopping the parse at the first event of anything else.
class MetadataObjectEvents {
public:
    bool null() { return refuse("null"); }
    bool boolean(bool) { return refuse("a boolean"); }
    bool number_integer(Json::number_integer_t) { return refuse("a number"); }
    bool number_unsigned(Json::number_unsigned_t) { return refuse("a number"); }
    bool number_float(Json::number_float_t, const Json::string_t&) { return refuse("a number"); }
    bool binary(Json::binary_t&) { return refuse("binary data"); }
    bool string(Json::string_t& value) {
        if (depth_ != 1) return refuse("a string");
        // A key given again keeps its last value.
        fields_.insert_or_assign(std::move(key_), std::move(value));
        return true;
    }
    bool start_object(std::size_t) {
        if (depth_ != 0) return refuse("an object");
        depth_ = 1;
        return true;
    }
    bool key(Json::string_t& key) {
        key_ = std::move(key);
        return true;
    }
    bool end_object() {
        depth_ = 0;
        return true;
    }
    bool start_array(std::size_t) { return refuse("an array"); }
    bool end_array() { return false; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        fault_ = error.what();
        return false;
    }

    std::string& fault() { return fault_; }
    // The members, keys in byte order (the map's order: std::string compares
    // bytes as unsigned).
    std::vector<HeaderField> take_fields() {
        std::vector<HeaderField> fields;
        fields.reserve(fields_.size());
        for (auto& field : fields_) fields.emplace_back(field.first, std::move(field.second));
        return fields;
    }

private:
    bool refuse(std::string_view found) {
        fault_ = depth_ == 0 ? "expected an object, found " : "expected a string value, found ";
        fault_ += found;
        return false;
    }

    int depth_ = 0;                                 // 1 inside the root object
    std::string key_;                               // the key of the member being read
    std::map<std::string, std::string> fields_;     // members so far
    std::string fault_;                             // why the parse stopped
};

}  // namespace

std::optional<HeaderFieldPieces::value_type> HeaderFieldPieces::next() {
    while (auto line = lines.next()) {
        const std::size_t colon = line->find(':');
        if (colon == std::string_view::npos) continue;
        return value_type{text::trim_white_space(line->substr(0, colon)), text::trim_white_space(line->substr(colon + 1))};
    }
    return std::nullopt;
}

std::vector<HeaderField> collect_header_fields(std::string_view text) {
    std::vector<HeaderField> fields;
    for (const auto& [key, value] : split_header_fields(text)) fields.emplace_back(key, value);
    return fields;
}

const std::string* find_header_field(const std::vector<HeaderField>& fields, std::string_view key) noexcept {
    for (const auto& field : fields) {
        if (field.first == key) return &field.second;
    }
    return nullptr;
}

std::optional<std::uint32_t> parse_nplurals(const std::vector<HeaderField>& fields) noexcept {
    const std::string* value = find_header_field(fields, "Plural-Forms");
    if (value == nullptr) return std::nullopt;
    std::string_view rest = *value;
    for (;;) {
        const std::size_t semicolon = rest.find(';');
        std::string_view piece = text::trim_white_space(rest.substr(0, semicolon));
        constexpr std::string_view kWord = "nplurals";
        if (piece.starts_with(kWord)) {
            piece = text::trim_white_space_start(piece.substr(kWord.size()));
            if (piece.starts_with('=')) {
                if (auto count = parse_po_u32(text::trim_white_space(piece.substr(1)))) return count;
            }
        }
        if (semicolon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(semicolon + 1);
    }
}

io::InterchangeResult<std::string> encode_po_metadata_json(const std::vector<HeaderField>& fields) {
    // The object's own map keeps its keys in byte order. A field given
    // twice keeps its first value, the one gettext reads (its plural rule,
    // its charset), so that a catalogue written back means what it meant.
    try {
        nlohmann::json object = nlohmann::json::object();
        for (const auto& [key, value] : fields) object.emplace(key, value);
        return object.dump();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        return io::fail_message(std::string("cannot encode PO metadata: ") + error.what());
    }
}

io::InterchangeResult<std::vector<HeaderField>> decode_po_metadata_json(std::string_view text) {
    return decode_po_metadata_json(text, "invalid PO metadata JSON: ");
}

io::InterchangeResult<std::vector<HeaderField>> decode_po_metadata_json(std::string_view text,
                                                                        std::string_view message_start) {
    MetadataObjectEvents events;
    const bool complete = Json::sax_parse(text.begin(), text.end(), &events, Json::input_format_t::json,
                                          /*strict=*/true, /*ignore_comments=*/false);
    if (!complete) return io::fail_message(std::string(message_start) + events.fault());
    return events.take_fields();
}

void insert_joined_comments(ExtensionMap& extensions, std::string_view key, const PoTextList& items) {
    if (items.empty()) return;
    extensions.insert_or_assign(std::string(key), join_po_lines(items));
}

DocumentHeader po_document_header(const ReaderHeader& header) {
    return interchange::interchange_document_header(header);
}

}  // namespace zarno::po
