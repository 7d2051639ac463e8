/*
 * Each scope saves the thread's current tally pointer and puts it back on exit, so nested scopes
 * must end in reverse order.
 */
#include "lib/host_text_tally.hpp"

namespace tarvex {

namespace {

constinit thread_local HostTextTally* active_tally __attribute__((tls_model("initial-exec"))) = nullptr;

}  // namespace

ActiveHostTextTally::ActiveHostTextTally(HostTextTally& tally) noexcept : previous_(active_tally) {
    active_tally = &tally;
}

ActiveHostTextTally::~ActiveHostTextTally() { active_tally = previous_; }

HostTextTally* active_host_text_tally() noexcept { return active_tally; }

}  // namespace tarvex
