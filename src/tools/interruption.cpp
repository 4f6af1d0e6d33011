/*
 * One handler sets a file-wide flag that requested() reads; the flag and the saved handlers are
 * shared by all watches, so only one watch should live at a time.
 */
#include "interruption.hpp"

#include <csignal>

namespace vesk {
namespace corvane {
namespace tool {
namespace {

volatile std::sig_atomic_t interrupted = 0;
struct sigaction former_interrupt {}, former_terminate {}, former_hangup {};

void note_signal(int) { interrupted = 1; }

}  // namespace

interruption_watch::interruption_watch() {
    // Cleared before the handlers go in, so that a signal arriving during set-up is not lost.
    interrupted = 0;
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, &former_interrupt);
    sigaction(SIGTERM, &action, &former_terminate);
    sigaction(SIGHUP, &action, &former_hangup);
}

interruption_watch::~interruption_watch() {
    sigaction(SIGINT, &former_interrupt, nullptr);
    sigaction(SIGTERM, &former_terminate, nullptr);
    sigaction(SIGHUP, &former_hangup, nullptr);
}

bool interruption_watch::requested() const { return interrupted != 0; }

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
