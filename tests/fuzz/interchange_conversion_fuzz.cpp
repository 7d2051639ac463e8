// Arbitrary bytes as an XLIFF, a TMX and a PO file, converted into every
// XLIFF and TMX output convert_interchange offers. Whenever a conversion
// reports a count, its output must read again without error and hold that
// many units; a rewrite must carry the identifiers, sources and targets
// the reader gives for the input, and no source it did not read; a copy
// must be the input byte for byte.
// The same inputs converted to PO give entries that all read again, no two
// alike to gettext. A declined rewrite or an error is a fine answer, a
// crash or a wrong count is not. A carrier of a PO file converts back to
// PO. Every language a written file states is a BCP 47 tag, a copy's too.

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/interchange_conversion.hpp"
#include "convert/po_from_interchange.hpp"
#include "fuzz/fuzz_target.hpp"
#include "interchange/interchange_reader.hpp"
#include "io/file.hpp"
#include "model/locale_tag.hpp"
#include "parser/document_fixture.hpp"
#include "po/po_input.hpp"
#include "po/po_line_reader.hpp"

namespace {

using namespace zarno;
using namespace zarno::convert;
using namespace zarno::interchange;

struct ReadBack {
    std::vector<InterchangeUnit> units;
    ReaderHeader header;
    bool failed = false;
};

ReadBack read_all(const std::string& path, InterchangeFormat format, std::optional<std::string> target) {
    ReadBack back;
    auto reader = open_interchange_path(path, format, std::nullopt, std::move(target), InterchangeMode::Full, false);
    if (!reader) {
        back.failed = true;
        return back;
    }
    for (;;) {
        UnitBatch batch = read_unit_batch(**reader, 256);
        for (InterchangeUnit& unit : batch.units) back.units.push_back(std::move(unit));
        if (batch.error) {
            back.failed = true;
            return back;
        }
        if (batch.exhausted || batch.units.empty()) {
            back.header = (*reader)->header;
            return back;
        }
    }
}

// Every language a written file states, read back: a BCP 47 tag.
void check_language_tags(const ReadBack& back) {
    if (back.header.source_locale) FUZZ_CHECK(is_language_tag(*back.header.source_locale));
    for (const std::string& locale : back.header.target_locales) FUZZ_CHECK(is_language_tag(locale));
    for (const InterchangeUnit& unit : back.units) {
        if (unit.target_locale) FUZZ_CHECK(is_language_tag(*unit.target_locale));
        for (const InterchangeTarget& pair : unit.targets) FUZZ_CHECK(is_language_tag(pair.locale));
    }
}

std::string file_bytes(const std::string& path) {
    std::string bytes;
    auto file = io::open_for_reading(path);
    if (!file) return bytes;
    char buffer[65536];
    while (auto n = file->read_some(buffer)) {
        if (*n == 0) break;
        bytes.append(buffer, *n);
    }
    return bytes;
}

// The text a unit carries for the one target locale, wherever the reader put it.
std::optional<std::string> target_text(const InterchangeUnit& unit) {
    if (unit.target) return unit.target;
    if (unit.targets.size() == 1) return unit.targets.front().text;
    return std::nullopt;
}

const std::string& scratch_dir() {
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zarno-fuzz-XXXXXX";
        const char* made = ::mkdtemp(pattern.data());
        return std::string(made != nullptr ? made : "/tmp");
    }();
    return dir;
}

void check_rewrite(const std::string& source, InterchangeFormat from, InterchangeFormat to, bool copy) {
    const std::string target = scratch_dir() + "/out";
    (void)io::remove_file(target);
    ConversionPlan plan;
    plan.leg = ConversionLeg::Interchange;
    plan.input_format = from;
    plan.output_format = to;
    const std::optional<std::string> language =
        from == InterchangeFormat::Tmx ? std::optional<std::string>("de") : std::nullopt;
    auto result = convert_interchange_file(plan, ConversionRequest{source, target, std::nullopt, language, copy});
    if (!result || !*result) return;
    const std::uint64_t count = **result;
    ReadBack back = read_all(target, to, std::nullopt);
    FUZZ_CHECK(!back.failed);
    FUZZ_CHECK(back.units.size() == count);
    // A copy too: it is made only of a file whose languages are all tags.
    check_language_tags(back);
    if (copy && file_bytes(target) == file_bytes(source)) return;
    ReadBack input = read_all(source, from, language);
    FUZZ_CHECK(!input.failed);
    FUZZ_CHECK(input.units.size() == count);
    for (std::size_t i = 0; i < count; ++i) {
        // A source is written only where one was read.
        FUZZ_CHECK(!input.units[i].source_unread);
        FUZZ_CHECK(back.units[i].source == input.units[i].source);
        if (to == from) FUZZ_CHECK(back.units[i].unit_id == input.units[i].unit_id);
        const auto written = target_text(back.units[i]);
        const auto read = target_text(input.units[i]);
        // Writers leave an empty TMX target out.
        FUZZ_CHECK(written.value_or("") == read.value_or(""));
    }
}

void check_po_leg(const std::string& source, InterchangeFormat to) {
    const std::string target = scratch_dir() + "/carrier";
    (void)io::remove_file(target);
    ConversionPlan plan;
    plan.leg = ConversionLeg::PoToInterchange;
    plan.output_format = to;
    plan.po_mode = po::PoMode::Gettext;
    auto result = convert_interchange_file(plan, ConversionRequest{source, target, std::nullopt, "de", false});
    if (!result) return;
    FUZZ_CHECK(*result);
    ReadBack back = read_all(target, to, std::nullopt);
    FUZZ_CHECK(!back.failed);
    FUZZ_CHECK(back.units.size() == **result);
    check_language_tags(back);
    // The carrier holds only what its way back can write.
    const std::string po_target = scratch_dir() + "/carrier.po";
    (void)io::remove_file(po_target);
    FUZZ_CHECK(convert_interchange_to_po(target, po_target, to, std::nullopt, std::nullopt, InterchangeMode::Full));
}

// The way to PO: an output it reports holds that many entries after its
// header, which all read again, no two with one (msgctxt, msgid).
void check_to_po(const std::string& source, InterchangeFormat from, std::optional<std::string> language) {
    const std::string target = scratch_dir() + "/out.po";
    (void)io::remove_file(target);
    auto count = convert_interchange_to_po(source, target, from, std::nullopt, std::move(language), InterchangeMode::Full);
    if (!count) return;
    po::PoInput input("out.po", std::make_unique<zarno::testing::StringSource>(file_bytes(target)), po::PoMode::Gettext);
    std::set<std::pair<std::optional<std::string>, std::string>> pairs;
    std::uint64_t entries = 0;
    for (;;) {
        auto entry = po::read_po_entry(input);
        FUZZ_CHECK(entry.has_value());
        if (!*entry) break;
        FUZZ_CHECK(pairs.emplace((*entry)->msgctxt, (*entry)->msgid).second);
        ++entries;
    }
    FUZZ_CHECK(entries == *count + 1);  // and the header entry
}

}  // namespace

ZARNO_FUZZ_TARGET(interchange_conversion) {
    const std::string source = scratch_dir() + "/in";
    {
        auto file = io::open_for_writing(source);
        FUZZ_CHECK(file.has_value());
        FUZZ_CHECK(file->write_all(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    }
    for (InterchangeFormat from : {InterchangeFormat::Xliff, InterchangeFormat::Tmx}) {
        for (InterchangeFormat to : {InterchangeFormat::Xliff, InterchangeFormat::Tmx}) {
            check_rewrite(source, from, to, false);
        }
        check_rewrite(source, from, from, true);
    }
    check_po_leg(source, InterchangeFormat::Xliff);
    check_po_leg(source, InterchangeFormat::Tmx);
    for (InterchangeFormat from : {InterchangeFormat::Xliff, InterchangeFormat::Tmx}) {
        check_to_po(source, from, std::nullopt);
        check_to_po(source, from, "de");
    }
}
