#include "csv/csv_record_source.hpp"

#include <span>
#include <string>
#include <utility>

#include "model/unit_model.hpp"
#include "text/utf8_error.hpp"

namespace zarno::csv {
namespace {

// A working record that once held a very large row gives its storage back
// rather than keeping it for the rest of the file.
constexpr std::size_t kKeptWorkingCapacity = 1 << 20;

std::string invalid_utf8_message(const text::Utf8Fault& fault) {
    return std::string(kRowInvalidUtf8) + text::utf8_fault_text(fault);
}

bool is_continuation(char byte) noexcept { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

std::uint64_t record_estimate(const CsvRecord& record) noexcept {
    return saturating_add(saturating_mul(kEstimatePerContentByte, record.content.size()),
                          saturating_mul(kEstimatePerField, record.ends.size()));
}

}  // namespace

CsvRecordSource::CsvRecordSource(std::unique_ptr<io::ByteSource> input)
    : input_(std::move(input)), buffer_(std::make_unique<char[]>(kCsvReadBufferSize)) {}

std::optional<std::string> csv_record_utf8_error(const CsvRecord& record) {
    const std::string_view content = record.content;
    if (auto fault = text::find_utf8_fault(content)) return invalid_utf8_message(*fault);
    // The content is valid, so a field is valid unless a boundary splits a
    // character; the first field that fails is the one ending at the first
    // such boundary, and it ends inside a sequence.
    for (std::size_t i = 0; i + 1 < record.field_count(); ++i) {
        const std::size_t boundary = record.ends[i];
        if (boundary == content.size() || !is_continuation(content[boundary])) continue;
        const std::size_t start = record.view().field_start(i);
        auto fault = text::find_utf8_fault(record.field(i));
        if (!fault) continue;  // cannot happen: the field ends inside a sequence
        fault->index += start;
        return invalid_utf8_message(*fault);
    }
    return std::nullopt;
}

io::InterchangeResult<const CsvRecord*> CsvRecordSource::next_record() {
    if (working_.content.capacity() > kKeptWorkingCapacity) working_.content = std::string();
    if (working_.ends.capacity() * sizeof(std::uint32_t) > kKeptWorkingCapacity) working_.ends = {};
    working_.clear();
    std::uint64_t consumed = 0;
    for (;;) {
        if (position_ == filled_) {
            auto read = input_->read_some(std::span<char>(buffer_.get(), kCsvReadBufferSize));
            if (!read) return io::fail_io(std::move(read.error()));
            position_ = 0;
            filled_ = *read;
        }
        const TokenizerStep step =
            tokenizer_.step(std::string_view(buffer_.get() + position_, filled_ - position_), working_);
        position_ += step.consumed;
        consumed = saturating_add(consumed, step.consumed);
        if (consumed > kCsvRecordLimit || record_estimate(working_) > kCsvRecordLimit) {
            return io::fail_message(std::string(kRowTooLarge));
        }
        if (step.outcome == StepOutcome::End) return nullptr;
        if (step.outcome == StepOutcome::Record) break;
    }
    if (auto error = csv_record_utf8_error(working_)) return io::fail_message(std::move(*error));
    return &working_;
}

io::InterchangeResult<std::optional<CsvRecord>> CsvRecordSource::read_record() {
    auto next = next_record();
    if (!next) return std::unexpected(std::move(next.error()));
    if (*next == nullptr) return std::optional<CsvRecord>();
    CsvRecord record;
    record.content.assign((*next)->content);
    record.ends.assign((*next)->ends.begin(), (*next)->ends.end());
    return std::optional<CsvRecord>(std::move(record));
}

}  // namespace zarno::csv
