#pragma once
// A small ZIP writer for package-probe tests: stored members with true
// CRC-32s, and every field the probe reads open to a lie. Also runs the
// probe over the same bytes in memory and from a file, which must agree.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "detect/archive_probe.hpp"
#include "io/file.hpp"

namespace zarno::detect::testing {

inline void put16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8 & 0xFF));
}
inline void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
inline void put64(std::string& out, std::uint64_t v) {
    put32(out, static_cast<std::uint32_t>(v));
    put32(out, static_cast<std::uint32_t>(v >> 32));
}

inline std::uint32_t crc_of(std::string_view data) {
    return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

struct Member {
    std::string name;
    std::string data;
    std::optional<std::uint32_t> crc;            // the true CRC-32 when absent
    std::optional<std::uint32_t> declared_size;  // uncompressed size field of the directory record
    std::string extra;                           // directory record only
    std::string comment;
};

struct EndRecord {
    std::optional<std::uint16_t> count;   // total records; the true count when absent
    std::optional<std::uint32_t> size;    // directory size
    std::optional<std::uint32_t> offset;  // directory offset
    std::uint16_t disk = 0;
    std::uint16_t directory_disk = 0;
    std::string comment;
};

inline std::string end_record(std::uint16_t count, std::uint32_t size, std::uint32_t offset, std::string_view comment,
                              std::uint16_t disk = 0, std::uint16_t directory_disk = 0) {
    std::string out;
    put32(out, 0x06054B50);
    put16(out, disk);
    put16(out, directory_disk);
    put16(out, count);
    put16(out, count);
    put32(out, size);
    put32(out, offset);
    put16(out, static_cast<std::uint32_t>(comment.size()));
    out.append(comment);
    return out;
}

// Writes local headers and data at once and gathers the directory.
class ZipWriter {
public:
    // Where the next local header goes: after `prefix` bytes of anything,
    // the whole written `base` bytes into its file.
    explicit ZipWriter(std::string prefix = {}, std::uint64_t base = 0) : out_(std::move(prefix)), base_(base) {}

    // Returns the local header's offset.
    std::uint64_t add(const Member& member) {
        const std::uint64_t offset = base_ + out_.size();
        const std::uint32_t crc = member.crc.value_or(crc_of(member.data));
        put32(out_, 0x04034B50);
        put16(out_, 20);
        put16(out_, 0);  // flags
        put16(out_, 0);  // stored
        put32(out_, 0);  // time, date
        put32(out_, crc);
        put32(out_, static_cast<std::uint32_t>(member.data.size()));
        put32(out_, static_cast<std::uint32_t>(member.data.size()));
        put16(out_, static_cast<std::uint32_t>(member.name.size()));
        put16(out_, 0);
        out_.append(member.name);
        out_.append(member.data);
        add_record(member, offset);
        return offset;
    }

    // A directory record only, pointing at `offset` (through a ZIP64 extra
    // field when it needs 64 bits).
    void add_record(const Member& member, std::uint64_t offset) {
        std::string extra = member.extra;
        if (offset >= 0xFFFFFFFF) {
            put16(extra, 1);
            put16(extra, 8);
            put64(extra, offset);
            offset = 0xFFFFFFFF;
        }
        put32(directory_, 0x02014B50);
        put16(directory_, 20);
        put16(directory_, 20);
        put16(directory_, 0);
        put16(directory_, 0);
        put32(directory_, 0);
        put32(directory_, member.crc.value_or(crc_of(member.data)));
        put32(directory_, static_cast<std::uint32_t>(member.data.size()));
        put32(directory_, member.declared_size.value_or(static_cast<std::uint32_t>(member.data.size())));
        put16(directory_, static_cast<std::uint32_t>(member.name.size()));
        put16(directory_, static_cast<std::uint32_t>(extra.size()));
        put16(directory_, static_cast<std::uint32_t>(member.comment.size()));
        put16(directory_, 0);
        put16(directory_, 0);
        put32(directory_, 0);
        put32(directory_, static_cast<std::uint32_t>(offset));
        directory_.append(member.name);
        directory_.append(extra);
        directory_.append(member.comment);
        ++records_;
    }

    std::uint64_t records() const { return records_; }
    const std::string& directory() const { return directory_; }
    // Bytes written so far (local headers and data).
    std::string& body() { return out_; }

    // The package: body, directory, end record.
    std::string finish(const EndRecord& end = {}) const {
        std::string out = out_;
        const std::uint64_t offset = base_ + out.size();
        out.append(directory_);
        out.append(end_record(end.count.value_or(static_cast<std::uint16_t>(records_)),
                              end.size.value_or(static_cast<std::uint32_t>(directory_.size())),
                              end.offset.value_or(static_cast<std::uint32_t>(offset)), end.comment, end.disk,
                              end.directory_disk));
        return out;
    }

    // The package with ZIP64 records between the directory and the end record,
    // which then carries saturated fields.
    struct Zip64 {
        std::optional<std::uint64_t> count;
        std::optional<std::uint64_t> size;
        std::uint32_t locator_disk = 0;
        std::uint32_t disks = 1;
        std::optional<std::uint64_t> record_offset;  // where the locator says the record is
        std::uint32_t signature = 0x06064B50;
    };
    std::string finish_zip64(const Zip64& zip64) const {
        std::string out = out_;
        const std::uint64_t offset = base_ + out.size();
        out.append(directory_);
        const std::uint64_t record = base_ + out.size();
        put32(out, zip64.signature);
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, zip64.count.value_or(records_));
        put64(out, zip64.count.value_or(records_));
        put64(out, zip64.size.value_or(directory_.size()));
        put64(out, offset);
        put32(out, 0x07064B50);
        put32(out, zip64.locator_disk);
        put64(out, zip64.record_offset.value_or(record));
        put32(out, zip64.disks);
        out.append(end_record(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, {}));
        return out;
    }

private:
    std::string out_;
    std::uint64_t base_ = 0;
    std::string directory_;
    std::uint64_t records_ = 0;
};

inline std::string zip_of(const std::vector<Member>& members, const EndRecord& end = {}) {
    ZipWriter writer;
    for (const Member& member : members) writer.add(member);
    return writer.finish(end);
}

// A reader over a temporary file holding the bytes, at its start.
inline ArchiveFileReader file_reader_over(std::string_view bytes) {
    auto file = io::create_temporary_file();
    EXPECT_TRUE(file);
    EXPECT_TRUE(file->write_all(bytes));
    EXPECT_TRUE(file->seek_to(0));
    auto reader = ArchiveFileReader::make(std::move(*file));
    EXPECT_TRUE(reader);
    return std::move(*reader);
}

inline ArchiveProbeOutcome probe_from_file(std::string_view bytes) { return probe_archive_file(file_reader_over(bytes)); }

// Both forms of the probe; they must agree.
inline ArchiveProbeOutcome probe_both(std::string_view bytes) {
    const ArchiveProbeOutcome in_memory = probe_archive_bytes(bytes);
    const ArchiveProbeOutcome from_file = probe_from_file(bytes);
    EXPECT_EQ(in_memory.kind, from_file.kind);
    EXPECT_EQ(in_memory.text, from_file.text);
    return in_memory;
}

}  // namespace zarno::detect::testing

namespace zarno::detect {
inline void PrintTo(const ArchiveProbeOutcome& outcome, std::ostream* out) {
    *out << (outcome.kind == ArchiveProbeKind::Accepted ? "accepted" : "rejected") << " \"" << outcome.text << '"';
}
}  // namespace zarno::detect
