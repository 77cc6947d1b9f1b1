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
