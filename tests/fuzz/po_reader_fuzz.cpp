// Arbitrary bytes as a PO file: opened and read to the end as units in
// batches whose sizes come from the input, in one of the three modes. The
// answer must not depend on how the bytes arrive (whole, or a few at a
// time), identifiers must be unique, and every text must be valid UTF-8.
// Read as entries, only shapes gettext accepts come out, blank lines only
// separate, and CR line ends (in a file without any LF) and CR LF ones read
// as LF ones.

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.hpp"
#include "po/po_input.hpp"
#include "po/po_line_reader.hpp"
#include "po/po_units.hpp"
#include "text/utf8_error.hpp"

namespace {

using namespace zarno;

class BytesSource final : public io::ByteSource {
public:
    BytesSource(std::string text, std::size_t chunk) : text_(std::move(text)), chunk_(chunk) {}
    io::Result<std::size_t> read_some(std::span<char> buffer) override {
        const std::size_t n = std::min({buffer.size(), chunk_, text_.size() - position_});
        std::memcpy(buffer.data(), text_.data() + position_, n);
        position_ += n;
        return n;
    }

private:
    std::string text_;
    std::size_t chunk_;
    std::size_t position_ = 0;
};

struct Outcome {
    std::vector<KeyedUnit> units;
    std::optional<std::string> error;
    std::optional<ReaderHeader> header;
    bool operator==(const Outcome&) const = default;
};

Outcome read_everything(const std::string& text, std::size_t chunk, po::PoMode mode, std::size_t batch) {
    Outcome outcome;
    auto opened = po::open_po_source("f.po", std::make_unique<BytesSource>(text, chunk), std::nullopt, "pt_BR", mode);
    if (!opened) {
        outcome.error = opened.error().display_text();
        return outcome;
    }
    outcome.header = (*opened)->reader_header;
    for (int rounds = 0;; ++rounds) {
        po::PoUnitBatch next = po::read_po_units(**opened, batch);
        FUZZ_CHECK(next.units.size() <= batch);
        for (KeyedUnit& unit : next.units) outcome.units.push_back(std::move(unit));
        if (next.error) {
            outcome.error = next.error->display_text();
            break;
        }
        if (next.exhausted) break;
        // A batch ends early only at the end, an error or its memory limit.
        FUZZ_CHECK(next.units.size() == batch || next.estimate >= kBatchMemoryLimit);
    }
    return outcome;
}

bool valid_utf8(const std::string& text) { return !text::find_utf8_fault(text); }

struct Entries {
    std::vector<po::PoEntry> entries;  // without their line numbers
    std::optional<std::string> error;
    bool operator==(const Entries&) const = default;
};

Entries read_entries(const std::string& text) {
    Entries read;
    po::PoInput input("f.po", std::make_unique<BytesSource>(text, 3), po::PoMode::Gettext);
    std::uint64_t last_line = 0;
    for (;;) {
        auto entry = po::read_po_entry(input);
        if (!entry) {
            read.error = entry.error().display_text();
            break;
        }
        if (!*entry) break;
        po::PoEntry& e = **entry;
        FUZZ_CHECK(e.first_line > last_line && e.first_line <= e.msgid_line && e.msgid_line <= input.line_number);
        // A line that ended the entry by beginning the next one is the next's.
        last_line = input.has_carried_line ? input.line_number - 1 : input.line_number;
        FUZZ_CHECK(e.msgstr.empty() || e.msgstr_forms.empty());
        FUZZ_CHECK(e.msgstr_forms.empty() || !e.msgid_plural.empty());
        e.msgid_line = 0;
        e.first_line = 0;
        read.entries.push_back(std::move(e));
    }
    FUZZ_CHECK(input.line_number <= text.size() + 1);
    return read;
}

// Another empty line after every line that ends in LF and holds nothing
// but ASCII spaces, tabs and CRs.
std::string with_blank_lines_doubled(const std::string& text) {
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) break;
        const std::string_view line(text.data() + start, end - start);
        out.append(line);
        out += '\n';
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) out += '\n';
        start = end + 1;
    }
    out.append(text, start);
    return out;
}

ZARNO_FUZZ_TARGET(po_reader) {
    if (bytes.empty()) return;
    const std::uint8_t control = bytes[0];
    const std::string text(reinterpret_cast<const char*>(bytes.data()) + 1, bytes.size() - 1);
    const po::PoMode mode = static_cast<po::PoMode>(1 + control % 3);
    const std::size_t batch = 1 + (control >> 2) % 5;

    const Outcome whole = read_everything(text, 65536, mode, batch);
    // Lines spanning refills, and another batch size, give the same answer.
    FUZZ_CHECK(read_everything(text, 1 + control % 7, mode, 256) == whole);

    std::set<std::string> ids;
    for (const KeyedUnit& unit : whole.units) {
        FUZZ_CHECK(ids.insert(unit.unit_id).second);
        FUZZ_CHECK(valid_utf8(unit.unit_id) && valid_utf8(unit.unit.source));
        FUZZ_CHECK(!unit.unit.target || (mode == po::PoMode::Gettext && valid_utf8(*unit.unit.target)));
        // An empty msgid is a message only beside a msgctxt; without one it is the header.
        FUZZ_CHECK(unit.unit.extensions.find("po_msgid") != nullptr);
        FUZZ_CHECK(!unit.unit.extensions.find("po_msgid")->empty() || unit.unit.extensions.find("po_msgctxt"));
        FUZZ_CHECK(unit.unit.extensions.find("po_entry_index") != nullptr);
    }

    // The entry reader alone: complete entries only, lines in order, and
    // only the shapes gettext accepts: never a msgstr beside msgstr[N]
    // forms, forms only under a non-empty msgid_plural.
    const Entries entries = read_entries(text);
    if (entries.error) FUZZ_CHECK(entries.error->starts_with("f.po:"));
    // Blank lines only separate entries: one more after each changes no
    // entry (but their lines) and no outcome.
    const Entries spaced = read_entries(with_blank_lines_doubled(text));
    FUZZ_CHECK(spaced.entries == entries.entries && spaced.error.has_value() == entries.error.has_value());
    // Old Mac line ends: every LF a CR, the same entries and messages; and
    // a CR before every LF.
    if (text.find('\r') == std::string::npos) {
        std::string mac = text;
        std::replace(mac.begin(), mac.end(), '\n', '\r');
        FUZZ_CHECK(read_entries(mac) == entries);
        std::string crlf;
        for (const char c : text) crlf += c == '\n' ? std::string_view("\r\n") : std::string_view(&c, 1);
        FUZZ_CHECK(read_entries(crlf) == entries);
    }
}

}  // namespace
