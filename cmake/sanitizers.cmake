# QZ_SANITIZE: AddressSanitizer with UndefinedBehaviorSanitizer (the CI build).
# QZ_TSAN: ThreadSanitizer, in a build folder of its own (it cannot be combined with ASan);
# `scripts/test --tsan` builds and runs it.
if(QZ_SANITIZE AND QZ_TSAN)
  message(FATAL_ERROR "QZ_SANITIZE and QZ_TSAN cannot be combined: use two build folders")
endif()
if(QZ_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
# The fuzz build (scripts/fuzz): every source instrumented for libFuzzer's coverage, with the
# same sanitizers; the fuzz programs add libFuzzer's main at link time (fuzz/CMakeLists.txt).
if(QZ_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=all)
  # clang in C++23 mode calls GCC 12's std::stable_sort helper deprecated; nothing of ours.
  add_compile_options(-Wno-deprecated-declarations)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QZ_TSAN)
  # The networking library's fences are not modelled by ThreadSanitizer; GCC warns of each one.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
  add_link_options(-fsanitize=thread)
endif()
