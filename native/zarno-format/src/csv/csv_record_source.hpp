#pragma once
// The input side of a CSV reader: an open file, a 64 KiB read buffer and the
// tokenizer. It hands out one record at a time, refuses a record that would
// grow past the 64 MiB safety limit while it grows, and checks that every
// field is UTF-8 by itself. It knows nothing of layouts or units.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "csv/csv_record.hpp"
#include "csv/csv_tokenizer.hpp"
#include "io/byte_source.hpp"
#include "io/interchange_error.hpp"

namespace zarno::csv {

inline constexpr std::size_t kCsvReadBufferSize = 65'536;
// Both measures of one record: the input bytes consumed for it, and the
// estimate of what its strings will hold.
inline constexpr std::uint64_t kCsvRecordLimit = 67'108'864;
inline constexpr std::uint64_t kEstimatePerContentByte = 3;
inline constexpr std::uint64_t kEstimatePerField = 56;

// The estimate bounds a record's bytes well below 4 GiB, so field ends fit
// in 32 bits.
static_assert(kCsvRecordLimit / kEstimatePerContentByte + CsvTokenizer::kStepBytes < (std::uint64_t{1} << 32));

inline constexpr std::string_view kRowTooLarge = "CSV row exceeds the 64 MiB safety limit";
inline constexpr std::string_view kRowInvalidUtf8 = "CSV row contains invalid UTF-8: ";

class CsvRecordSource {
public:
    explicit CsvRecordSource(std::unique_ptr<io::ByteSource> input);
    CsvRecordSource(CsvRecordSource&&) noexcept = default;
    CsvRecordSource& operator=(CsvRecordSource&&) noexcept = default;

    // The next record, held by the source until the next call; null at the
    // end of the input. After an error or the end, the source is not read
    // again (the reader drops it).
    //
    // The bytes consumed for a record are the blank line ends skipped before
    // it, its own bytes, and its line end (both bytes of a CR LF).
    io::InterchangeResult<const CsvRecord*> next_record();
    // The same, as a record of its own (exactly sized); nothing at the end.
    io::InterchangeResult<std::optional<CsvRecord>> read_record();

private:
    std::unique_ptr<io::ByteSource> input_;
    std::unique_ptr<char[]> buffer_;  // one read of up to kCsvReadBufferSize bytes
    std::size_t position_ = 0;        // next unread byte of `buffer_`
    std::size_t filled_ = 0;          // bytes of `buffer_` holding input
    CsvTokenizer tokenizer_;
    CsvRecord working_;               // the record being read; its storage is reused
};

// The first UTF-8 fault of a record as its message: the whole content first,
// then each field alone (a delimiter between the bytes of one character).
// The index counts field bytes only. Nothing when the record is valid.
std::optional<std::string> csv_record_utf8_error(const CsvRecord& record);

}  // namespace zarno::csv
