#pragma once
// A fuzz target is a plain function over bytes. The normal build registers it
// so that GoogleTest runs it over its committed seeds (tests/fuzz/corpus/<name>/);
// the fuzz build compiles one target file at a time with ZARNO_LIBFUZZER and
// gets libFuzzer's entry point instead. A wrong answer is reported through
// FUZZ_CHECK, which aborts in both builds, so a failing seed fails either way.

#include <cstddef>
#include <cstdint>
#include <span>

namespace zarno::fuzz {

using Bytes = std::span<const std::uint8_t>;
using TargetFunction = void (*)(Bytes);

// Registers a target under its name; returns true so it can seed a static.
bool register_target(const char* name, TargetFunction function);

struct RegisteredTarget {
    const char* name;
    TargetFunction function;
};
// Every registered target, in no particular order.
std::span<const RegisteredTarget> registered_targets();

[[noreturn]] void check_failed(const char* condition, const char* file, int line);

}  // namespace zarno::fuzz

#define FUZZ_CHECK(condition) \
    ((condition) ? (void)0 : ::zarno::fuzz::check_failed(#condition, __FILE__, __LINE__))

#ifdef ZARNO_LIBFUZZER
#define ZARNO_FUZZ_ENTRY(name)                                                        \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { \
        fuzz_##name(::zarno::fuzz::Bytes(data, size));                                \
        return 0;                                                                     \
    }
#else
#define ZARNO_FUZZ_ENTRY(name) \
    [[maybe_unused]] static const bool fuzz_registered_##name = ::zarno::fuzz::register_target(#name, &fuzz_##name);
#endif

// ZARNO_FUZZ_TARGET(name) { ... bytes ... } defines void fuzz_name(Bytes bytes).
#define ZARNO_FUZZ_TARGET(name)                   \
    void fuzz_##name(::zarno::fuzz::Bytes bytes); \
    ZARNO_FUZZ_ENTRY(name)                        \
    void fuzz_##name(::zarno::fuzz::Bytes bytes)
