// A stand-in for the result view module, for tests of its loading: a module of another
// build (its table has another version), whose loading can be held up. With
// VESK_TEST_MODULE_GATE="W,R" (two pipe ends), loading it writes 'e' to W, waits until R can
// be read (at most 10 s), then writes 'x' to W. The dynamic loader's lock is held all that
// time, as it is while the real module's libraries are mapped and relocated.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "view/result_view_module.h"

namespace {

__attribute__((constructor)) void hold_the_loader() {
    const char* gate = std::getenv("VESK_TEST_MODULE_GATE");
    int entered = -1, release = -1;
    if (!gate || std::sscanf(gate, "%d,%d", &entered, &release) != 2) return;
    if (write(entered, "e", 1) != 1) return;
    pollfd fd{release, POLLIN, 0};
    poll(&fd, 1, 10000);
    if (write(entered, "x", 1) != 1) return;
}

const vesk::ResultViewModule kOtherBuild{
    vesk::kResultViewModuleVersion + 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

extern "C" __attribute__((visibility("default"))) const vesk::ResultViewModule*
vesk_result_view_module() {
    return &kOtherBuild;
}
