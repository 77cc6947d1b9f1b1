// One fuzz program: libFuzzer's entry point around the harness named by QZ_FUZZ_ALVO.
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return qz::fuzz::QZ_FUZZ_ALVO(data, size);
}

// Defaults of the sanitizers for these programs, run by scripts/fuzz or by hand on one input:
// a quarantine small enough that freed memory is reused soon (libFuzzer runs millions of
// short inputs; the default 256 MiB costs half the speed in page faults), reports symbolised
// with binutils' addr2line (clang's symboliser is not installed), and UBSan with stacks.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=16:allow_addr2line=1:external_symbolizer_path=/usr/bin/addr2line";
}
extern "C" const char* __ubsan_default_options() {
    return "print_stacktrace=1";
}
