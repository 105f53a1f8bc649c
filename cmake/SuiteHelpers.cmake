# Helper functions shared by every library, test, benchmark and fuzz target.

include(GoogleTest)

set(SUITE_WARNINGS -Wall -Wextra -Wno-unused-parameter)

# suite_library(NAME SOURCES ... [DEPS ...])  static library with the suite's warnings
function(suite_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${SUITE_WARNINGS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(A_DEPS)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  endif()
endfunction()

# suite_test(NAME SOURCES ... [DEPS ...] [LABELS ...] [TIMEOUT s])
# One GoogleTest executable registered with CTest; every test gets a label and a timeout.
function(suite_test name)
  if(NOT SUITE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT A_LABELS)
    set(A_LABELS unit)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  if(SUITE_ONLY_THREAD_TESTS AND NOT "threads" IN_LIST A_LABELS)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${SUITE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${name}_TESTS
    PROPERTIES TIMEOUT ${A_TIMEOUT})
  # gtest_discover_tests flattens list values given in PROPERTIES ("unit;threads"
  # would become LABELS unit plus a stray property), so the labels are set by a
  # script that CTest runs after the discovered tests are defined.
  set(label_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
  file(WRITE "${label_script}"
    "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${A_LABELS}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${label_script}")
endfunction()

# suite_bench(NAME SOURCES ... [DEPS ...])  Google Benchmark program; never registered as a test.
function(suite_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${SUITE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark)
endfunction()

# suite_fuzzer(NAME SOURCES ... [DEPS ...] [CORPUS dir])  libFuzzer target.
function(suite_fuzzer name)
  cmake_parse_arguments(A "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${SUITE_WARNINGS} -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  set_property(GLOBAL APPEND PROPERTY SUITE_FUZZERS ${name})
endfunction()

# suite_fuzz_corpus(TARGET GENERATOR SOURCE DEPS ...): builds the seed generator
# (its name must not start with fuzz_) and runs it at build time into
# corpus/<TARGET>/ of the current binary folder.
function(suite_fuzz_corpus target generator source)
  add_executable(${generator} ${source})
  target_link_libraries(${generator} PRIVATE ${ARGN})
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/corpus/${target})
  add_custom_command(
    OUTPUT ${corpus}/.stamp
    COMMAND ${CMAKE_COMMAND} -E make_directory ${corpus}
    COMMAND ${generator} ${corpus}
    COMMAND ${CMAKE_COMMAND} -E touch ${corpus}/.stamp
    DEPENDS ${generator}
    COMMENT "Writing the seed corpus of ${target}")
  add_custom_target(${target}_corpus ALL DEPENDS ${corpus}/.stamp)
endfunction()
