#pragma once
// The second phase of package probing: the [Content_Types].xml member read
// through the ZIP library over the probe's own source, decompressed and
// CRC-checked, never more than the size limit plus one byte.

#include <array>
#include <cstdint>
#include <string>

#include "detect/archive_source.hpp"

namespace zarno::detect {

// What the directory walk learned of the [Content_Types].xml record.
struct ContentTypesRecord {
    static constexpr std::size_t kNameLength = 19;
    std::array<char, kNameLength> name{};  // as stored, letter case included
    std::uint64_t position = 0;            // where the directory record starts
    std::uint64_t size = 0;                // its length, name, extra field and comment included
    std::uint16_t flags = 0;               // general-purpose bits
};

enum class MemberRead : std::uint8_t {
    Read,        // the text holds the whole member, at most the limit
    Unreadable,  // the library refused the package or the member, or its data is bad
    TooLarge,    // more than the limit by the library's size or by the data
};

// The library opens the package as the walk saw it, with its directory cut
// down to the one record: the bytes before `directory_start` (the members),
// that record, and end records of our own. It thus reads exactly the member
// whose name and size the walk checked, and parses one record, whatever the
// directory holds. The source is rewound first.
MemberRead read_content_types_member(ArchiveSource& source, std::uint64_t directory_start,
                                     const ContentTypesRecord& record, std::string& text);

}  // namespace zarno::detect
