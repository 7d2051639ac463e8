#include "detect/archive_probe.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "detect/content_types_member.hpp"

namespace zarno::detect {
namespace {

// The fixed part of the end record plus the longest archive comment.
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kWindowSize = kEndRecordSize + 65'535;
constexpr std::size_t kLocatorSize = 20;
constexpr std::size_t kZip64EndRecordSize = 56;
constexpr std::size_t kDirectoryRecordSize = 46;

constexpr std::uint32_t kEndRecordSignature = 0x06054B50;
constexpr std::uint32_t kLocatorSignature = 0x07064B50;
constexpr std::uint32_t kZip64EndRecordSignature = 0x06064B50;
constexpr std::uint32_t kDirectoryRecordSignature = 0x02014B50;

constexpr std::string_view kStoriesPrefix = "Stories/";
constexpr std::string_view kMacroMember = "vbaproject.bin";
constexpr std::string_view kMacroMemberSuffix = "/vbaproject.bin";
constexpr std::string_view kContentTypesName = "[content_types].xml";
constexpr std::string_view kMacroEnabled = "macroenabled";

struct LabelledText {
    std::string_view text;
    FormatLabel label;
};
// Whole lowercased names of the main parts, weakest first: a later one
// replaces an earlier label, never the other way round.
constexpr LabelledText kMainParts[] = {
    {"xl/workbook.xml", FormatLabel::Xlsx},
    {"ppt/presentation.xml", FormatLabel::Pptx},
    {"word/document.xml", FormatLabel::Docx},
};
// Content-type markers, tried in this order; the first present wins
// wherever it stands in the text.
constexpr LabelledText kContentTypeMarkers[] = {
    {"wordprocessingml.document.main+xml", FormatLabel::Docx},
    {"presentationml.presentation.main+xml", FormatLabel::Pptx},
    {"spreadsheetml.sheet.main+xml", FormatLabel::Xlsx},
};

std::uint16_t le16(const char* p) noexcept {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}
std::uint32_t le32(const char* p) noexcept {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
}
std::uint64_t le64(const char* p) noexcept { return le32(p) | std::uint64_t{le32(p + 4)} << 32; }

void lowercase_ascii(std::span<char> text) noexcept {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
}

int label_rank(std::optional<FormatLabel> label) noexcept {
    if (!label) return -1;
    for (int i = 0; i < static_cast<int>(std::size(kMainParts)); ++i)
        if (kMainParts[i].label == *label) return i;
    return -1;
}

// What the end records say of the central directory.
struct DirectoryBounds {
    std::uint64_t declared_count = 0;
    std::uint64_t size = 0;
    std::uint64_t end = 0;              // where the end record (or ZIP64 end record) begins
    std::uint64_t declared_offset = 0;  // the offset field of that record, checked before the library reads
};

// The result of one step: go on, or stop with this outcome.
template <class T>
using Step = std::expected<T, ArchiveProbeOutcome>;
std::unexpected<ArchiveProbeOutcome> stop_unreadable() {
    return std::unexpected(ArchiveProbeOutcome::unreadable());
}
std::unexpected<ArchiveProbeOutcome> stop_refused(std::string_view message) {
    return std::unexpected(ArchiveProbeOutcome::refused(message));
}

class ArchiveProbe {
public:
    explicit ArchiveProbe(ArchiveSource& source) : source_(source) {}

    ArchiveProbeOutcome run() {
        auto bounds = read_end_records();
        if (!bounds) return bounds.error();
        if (bounds->size > kMaxCentralDirectoryBytes) return ArchiveProbeOutcome::refused(kZipDirectoryLimitMessage);
        // The offset fields are never positions: the directory ends where its
        // end record begins, so bytes prepended to a package change nothing.
        if (bounds->size > bounds->end) return ArchiveProbeOutcome::unreadable();
        const std::uint64_t start = bounds->end - bounds->size;
        if (!source_.seek_from_start(start)) return ArchiveProbeOutcome::unreadable();
        if (bounds->size == 0)
            return bounds->declared_count == 0 ? ArchiveProbeOutcome::unlabelled() : ArchiveProbeOutcome::unreadable();
        if (auto walked = walk_directory(start, bounds->end); !walked) return walked.error();
        if (member_count_ != bounds->declared_count) return ArchiveProbeOutcome::unreadable();
        if (!content_types_) return label_from_names();
        // The records' offsets count from where the end record's offset field
        // says the directory starts; only when that is the directory walked
        // here do they mean what the walk assumed (a raw-concatenated stub
        // shifts them all).
        if (bounds->declared_offset != start) return ArchiveProbeOutcome::unreadable();
        return classify_content_types(start);
    }

private:
    Step<DirectoryBounds> read_end_records() {
        auto end = source_.seek_from_end(0);
        if (!end) return stop_unreadable();
        const std::uint64_t length = *end;
        const std::uint64_t window_start = length >= kWindowSize ? length - kWindowSize : 0;
        const auto n = static_cast<std::size_t>(length - window_start);
        if (n == 0) return stop_unreadable();
        if (!source_.seek_from_start(window_start)) return stop_unreadable();
        std::unique_ptr<char[]> window_buffer(new char[n]);
        char* const window = window_buffer.get();
        if (!source_.read_exact(std::span<char>(window, n))) return stop_unreadable();
        if (n < kEndRecordSize) return stop_unreadable();

        // Backwards; a candidate counts only when its comment ends exactly at
        // the end of the input, so appended bytes leave none.
        std::optional<std::size_t> found;
        for (std::size_t p = n - kEndRecordSize + 1; p-- > 0;) {
            const char* record = window + p;
            if (le32(record) == kEndRecordSignature && le16(record + 20) == n - (p + kEndRecordSize)) {
                found = p;
                break;
            }
        }
        if (!found) return stop_unreadable();
        const char* record = window + *found;
        if (le16(record + 4) != 0 || le16(record + 6) != 0) return stop_unreadable();

        DirectoryBounds bounds;
        const std::uint64_t end_record = window_start + *found;
        bounds.declared_count = le16(record + 10);
        bounds.size = le32(record + 12);
        bounds.end = end_record;
        bounds.declared_offset = le32(record + 16);
        const bool saturated = bounds.size == 0xFFFFFFFF || bounds.declared_offset == 0xFFFFFFFF;
        if (bounds.declared_count != 0xFFFF && !saturated) return bounds;

        if (end_record < kLocatorSize) return stop_unreadable();
        char locator[kLocatorSize];
        if (!source_.seek_from_start(end_record - kLocatorSize) || !source_.read_exact(locator))
            return stop_unreadable();
        if (le32(locator) != kLocatorSignature) {
            // Without ZIP64 records a count of 65,535 is taken as it stands.
            if (saturated) return stop_unreadable();
            return bounds;
        }
        const std::uint64_t z = le64(locator + 8);
        if (le32(locator + 4) != 0 || le32(locator + 16) != 1) return stop_unreadable();
        if (z > UINT64_MAX - kZip64EndRecordSize || z + kZip64EndRecordSize > end_record - kLocatorSize)
            return stop_unreadable();
        char zip64[kZip64EndRecordSize];
        if (!source_.seek_from_start(z) || !source_.read_exact(zip64)) return stop_unreadable();
        if (le32(zip64) != kZip64EndRecordSignature || le32(zip64 + 16) != 0 || le32(zip64 + 20) != 0)
            return stop_unreadable();
        bounds.declared_count = le64(zip64 + 32);
        if (bounds.declared_count > kMaxArchiveEntries) return stop_refused(kZipEntryLimitMessage);
        bounds.size = le64(zip64 + 40);
        bounds.end = z;
        bounds.declared_offset = le64(zip64 + 48);
        return bounds;
    }

    // One 46-byte read and one name read per record, into buffers reused for
    // every record; extra fields and comments are skipped by relative seeks.
    Step<void> walk_directory(std::uint64_t position, std::uint64_t end) {
        char record[kDirectoryRecordSize];
        do {
            if (member_count_ == kMaxArchiveEntries) return stop_refused(kZipEntryLimitMessage);
            if (end - position < kDirectoryRecordSize) return stop_unreadable();
            if (!source_.read_exact(record) || le32(record) != kDirectoryRecordSignature) return stop_unreadable();
            const std::uint16_t name_length = le16(record + 28);
            const std::uint32_t skipped = std::uint32_t{le16(record + 30)} + le16(record + 32);
            const std::uint64_t record_start = position;
            position += kDirectoryRecordSize + name_length + skipped;
            if (position > end) return stop_unreadable();
            name_.resize(name_length);
            if (!source_.read_exact(name_)) return stop_unreadable();
            if (name_length > 0) {
                if (auto checked = check_name(record, record_start, position - record_start); !checked) return checked;
            }
            if (skipped > 0 && !source_.seek_from_current(skipped)) return stop_unreadable();
            ++member_count_;
        } while (position < end);
        return {};
    }

    Step<void> check_name(const char* record, std::uint64_t record_start, std::uint64_t record_size) {
        if (std::string_view(name_).starts_with(kStoriesPrefix)) idml_ = true;
        lowercase_ascii(name_);
        const std::string_view name(name_);
        if (name == kMacroMember || name.ends_with(kMacroMemberSuffix)) return stop_refused(kMacroEnabledMessage);
        for (const LabelledText& part : kMainParts) {
            if (name == part.text) {
                if (label_rank(part_label_) < label_rank(part.label)) part_label_ = part.label;
                return {};
            }
        }
        if (name != kContentTypesName) return {};
        if (content_types_) return stop_refused(kDuplicateContentTypesMessage);
        // 0xFFFFFFFF defers the size to a ZIP64 extra field; the library's
        // size decides then.
        const std::uint32_t size = le32(record + 24);
        if (size > kMaxContentTypesBytes && size != 0xFFFFFFFF) return stop_refused(kContentTypesSizeMessage);
        // The name was lowercased in place: read it again as stored.
        ContentTypesRecord found;
        if (!source_.seek_from_current(-static_cast<std::int64_t>(found.name.size())) || !source_.read_exact(found.name))
            return stop_unreadable();
        found.position = record_start;
        found.size = record_size;
        found.flags = le16(record + 8);
        content_types_ = found;
        return {};
    }

    ArchiveProbeOutcome label_from_names() const {
        if (part_label_) return ArchiveProbeOutcome::labelled(*part_label_);
        if (idml_) return ArchiveProbeOutcome::labelled(FormatLabel::Idml);
        return ArchiveProbeOutcome::unlabelled();
    }

    ArchiveProbeOutcome classify_content_types(std::uint64_t directory_start) {
        std::string text;
        switch (read_content_types_member(source_, directory_start, *content_types_, text)) {
            case MemberRead::Unreadable:
                return ArchiveProbeOutcome::unreadable();
            case MemberRead::TooLarge:
                return ArchiveProbeOutcome::refused(kContentTypesSizeMessage);
            case MemberRead::Read:
                break;
        }
        lowercase_ascii(text);
        if (contains_macroenabled(text)) return ArchiveProbeOutcome::refused(kMacroEnabledMessage);
        if (part_label_) return ArchiveProbeOutcome::labelled(*part_label_);
        for (const LabelledText& marker : kContentTypeMarkers)
            if (contains_bytes(text, marker.text)) return ArchiveProbeOutcome::labelled(marker.label);
        if (idml_) return ArchiveProbeOutcome::labelled(FormatLabel::Idml);
        return ArchiveProbeOutcome::unlabelled();
    }

    ArchiveSource& source_;
    std::uint64_t member_count_ = 0;                   // directory records walked so far
    std::string name_;                                 // the current record's name, reused
    std::optional<FormatLabel> part_label_;            // from main-part names
    bool idml_ = false;                                // a name began with "Stories/"
    std::optional<ContentTypesRecord> content_types_;  // the [Content_Types].xml record
};

}  // namespace

bool contains_bytes(std::string_view text, std::string_view needle) noexcept {
    return text.find(needle) != std::string_view::npos;
}

bool contains_macroenabled(std::string_view text) noexcept { return contains_bytes(text, kMacroEnabled); }

ArchiveProbeOutcome probe_archive_file(ArchiveFileReader reader) { return ArchiveProbe(reader).run(); }

ArchiveProbeOutcome probe_archive_bytes(std::string_view data) {
    ArchiveByteCursor cursor(data);
    return ArchiveProbe(cursor).run();
}

ArchiveProbeOutcome probe_archive_path(std::string_view path) {
    auto file = io::open_for_reading_nonblocking(path);
    if (!file) return ArchiveProbeOutcome::unreadable();
    auto reader = ArchiveFileReader::make(std::move(*file));
    if (!reader) return ArchiveProbeOutcome::unreadable();
    return probe_archive_file(std::move(*reader));
}

}  // namespace zarno::detect
