#pragma once
// Tells Office Open XML documents, presentations and workbooks and IDML
// packages apart without unpacking them, and refuses packages it will not
// classify (macro-enabled, too many members, too large a directory or
// content-types part). Two phases: a bounded walk of the central directory
// of our own, then, only when a [Content_Types].xml member exists, one
// bounded read of that member through the ZIP library.

#include <cstdint>
#include <string_view>

#include "detect/archive_file_reader.hpp"
#include "detect/format_label.hpp"

namespace zarno::detect {

inline constexpr std::string_view kZipEntryLimitMessage = "ZIP input exceeds the 100000-entry format-detection limit";
inline constexpr std::string_view kZipDirectoryLimitMessage =
    "ZIP central directory exceeds the 64 MiB format-detection limit";
inline constexpr std::string_view kMacroEnabledMessage = "Macro-enabled Office files are not supported";
inline constexpr std::string_view kDuplicateContentTypesMessage =
    "Office ZIP contains duplicate [Content_Types].xml entries";
inline constexpr std::string_view kContentTypesSizeMessage =
    "Could not detect input format: Office [Content_Types].xml exceeds the format-detection size limit";

inline constexpr std::uint64_t kMaxArchiveEntries = 100'000;
inline constexpr std::uint64_t kMaxCentralDirectoryBytes = 64ull << 20;
inline constexpr std::uint64_t kMaxContentTypesBytes = 2ull << 20;

enum class ArchiveProbeKind : std::uint8_t {
    Accepted,  // a well-formed package: classified, or nothing recognised
    Rejected,  // refused with a message, or not a package the probe can read
};

struct ArchiveProbeOutcome {
    ArchiveProbeKind kind = ArchiveProbeKind::Rejected;
    // A label when accepted, a refusal message when rejected; empty when
    // there is nothing to say. Always static text.
    std::string_view text;

    static ArchiveProbeOutcome labelled(FormatLabel label) noexcept {
        return {ArchiveProbeKind::Accepted, format_label_name(label)};
    }
    static ArchiveProbeOutcome unlabelled() noexcept { return {ArchiveProbeKind::Accepted, {}}; }
    static ArchiveProbeOutcome refused(std::string_view message) noexcept {
        return {ArchiveProbeKind::Rejected, message};
    }
    static ArchiveProbeOutcome unreadable() noexcept { return {ArchiveProbeKind::Rejected, {}}; }

    bool operator==(const ArchiveProbeOutcome&) const = default;
};

// Consumes the reader: its file is closed when this returns.
ArchiveProbeOutcome probe_archive_file(ArchiveFileReader reader);
// Reads the bytes in place; the caller keeps them alive and unchanged.
ArchiveProbeOutcome probe_archive_bytes(std::string_view data);
// Opens the path for reading without blocking (a FIFO answers at once) and
// probes it; any failure to open or read is an unreadable outcome.
ArchiveProbeOutcome probe_archive_path(std::string_view path);

bool contains_bytes(std::string_view text, std::string_view needle) noexcept;
bool contains_macroenabled(std::string_view text) noexcept;

}  // namespace zarno::detect
