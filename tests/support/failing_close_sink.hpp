#pragma once
// An output that takes every byte and whose final close fails with a chosen
// error number: what no real file can be made to do on demand.

#include <span>

#include "io/byte_output.hpp"
#include "io/file.hpp"

namespace tarvex::testing {

class FailingCloseSink final : public zarno::io::ByteSink {
public:
    explicit FailingCloseSink(int error_number) : error_number_(error_number) {}
    zarno::io::Result<void> write_all(std::span<const char>) override { return {}; }
    zarno::io::Result<void> close() override {
        return std::unexpected(zarno::io::IoError::from_errno(error_number_));
    }

private:
    int error_number_;
};

}  // namespace tarvex::testing
