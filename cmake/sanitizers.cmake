# QZ_SANITIZE: AddressSanitizer with UndefinedBehaviorSanitizer (the CI build).
# QZ_TSAN: ThreadSanitizer, in a build folder of its own (it cannot be combined with ASan);
# `scripts/test --tsan` builds and runs it.
if(QZ_SANITIZE AND QZ_TSAN)
  message(FATAL_ERROR "QZ_SANITIZE and QZ_TSAN cannot be combined: use two build folders")
endif()
# qz_sanitize_testes(target): the test programs' own sources are built with AddressSanitizer
# only, and without optimisation. UndefinedBehaviorSanitizer's checks in GoogleTest's and the
# tests' template-heavy code doubled their compile time and check the tests themselves, and -O1
# took two thirds more time than -O0 for sources that spend their run time in the core; the core's
# modules and the test support libraries keep -O1 and both sanitizers, and every test program
# links both runtimes. The programs are linked at a fixed address (-no-pie): the sanitizers'
# instrumentation puts millions of pointers into the data of a program that links the core,
# which a position-independent program relocates at every start (a fifth of its size, and
# 0.3 CPU-seconds of each of the suite's thousand process starts). With the core in shared
# libraries (QZ_SHARED) a program holds little of it and stays position-independent; the
# libraries are relocated as they load, and the suite's CPU time stayed the same.
function(qz_sanitize_testes target)
  if(QZ_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined -O0)
    get_target_property(tipo ${target} TYPE)
    if(tipo STREQUAL "EXECUTABLE" AND NOT QZ_SHARED)
      target_link_options(${target} PRIVATE -no-pie)
    endif()
  endif()
endfunction()

if(QZ_SANITIZE)
  # -O1 with line tables only (-g1, enough for the sanitizers' reports): with the instrumentation,
  # -O2 -g took more than twice as long to compile, for a suite that spends its time in the
  # software renderer and the fixture servers rather than in our code.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
    -O1 -g1)
  add_link_options(-fsanitize=address,undefined)
endif()
# The fuzz build (scripts/fuzz): every source instrumented for libFuzzer's coverage, with the
# same sanitizers; the fuzz programs add libFuzzer's main at link time (fuzz/CMakeLists.txt).
if(QZ_FUZZ)
  # -O1 with line tables only, as in the sanitizer build: half the compile time of -O2 -g.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=all -O1 -g1)
  # clang in C++23 mode calls GCC 12's std::stable_sort helper deprecated; nothing of ours.
  add_compile_options(-Wno-deprecated-declarations)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QZ_TSAN)
  # The networking library's fences are not modelled by ThreadSanitizer; GCC warns of each one.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
  add_link_options(-fsanitize=thread)
endif()
