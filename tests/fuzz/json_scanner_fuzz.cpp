// The resource scanner over arbitrary bytes. Whatever it accepts must be
// JSON that the JSON library reads too, with exactly the string members of
// a depth-first walk of that document (numbers too large for a double
// aside, which the library refuses and the scanner only validates); every
// refusal carries its byte position within the input. Each entry's count of
// names kept from the entry before is the objects the two paths share, and
// the digest of its path made level by level from that count is the digest
// of its whole key text.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_target.hpp"
#include "io/file.hpp"
#include "json/json_scanner.hpp"
#include "json/structural_digest.hpp"
#include "json/structural_key.hpp"
#include "text/utf8_prefix.hpp"

namespace {

using Document = nlohmann::ordered_json;
using Entry = std::pair<std::vector<std::string>, std::string>;

struct Outcome {
    std::vector<Entry> entries;
    std::vector<std::string> roots;
    std::optional<zarno::json::JsonError> error;
};

Outcome scan(std::string_view bytes) {
    Outcome outcome;
    auto file = zarno::io::create_temporary_file();
    FUZZ_CHECK(file.has_value());
    FUZZ_CHECK(file->write_all({bytes.data(), bytes.size()}).has_value());
    FUZZ_CHECK(file->seek_to(0).has_value());
    auto scanner = zarno::json::open_json_scanner_file(std::move(*file));
    if (!scanner) {
        outcome.error = std::move(scanner.error());
        return outcome;
    }
    (*scanner)->discover_roots = true;
    zarno::json::JsonEntry entry;
    const zarno::json::StructuralDigester digester;
    zarno::json::StructuralPathDigests digests(digester);
    for (;;) {
        auto next = zarno::json::next_json_entry(**scanner, entry);
        if (!next) {
            outcome.error = std::move(next.error());
            break;
        }
        if (!*next) break;
        std::size_t shared = 0;
        if (!outcome.entries.empty()) {
            const std::vector<std::string>& before = outcome.entries.back().first;
            const std::size_t objects = std::min(before.size(), entry.path.size()) - 1;
            while (shared < objects && before[shared] == entry.path[shared]) ++shared;
        }
        FUZZ_CHECK(entry.kept_names == shared);
        const std::string key = zarno::json::structural_key(entry.path);
        const zarno::json::DigestedKey digested = digests.digest(entry.path, entry.kept_names);
        FUZZ_CHECK(digested.digest == digester.digest(key) && digested.length == key.size());
        outcome.entries.emplace_back(std::vector<std::string>(entry.path.begin(), entry.path.end()), entry.value);
    }
    outcome.roots = (*scanner)->roots;
    return outcome;
}

bool is_utf8(std::string_view text) { return zarno::text::valid_utf8_prefix(text).bytes == text.size(); }

void walk(const Document& object, std::vector<std::string>& path, std::vector<Entry>& out) {
    for (const auto& [name, value] : object.items()) {
        path.push_back(name);
        if (value.is_string()) out.emplace_back(path, value.get<std::string>());
        if (value.is_object()) walk(value, path, out);
        path.pop_back();
    }
}

}  // namespace

ZARNO_FUZZ_TARGET(json_scanner) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    Outcome outcome = scan(text);
    for (const Entry& entry : outcome.entries) {
        FUZZ_CHECK(!entry.first.empty());
        for (const std::string& name : entry.first) FUZZ_CHECK(is_utf8(name));
        FUZZ_CHECK(is_utf8(entry.second));
    }
    if (outcome.error) {
        const zarno::json::JsonError& error = *outcome.error;
        FUZZ_CHECK(error.error_class != zarno::json::JsonErrorClass::Io);
        FUZZ_CHECK(is_utf8(error.message));
        if (error.error_class == zarno::json::JsonErrorClass::Type) {
            FUZZ_CHECK(error.message == "Expected JSON object at translation root");
            FUZZ_CHECK(outcome.entries.empty());
            return;
        }
        const std::size_t at = error.message.rfind(" at JSON byte ");
        FUZZ_CHECK(at != std::string::npos);
        const std::string position = error.message.substr(at + 14);
        FUZZ_CHECK(!position.empty() && position.find_first_not_of("0123456789") == std::string::npos);
        FUZZ_CHECK(std::stoull(position) <= bytes.size());
        return;
    }
    Document document = Document::parse(text.begin(), text.end(), nullptr, false);
    if (document.is_discarded()) return;  // a number beyond a double
    FUZZ_CHECK(document.is_object());
    std::vector<Entry> expected;
    std::vector<std::string> path;
    walk(document, path, expected);
    FUZZ_CHECK(outcome.entries == expected);
    std::vector<std::string> roots;
    for (const auto& [name, value] : document.items()) {
        if (value.is_object() && name.size() <= 32) roots.push_back(name);
    }
    FUZZ_CHECK(outcome.roots == roots);
}
