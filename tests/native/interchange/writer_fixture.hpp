#pragma once
// The interchange writers over memory: a sink that keeps every byte and
// counts closes (failing them when asked), headers and units built in one
// line each, and whole documents written in one call.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "interchange/interchange_writer.hpp"
#include "io/byte_output.hpp"
#include "io/file.hpp"

namespace zarno::interchange::testing {

// What a sink saw; lives in the test while the writer owns the sink.
struct SinkLog {
    std::string bytes;
    int closes = 0;
    std::optional<int> close_errno;  // close fails with it
};

class LogSink final : public io::ByteSink {
public:
    explicit LogSink(SinkLog& log) : log_(log) {}
    io::Result<void> write_all(std::span<const char> bytes) override {
        log_.bytes.append(bytes.data(), bytes.size());
        return {};
    }
    io::Result<void> close() override {
        ++log_.closes;
        if (log_.close_errno) return std::unexpected(io::IoError::from_errno(*log_.close_errno));
        return {};
    }

private:
    SinkLog& log_;
};

inline io::BufferedOutput output_to(SinkLog& log) {
    return io::BufferedOutput(std::make_unique<LogSink>(log));
}

inline ReaderHeader header_of(std::optional<std::string> source, std::optional<std::string> target,
                              std::vector<std::pair<std::string, std::string>> extensions = {}) {
    ReaderHeader header;
    header.source_locale = std::move(source);
    header.target_locale = std::move(target);
    for (auto& [key, value] : extensions) header.extensions.insert_or_assign(std::move(key), std::move(value));
    return header;
}

inline InterchangeUnit unit_of(std::string id, std::string source, std::optional<std::string> target,
                               std::string status = "unknown",
                               std::vector<std::pair<std::string, std::string>> metadata = {}) {
    InterchangeUnit unit;
    unit.unit_id = std::move(id);
    unit.source = std::move(source);
    unit.target = std::move(target);
    unit.status = std::move(status);
    for (auto& [key, value] : metadata) unit.metadata.insert_or_assign(std::move(key), std::move(value));
    return unit;
}

// A copy of the plain fields (units hold their assembled data uniquely).
inline InterchangeUnit copy_of(const InterchangeUnit& unit) {
    InterchangeUnit copy;
    copy.unit_id = unit.unit_id;
    copy.source = unit.source;
    copy.targets = unit.targets;
    copy.status = unit.status;
    copy.target = unit.target;
    copy.target_locale = unit.target_locale;
    copy.metadata = unit.metadata;
    return copy;
}

// Units moved into a list (an initializer list would copy them).
template <class... Units>
std::vector<InterchangeUnit> units_of(Units... units) {
    std::vector<InterchangeUnit> list;
    (list.push_back(std::move(units)), ...);
    return list;
}

// The whole file of a header and units, or the display text of the first
// error followed by " @ " and the bytes that reached the sink.
inline std::string write_document(InterchangeFormat format, const ReaderHeader& header,
                                  const std::vector<InterchangeUnit>& units, std::string_view datatype = "plaintext",
                                  bool include_empty_targets = true) {
    SinkLog log;
    std::string error;
    {
        auto writer = write_interchange_header(output_to(log), format, header, datatype);
        if (!writer) {
            error = writer.error().display_text();
        } else {
            for (const InterchangeUnit& unit : units) {
                if (auto written = write_interchange_unit(*writer, unit, include_empty_targets, header); !written) {
                    error = written.error().display_text();
                    break;
                }
            }
            if (error.empty()) {
                if (auto finished = write_interchange_footer(std::move(*writer)); !finished) {
                    error = finished.error().display_text();
                }
            }
        }
    }
    return error.empty() ? log.bytes : error + " @ " + log.bytes;
}

inline constexpr std::string_view kXliffOpen =
    R"(<?xml version="1.0" encoding="UTF-8"?><xliff xmlns="urn:oasis:names:tc:xliff:document:1.2" version="1.2">)"
    R"(<file original="zarno" datatype="plaintext" source-language="en" target-language="de"><header/><body>)";
inline constexpr std::string_view kXliffClose = "</body></file></xliff>\n";
inline constexpr std::string_view kTmxOpen =
    R"(<?xml version="1.0" encoding="UTF-8"?><tmx version="1.4"><header creationtool="zarno" )"
    R"(creationtoolversion="0.1" segtype="sentence" o-tmf="zarno" adminlang="en" srclang="en" )"
    R"(datatype="text"></header><body>)";
inline constexpr std::string_view kTmxClose = "</body></tmx>\n";

// The markup of the units alone, between the standard open and close parts.
inline std::string units_markup(InterchangeFormat format, const ReaderHeader& header,
                                const std::vector<InterchangeUnit>& units, bool include_empty_targets = true) {
    std::string whole = write_document(format, header, units, "plaintext", include_empty_targets);
    const std::string_view open = format == InterchangeFormat::Tmx ? kTmxOpen : kXliffOpen;
    const std::string_view close = format == InterchangeFormat::Tmx ? kTmxClose : kXliffClose;
    if (!whole.starts_with(open) || !whole.ends_with(close)) return "unexpected document: " + whole;
    return whole.substr(open.size(), whole.size() - open.size() - close.size());
}

}  // namespace zarno::interchange::testing
