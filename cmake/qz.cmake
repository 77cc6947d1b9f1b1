# The layer check (scripts/camadas.py): every include in src/ against the modules that
# src/CMakeLists.txt declares. The include folders below refuse a header written from src/ that a
# module does not see; the check also refuses what the compiler would find without them (a
# header beside the including file, a path that climbs out with "..") and headers or sources of
# no module. Every module's build waits for it; it runs again when a file of src/ changes.
file(GLOB_RECURSE QZ_CAMADAS_ARQUIVOS CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.h ${PROJECT_SOURCE_DIR}/src/*.hpp)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/camadas.ok
  COMMAND ${QZ_PYTHON} ${PROJECT_SOURCE_DIR}/scripts/camadas.py ${PROJECT_SOURCE_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${PROJECT_BINARY_DIR}/camadas.ok
  DEPENDS ${QZ_CAMADAS_ARQUIVOS} ${PROJECT_SOURCE_DIR}/src/CMakeLists.txt
          ${PROJECT_SOURCE_DIR}/scripts/camadas.py
  COMMENT "Checking the includes of src/ against the module layers"
  VERBATIM)
add_custom_target(qz_camadas DEPENDS ${PROJECT_BINARY_DIR}/camadas.ok)

# qz_module(name SOURCES ... HEADERS ... DEPS ...): one static library per core module, qz_<name>
# (a shared one with QZ_SHARED; an interface library when it has headers only).
#
# Layers are enforced by what a module can include: its headers (those beside its sources with
# the same stem, plus HEADERS, paths relative to src/) are linked into a folder of its own under
# <build>/modinc/<name>, and only that folder is on the include path of the module and of the
# modules that use it (directly or through others). Including a header of a module that is not
# used fails to compile, and the layer check above refuses the includes that would get past.
function(qz_module name)
  cmake_parse_arguments(M "" "" "SOURCES;HEADERS;DEPS" ${ARGN})
  set(inc ${PROJECT_BINARY_DIR}/modinc/${name})
  file(REMOVE_RECURSE ${inc})
  set(hdrs ${M_HEADERS})
  foreach(s ${M_SOURCES})
    string(REGEX REPLACE "\\.cpp$" ".h" h ${s})
    if(EXISTS ${PROJECT_SOURCE_DIR}/src/${h})
      list(APPEND hdrs ${h})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES hdrs)
  foreach(h ${hdrs})
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/src/${h})
      message(FATAL_ERROR "qz_module(${name}): no header src/${h}")
    endif()
    get_filename_component(d ${inc}/${h} DIRECTORY)
    file(MAKE_DIRECTORY ${d})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${h} ${inc}/${h} SYMBOLIC)
  endforeach()
  if(M_SOURCES)
    if(QZ_SHARED)
      add_library(qz_${name} SHARED ${M_SOURCES})
    else()
      add_library(qz_${name} STATIC ${M_SOURCES})
    endif()
    target_include_directories(qz_${name} PUBLIC ${inc})
    target_link_libraries(qz_${name} PUBLIC ${M_DEPS})
    qz_warnings(qz_${name})
    qz_pch_usa(qz_${name} lib)
  else()
    add_library(qz_${name} INTERFACE)
    target_include_directories(qz_${name} INTERFACE ${inc})
    target_link_libraries(qz_${name} INTERFACE ${M_DEPS})
  endif()
  add_dependencies(qz_${name} qz_camadas)
endfunction()

# qz_test(name SOURCES ... DEPS ... LABELS ... FIXTURES ... [FILTER pattern] [SERIAL]
#         [UM_PROCESSO test]): one GoogleTest program, each test registered with CTest under the
# given labels (default: unit). FILTER registers only the tests that a --gtest_filter pattern
# selects; SERIAL runs them with nothing else beside them, for tests that time the core against
# its own waits; UM_PROCESSO registers the whole program as the one CTest test named, for a suite
# whose tests share one costly run set up once per process (-R with that name selects it).
# A program of unit tests only (no FILTER) is one CTest test named after the program: each of
# its tests takes milliseconds, while a process of a sanitizer build takes about a second of CPU
# to start and to check for leaks at its end, which a test per process paid some 800 times.
# One of its tests alone: the program with --gtest_filter.
include(GoogleTest)
function(qz_test name)
  cmake_parse_arguments(T "SERIAL" "FILTER;UM_PROCESSO" "SOURCES;DEPS;LABELS;FIXTURES" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  # qz_testfim (support/fim.cpp, compiled once): every test program ends only after its
  # background jobs.
  add_executable(${name} ${T_SOURCES})
  # A test program's sources are compiled one by one also in a unity build: their fixtures are
  # types of an unnamed namespace, which GCC refuses as bases of tests in an included file.
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  target_link_libraries(${name} PRIVATE ${T_DEPS} qz_testfim qz_testsupport GTest::gmock GTest::gtest_main)
  qz_warnings(${name})
  qz_sanitize_testes(${name})
  if("qz_app" IN_LIST T_DEPS OR "qz_ios" IN_LIST T_DEPS)
    if(TARGET qz_testapp)
      target_link_libraries(${name} PRIVATE qz_testapp)
    endif()
    qz_pch_usa(${name} app)
  else()
    qz_pch_usa(${name} exe)
  endif()
  # gtest_discover_tests re-splits every ";" inside a property value into separate arguments,
  # which would swallow the properties after it: one variable per property, no lists.
  set(props LABELS "${T_LABELS}" ENVIRONMENT "QZ_TEST_BUILD=${PROJECT_BINARY_DIR}"
    ENVIRONMENT_MODIFICATION "QZ_TEST_SOURCE=set:${PROJECT_SOURCE_DIR}")
  if(T_FIXTURES)
    list(APPEND props FIXTURES_REQUIRED "${T_FIXTURES}")
  endif()
  # A clean build has no record of the tests' times, and ctest then starts them in the order
  # they were declared: the long end-to-end ones last, where one alone made the suite's tail on
  # two cores. A cost starts them first; unit tests fill the gaps. (ctest's own record of a
  # previous run takes over once there is one.)
  if("e2e" IN_LIST T_LABELS)
    list(APPEND props COST 20)
  endif()
  if(T_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  set(filter)
  if(T_FILTER)
    set(filter TEST_FILTER "${T_FILTER}")
  endif()
  if(NOT T_UM_PROCESSO AND NOT T_FILTER AND T_LABELS STREQUAL "unit")
    set(T_UM_PROCESSO ${name})
    # The sum of its tests' times, which a loaded machine stretches several times over.
    list(APPEND props TIMEOUT 900)
  endif()
  if(T_UM_PROCESSO)
    add_test(NAME ${T_UM_PROCESSO} COMMAND ${name})
    set_tests_properties(${T_UM_PROCESSO} PROPERTIES ${props})
    return()
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 ${filter} PROPERTIES ${props})
endfunction()

# qz_bench(name SOURCES ... DEPS ...): one Google Benchmark program (not a test).
function(qz_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_DEPS} benchmark::benchmark benchmark::benchmark_main)
  qz_warnings(${name})
  # The same flags as the test programs, whose precompiled header it shares.
  qz_sanitize_testes(${name})
  qz_pch_usa(${name} exe)
endfunction()
