#include "detect/content_types_member.hpp"

#include <lzma.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "detect/archive_probe.hpp"

namespace zarno::detect {
namespace {

// One byte past the limit, so that a longer member is seen to be longer.
constexpr std::size_t kReadLimit = kMaxContentTypesBytes + 1;
constexpr std::size_t kFirstChunk = 8192;
constexpr std::size_t kLzmaInputChunk = 64 * 1024;

// Zero bytes between the record and our end records: more than the tail in
// which the library searches for end records (the longest comment, the end
// record and a ZIP64 locator), so that no byte of the input lies in reach.
constexpr std::uint64_t kZeroRun = 1 << 17;

void put_le(char*& out, std::uint64_t value, int bytes) noexcept {
    for (int i = 0; i < bytes; ++i) *out++ = static_cast<char>(value >> (8 * i) & 0xFF);
}

// The package as the library sees it, read and sought through the callback
// below: the members (the input before its directory), the one
// [Content_Types].xml record (from where the walk found it), a run of zeros,
// then end records of our own naming that record as the whole directory.
class LibraryView {
public:
    LibraryView(ArchiveSource& source, std::uint64_t members, const ContentTypesRecord& record)
        : source_(source), members_(members), record_at_(record.position), record_size_(record.size) {
        zip_error_init(&error);
        char* out = end_.data();
        const std::uint64_t zeros_end = members_ + record_size_ + kZeroRun;
        if (members_ < 0xFFFFFFFF) {
            put_end_record(out, 1, record_size_, members_);
        } else {
            put_le(out, 0x06064B50, 4);  // ZIP64 end record
            put_le(out, 44, 8);
            put_le(out, 45, 2);
            put_le(out, 45, 2);
            put_le(out, 0, 8);  // both disk numbers
            put_le(out, 1, 8);
            put_le(out, 1, 8);
            put_le(out, record_size_, 8);
            put_le(out, members_, 8);
            put_le(out, 0x07064B50, 4);  // its locator
            put_le(out, 0, 4);
            put_le(out, zeros_end, 8);
            put_le(out, 1, 4);
            put_end_record(out, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
        }
        end_size_ = static_cast<std::size_t>(out - end_.data());
    }
    ~LibraryView() { zip_error_fini(&error); }
    LibraryView(const LibraryView&) = delete;
    LibraryView& operator=(const LibraryView&) = delete;

    std::uint64_t length() const noexcept { return zeros_end() + end_size_; }

    zip_int64_t read(char* destination, zip_uint64_t wanted) noexcept {
        wanted = std::min<zip_uint64_t>(wanted, std::numeric_limits<zip_int64_t>::max());
        zip_uint64_t done = 0;
        while (done < wanted && position < length()) {
            const zip_uint64_t room = wanted - done;
            const std::uint64_t record_end = members_ + record_size_;
            std::uint64_t count = 0;
            if (position < record_end) {
                const bool in_members = position < members_;
                const std::uint64_t at = in_members ? position : record_at_ + (position - members_);
                const std::uint64_t left = (in_members ? members_ : record_end) - position;
                auto got = read_source(destination + done, at, std::min(room, left));
                if (!got) return fail(ZIP_ER_READ, got.error());
                count = *got;
                if (count == 0) break;  // the input ended early
            } else if (position < zeros_end()) {
                count = std::min(room, zeros_end() - position);
                std::memset(destination + done, 0, count);
            } else {
                count = std::min<std::uint64_t>(room, length() - position);
                std::memcpy(destination + done, end_.data() + (position - zeros_end()), count);
            }
            done += count;
            position += count;
        }
        return static_cast<zip_int64_t>(done);
    }

    zip_int64_t seek(const zip_source_args_seek_t& args) noexcept {
        std::uint64_t base = 0;
        switch (args.whence) {
            case SEEK_SET: base = 0; break;
            case SEEK_CUR: base = position; break;
            case SEEK_END: base = length(); break;
            default: return fail(ZIP_ER_INVAL, invalid_archive_seek());
        }
        std::uint64_t target = 0;
        if (!offset_position(base, args.offset, target) ||
            target > static_cast<std::uint64_t>(std::numeric_limits<zip_int64_t>::max()))
            return fail(ZIP_ER_SEEK, invalid_archive_seek());
        position = target;
        return 0;
    }

    std::uint64_t position = 0;  // in the view
    zip_error_t error;           // the last failure, for the library to ask about

private:
    std::uint64_t zeros_end() const noexcept { return members_ + record_size_ + kZeroRun; }

    static void put_end_record(char*& out, std::uint16_t count, std::uint32_t size, std::uint64_t offset) noexcept {
        put_le(out, 0x06054B50, 4);
        put_le(out, 0, 4);  // both disk numbers
        put_le(out, count, 2);
        put_le(out, count, 2);
        put_le(out, size, 4);
        put_le(out, std::min<std::uint64_t>(offset, 0xFFFFFFFF), 4);
        put_le(out, 0, 2);  // no comment
    }

    io::Result<std::size_t> read_source(char* destination, std::uint64_t at, std::uint64_t wanted) noexcept {
        if (source_.position() != at) {
            auto moved = source_.seek_from_start(at);
            if (!moved) return std::unexpected(std::move(moved).error());
        }
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, SIZE_MAX));
        for (;;) {
            auto count = source_.read(std::span<char>(destination, size));
            if (count || count.error().kind != io::ErrorKind::Interrupted) return count;
        }
    }

    zip_int64_t fail(int code, const io::IoError& cause) noexcept {
        zip_error_set(&error, code, cause.os_errno);
        return -1;
    }

    ArchiveSource& source_;
    std::uint64_t members_;      // input bytes before the directory, seen as they are
    std::uint64_t record_at_;    // where the record lies in the input
    std::uint64_t record_size_;  // its length
    std::array<char, 56 + 20 + 22> end_{};
    std::size_t end_size_ = 0;
};

zip_int64_t library_view_callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) noexcept {
    auto& view = *static_cast<LibraryView*>(state);
    switch (command) {
        case ZIP_SOURCE_OPEN:
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_READ:
            return view.read(static_cast<char*>(data), length);
        case ZIP_SOURCE_SEEK: {
            auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &view.error);
            if (args == nullptr) return -1;
            return view.seek(*args);
        }
        case ZIP_SOURCE_TELL:
            return static_cast<zip_int64_t>(view.position);
        case ZIP_SOURCE_STAT: {
            auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &view.error);
            if (stat == nullptr) return -1;
            zip_stat_init(stat);
            stat->size = view.length();
            stat->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&view.error, data, length);
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                                  ZIP_SOURCE_SUPPORTS, -1);
        default:
            zip_error_set(&view.error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

struct ArchiveDiscard {
    void operator()(zip_t* archive) const noexcept { zip_discard(archive); }
};
struct MemberClose {
    void operator()(zip_file_t* member) const noexcept { zip_fclose(member); }
};
struct LzmaEnd {
    void operator()(lzma_stream* stream) const noexcept { lzma_end(stream); }
};

// Grows the text for the next read; false once the limit is reached.
bool make_room(std::string& text, std::size_t length, std::size_t first_capacity) {
    if (length < text.size()) return true;
    if (length >= kReadLimit) return false;
    std::size_t next = length == 0 ? first_capacity : length * 2;
    if (next == 0) next = kFirstChunk;
    text.resize(std::min(next, kReadLimit));
    return true;
}

MemberRead finish(std::string& text, std::size_t length) {
    text.resize(length);
    return length > kMaxContentTypesBytes ? MemberRead::TooLarge : MemberRead::Read;
}

// Stored, deflate and bzip2: the library decompresses and checks the CRC-32
// when the data ends. It does not hold the data to its declared size, so the
// limit here is the guard against a member that inflates without end.
MemberRead read_decoded(zip_file_t* member, std::size_t first_capacity, std::string& text) {
    std::size_t length = 0;
    while (make_room(text, length, first_capacity)) {
        const zip_int64_t count = zip_fread(member, text.data() + length, text.size() - length);
        if (count < 0) return MemberRead::Unreadable;
        if (count == 0) break;
        length += static_cast<std::size_t>(count);
    }
    return finish(text, length);
}

bool read_full(zip_file_t* member, unsigned char* destination, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const zip_int64_t count = zip_fread(member, destination + done, size - done);
        if (count <= 0) return false;
        done += static_cast<std::size_t>(count);
    }
    return true;
}

std::uint32_t le32(const unsigned char* p) noexcept {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// LZMA members, which the library hands over raw: a 4-byte header (version,
// then a properties size that must be 5), the 5 property bytes, then the
// stream. It ends at its end marker when general-purpose bit 1 announces one,
// otherwise after the declared size. The dictionary is clamped to the read
// limit: no distance can reach further back, and the decoder allocates the
// whole declared dictionary up front.
MemberRead read_lzma(zip_file_t* member, const zip_stat_t& stat, bool end_marker, std::size_t first_capacity,
                     std::string& text) {
    unsigned char header[9];
    if (!read_full(member, header, sizeof header)) return MemberRead::Unreadable;
    if ((header[2] | header[3] << 8) != 5) return MemberRead::Unreadable;
    unsigned properties = header[4];
    if (properties >= 9 * 5 * 5) return MemberRead::Unreadable;
    lzma_options_lzma options{};
    options.lc = properties % 9;
    properties /= 9;
    options.lp = properties % 5;
    options.pb = properties / 5;
    options.dict_size = std::clamp<std::uint32_t>(le32(header + 5), LZMA_DICT_SIZE_MIN, kReadLimit);
    options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    const std::uint64_t size = end_marker ? UINT64_MAX : stat.size;
    options.ext_size_low = static_cast<std::uint32_t>(size);
    options.ext_size_high = static_cast<std::uint32_t>(size >> 32);
    const lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&stream, filters) != LZMA_OK) {
        lzma_end(&stream);
        return MemberRead::Unreadable;
    }
    std::unique_ptr<lzma_stream, LzmaEnd> decoder(&stream);
    std::unique_ptr<std::uint8_t[]> input(new std::uint8_t[kLzmaInputChunk]);
    bool input_done = false;
    std::size_t length = 0;
    for (;;) {
        if (stream.avail_in == 0 && !input_done) {
            const zip_int64_t count = zip_fread(member, input.get(), kLzmaInputChunk);
            if (count < 0) return MemberRead::Unreadable;
            input_done = count == 0;
            stream.next_in = input.get();
            stream.avail_in = static_cast<std::size_t>(count);
        }
        if (!make_room(text, length, first_capacity)) break;
        stream.next_out = reinterpret_cast<std::uint8_t*>(text.data()) + length;
        stream.avail_out = text.size() - length;
        const lzma_ret result = lzma_code(&stream, input_done ? LZMA_FINISH : LZMA_RUN);
        length = text.size() - stream.avail_out;
        if (result == LZMA_STREAM_END) break;
        if (result != LZMA_OK) return MemberRead::Unreadable;
    }
    if (finish(text, length) == MemberRead::TooLarge) return MemberRead::TooLarge;
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
    return crc == stat.crc ? MemberRead::Read : MemberRead::Unreadable;
}

}  // namespace

MemberRead read_content_types_member(ArchiveSource& source, std::uint64_t directory_start,
                                     const ContentTypesRecord& record, std::string& text) {
    if (!source.seek_from_start(0)) return MemberRead::Unreadable;
    LibraryView view(source, directory_start, record);
    zip_error_t open_error;
    zip_error_init(&open_error);
    zip_source_t* library_source = zip_source_function_create(&library_view_callback, &view, &open_error);
    zip_t* opened = library_source == nullptr ? nullptr : zip_open_from_source(library_source, ZIP_RDONLY, &open_error);
    zip_error_fini(&open_error);
    if (opened == nullptr) {
        zip_source_free(library_source);
        return MemberRead::Unreadable;
    }
    std::unique_ptr<zip_t, ArchiveDiscard> archive(opened);

    // The stored name, byte for byte; a name the library took from a
    // Unicode-path extra field differs, and then nothing is found.
    char name[ContentTypesRecord::kNameLength + 1] = {};
    std::memcpy(name, record.name.data(), record.name.size());
    const zip_int64_t index = zip_name_locate(archive.get(), name, ZIP_FL_ENC_RAW);
    if (index < 0) return MemberRead::Unreadable;

    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), 0, &stat) != 0) return MemberRead::Unreadable;
    constexpr zip_uint64_t kNeeded = ZIP_STAT_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
    if ((stat.valid & kNeeded) != kNeeded) return MemberRead::Unreadable;
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE)
        return MemberRead::Unreadable;
    const bool lzma = stat.comp_method == ZIP_CM_LZMA;
    if (!lzma && stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE &&
        stat.comp_method != ZIP_CM_BZIP2)
        return MemberRead::Unreadable;
    // Opening reads the local header and chooses the decompressor.
    zip_file_t* opened_member =
        zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(index), lzma ? ZIP_FL_COMPRESSED : 0);
    if (opened_member == nullptr) return MemberRead::Unreadable;
    std::unique_ptr<zip_file_t, MemberClose> member(opened_member);

    if (stat.size > kMaxContentTypesBytes) return MemberRead::TooLarge;
    const std::size_t first_capacity = std::min<std::uint64_t>(stat.size, kFirstChunk);
    text.clear();
    constexpr std::uint16_t kEndMarkerFlag = 0x0002;
    if (lzma) return read_lzma(member.get(), stat, (record.flags & kEndMarkerFlag) != 0, first_capacity, text);
    return read_decoded(member.get(), first_capacity, text);
}

}  // namespace zarno::detect
