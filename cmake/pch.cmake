# Precompiled headers: the standard and third-party headers that most of our sources include
# (the JSON tree, fmt, glm, GoogleTest) are parsed once per build instead of once per source; they
# were a third of the sanitizer build's compile time, and more than half of the fuzz build's
# (clang). With QZ_PCH=OFF every source compiles as written, which checks each file's own
# includes.
#
# A precompiled header is only used by a compile with the same code-generation flags, and the
# compilers tell -fPIC (libraries) from -fPIE (executables): the libraries reuse qz_pch, an
# object library, and the test programs and benchmarks reuse qz_pch_exe, a small program.
option(QZ_PCH "Precompile the common headers (GCC and clang)" ON)

set(QZ_PCH_NUCLEO
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <expected> <filesystem>
  <functional> <map> <memory> <mutex> <optional> <span> <string> <string_view> <thread>
  <unordered_map> <utility> <vector>
  <fmt/format.h> <nlohmann/json.hpp>
  <glm/vec2.hpp> <glm/vec3.hpp> <glm/vec4.hpp> <glm/mat3x3.hpp> <glm/mat4x4.hpp> <glm/geometric.hpp>
  <glm/gtc/matrix_transform.hpp> <glm/gtc/quaternion.hpp> <glm/gtc/type_ptr.hpp>)

if(QZ_PCH AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  # The header is only used where every macro it saw is defined alike: fmt's (a shared library
  # here) and GoogleTest's are defined for every target, not only for those that link them (the
  # benchmarks share the test programs' header).
  foreach(qz_lib fmt::fmt GTest::gtest)
    get_target_property(qz_defs ${qz_lib} INTERFACE_COMPILE_DEFINITIONS)
    if(qz_defs)
      add_compile_definitions(${qz_defs})
    endif()
    # GoogleTest's own package passes its definition as an option (-DGTEST_HAS_PTHREAD=1).
    get_target_property(qz_opts ${qz_lib} INTERFACE_COMPILE_OPTIONS)
    if(qz_opts)
      add_compile_options(${qz_opts})
    endif()
  endforeach()
  add_library(qz_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch/vazio.cpp)
  target_link_libraries(qz_pch PRIVATE fmt::fmt nlohmann_json::nlohmann_json glm::glm)
  target_precompile_headers(qz_pch PRIVATE ${QZ_PCH_NUCLEO})
  qz_warnings(qz_pch)

  add_executable(qz_pch_exe ${PROJECT_SOURCE_DIR}/cmake/pch/main.cpp)
  target_link_libraries(qz_pch_exe PRIVATE fmt::fmt nlohmann_json::nlohmann_json glm::glm GTest::gmock)
  target_precompile_headers(qz_pch_exe PRIVATE ${QZ_PCH_NUCLEO} <gtest/gtest.h> <gmock/gmock.h>)
  qz_warnings(qz_pch_exe)
  qz_sanitize_testes(qz_pch_exe)
  set(QZ_PCH_ATIVO ON)
endif()

# qz_pch_app(): once the core's modules exist, the test programs' header with the whole game's
# record (app/app.h) on top, for the programs that drive the game: that header and what it pulls
# in took half the compile time of each of their thirty-odd sources. Only the test build has it.
function(qz_pch_app)
  if(NOT QZ_PCH_ATIVO OR NOT QZ_TESTS OR QZ_FUZZ)
    return()
  endif()
  add_executable(qz_pch_app ${PROJECT_SOURCE_DIR}/cmake/pch/main.cpp)
  target_link_libraries(qz_pch_app PRIVATE qz_app GTest::gmock)
  target_precompile_headers(qz_pch_app PRIVATE ${QZ_PCH_NUCLEO} <gtest/gtest.h> <gmock/gmock.h>
    <app/app.h>)
  qz_warnings(qz_pch_app)
  qz_sanitize_testes(qz_pch_app)
  set_property(GLOBAL PROPERTY QZ_PCH_APP ON)
endfunction()

# qz_pch_usa(target lib|exe|app): the target's C++ sources start from the precompiled headers
# (app: those of a test program that links the game's record, when the build has them).
function(qz_pch_usa target tipo)
  if(NOT QZ_PCH_ATIVO)
    return()
  endif()
  get_property(com_app GLOBAL PROPERTY QZ_PCH_APP)
  if(tipo STREQUAL "app" AND com_app)
    target_precompile_headers(${target} REUSE_FROM qz_pch_app)
  elseif(tipo STREQUAL "exe" OR tipo STREQUAL "app")
    target_precompile_headers(${target} REUSE_FROM qz_pch_exe)
  else()
    target_precompile_headers(${target} REUSE_FROM qz_pch)
  endif()
endfunction()
