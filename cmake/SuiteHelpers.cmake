# Helper functions shared by every library, test, benchmark and fuzz target.

include(GoogleTest)

set(SUITE_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wshadow)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # clang's flag of this name means something else; g++'s asks every function
  # with external linkage to be declared in a header first.
  list(APPEND SUITE_WARNINGS -Wmissing-declarations)
endif()
# The default preset builds with warnings as errors.
option(SUITE_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
if(SUITE_WARNINGS_AS_ERRORS)
  list(APPEND SUITE_WARNINGS -Werror)
endif()

# suite_library(NAME [INTERFACE] [FOLDER dir] SOURCES ... [DEPS ...])
# A static library (or, with INTERFACE, a header-only one) with the suite's
# warnings. Its folder (by default the folder that holds its sources) is the
# part of the tree it owns; suite_check_includes makes sure its files include
# only their own folder and the public headers of the libraries it depends on.
function(suite_library name)
  cmake_parse_arguments(A "INTERFACE" "FOLDER" "SOURCES;DEPS" ${ARGN})
  if(A_INTERFACE)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    if(A_DEPS)
      target_link_libraries(${name} INTERFACE ${A_DEPS})
    endif()
  else()
    add_library(${name} STATIC ${A_SOURCES})
    target_compile_options(${name} PRIVATE ${SUITE_WARNINGS})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    if(A_DEPS)
      target_link_libraries(${name} PUBLIC ${A_DEPS})
    endif()
  endif()
  set(folder "${A_FOLDER}")
  if(NOT folder)
    foreach(source ${A_SOURCES})
      get_filename_component(dir "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
      get_filename_component(dir "${dir}" DIRECTORY)
      file(RELATIVE_PATH dir "${PROJECT_SOURCE_DIR}" "${dir}")
      if(NOT DEFINED common)
        set(common "${dir}")
      endif()
      while(NOT "${dir}/" MATCHES "^${common}/")
        get_filename_component(common "${common}" DIRECTORY)
      endwhile()
    endforeach()
    set(folder "${common}")
  endif()
  suite_register_library(${name} "${folder}" ${A_DEPS})
  set(sources)
  foreach(source ${A_SOURCES})
    get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND sources "${source}")
  endforeach()
  set_property(TARGET ${name} PROPERTY SUITE_SOURCES ${sources})
endfunction()

# suite_vector_tier_flags(SOURCES ...): compiles each vector kernel file with
# the target flags of the tier its name ends in (...Sse2.cpp, ...Ssse3.cpp,
# ...Sse41.cpp, ...Avx2.cpp) and nothing else of the project assumes them, so
# the build runs on every x86-64 processor. Floating-point contraction stays
# off, so that plain code shared with the reference members rounds as they do.
function(suite_vector_tier_flags)
  foreach(source ${ARGN})
    if(source MATCHES "Sse2\\.cpp$")
      set(flags -msse2)
    elseif(source MATCHES "Ssse3\\.cpp$")
      set(flags -mssse3)
    elseif(source MATCHES "Sse41\\.cpp$")
      set(flags -msse4.1)
    elseif(source MATCHES "Avx2\\.cpp$")
      set(flags -mavx2)
    else()
      message(FATAL_ERROR "${source}: a vector kernel file ends in its tier (Sse2, Ssse3, Sse41, Avx2)")
    endif()
    set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS ${flags} -ffp-contract=off)
  endforeach()
endfunction()

# suite_bundle_module(NAME BUNDLE dir MAP file SOURCES ... LIBS ...): a
# deliverable's loadable module NAME.so in its bundle folder. The glue
# libraries (LIBS) are linked in whole, the version script (MAP) exports the
# entry points only, and the module finds the platform library through its
# RUNPATH from the build tree and from the install prefix.
function(suite_bundle_module name)
  cmake_parse_arguments(A "" "BUNDLE;MAP" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${SUITE_WARNINGS})
  set(whole)
  foreach(lib ${A_LIBS})
    list(APPEND whole "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
  endforeach()
  target_link_libraries(${name} PRIVATE ${whole} suite_platform)
  target_link_options(${name} PRIVATE "LINKER:--version-script=${A_MAP}" "LINKER:--enable-new-dtags")
  # Every symbol must resolve at link time, except in sanitizer builds, whose
  # runtime lives in the host executable.
  if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    target_link_options(${name} PRIVATE "LINKER:--no-undefined")
  endif()
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${A_BUNDLE}
    LINK_DEPENDS ${A_MAP}
    BUILD_RPATH "$<TARGET_FILE_DIR:suite_platform>"
    INSTALL_RPATH "$ORIGIN/../../lib")
endfunction()

# suite_bundle_resources(NAME BUNDLE dir SOURCE file LIBS ...): the resource
# list of bundle module NAME, <bundle>/Resources/NAME.resources.plist, written
# at build time by a tool built from SOURCE (which takes the output path).
function(suite_bundle_resources name)
  cmake_parse_arguments(A "" "BUNDLE;SOURCE" "LIBS" ${ARGN})
  string(TOLOWER ${name} tool)
  set(tool ${tool}_resources)
  add_executable(${tool} ${A_SOURCE})
  target_link_libraries(${tool} PRIVATE ${A_LIBS} suite_platform)
  set(list ${A_BUNDLE}/Resources/${name}.resources.plist)
  add_custom_command(
    OUTPUT ${list}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${A_BUNDLE}/Resources
    COMMAND ${tool} ${list}
    DEPENDS ${tool}
    COMMENT "Writing the ${name} resource list")
  add_custom_target(${name}_resources ALL DEPENDS ${list})
  add_dependencies(${name} ${name}_resources)
endfunction()

# suite_register_library(NAME FOLDER DEPS ...): records the folder a library
# owns and the libraries whose public headers it may include.
function(suite_register_library name folder)
  set_property(GLOBAL APPEND PROPERTY SUITE_LIBRARIES ${name})
  set_property(TARGET ${name} PROPERTY SUITE_FOLDER "${folder}")
  set_property(TARGET ${name} PROPERTY SUITE_DEPS ${ARGN})
endfunction()

# The libraries a library may include from: its registered dependencies and
# theirs, as far as they are suite libraries.
function(_suite_dependency_closure out name)
  get_property(all GLOBAL PROPERTY SUITE_LIBRARIES)
  set(seen)
  set(todo ${name})
  while(todo)
    list(POP_FRONT todo lib)
    if(lib IN_LIST seen OR NOT lib IN_LIST all)
      continue()
    endif()
    list(APPEND seen ${lib})
    get_property(deps TARGET ${lib} PROPERTY SUITE_DEPS)
    list(APPEND todo ${deps})
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# suite_check_includes(): called once every library is defined. For each
# library, a build step reads the #include lines of its sources and of the
# headers in its folder and fails the build when one names a folder the
# library does not depend on, a folder that belongs to no library, or an
# internal header (under internal/) of another library. Libraries that share a
# folder are checked as one. Test-side libraries (in testing/ or tests/
# folders) may include the internal headers of what they depend on.
function(suite_check_includes)
  get_property(libs GLOBAL PROPERTY SUITE_LIBRARIES)
  set(owners)
  foreach(lib ${libs})
    get_property(folder TARGET ${lib} PROPERTY SUITE_FOLDER)
    if(NOT folder STREQUAL "")
      list(APPEND owners "${folder}")
    endif()
  endforeach()
  foreach(lib ${libs})
    get_property(folder TARGET ${lib} PROPERTY SUITE_FOLDER)
    if(folder STREQUAL "")
      continue()  # an aggregate of other libraries, with no files of its own
    endif()
    set(allowed)
    set(sources)
    foreach(other ${libs})
      get_property(otherFolder TARGET ${other} PROPERTY SUITE_FOLDER)
      if(otherFolder STREQUAL folder)
        _suite_dependency_closure(closure ${other})
        foreach(dep ${closure})
          get_property(depFolder TARGET ${dep} PROPERTY SUITE_FOLDER)
          list(APPEND allowed "${depFolder}")
        endforeach()
        get_property(otherSources TARGET ${other} PROPERTY SUITE_SOURCES)
        list(APPEND sources ${otherSources})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES allowed)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${folder}/*.h")
    set(testing 0)
    if(folder MATCHES "(^|/)(testing|tests)(/|$)")
      set(testing 1)
    endif()
    set(stamp "${CMAKE_BINARY_DIR}/include_checks/${lib}.stamp")
    string(REPLACE ";" "|" owners_arg "${owners}")
    string(REPLACE ";" "|" allowed_arg "${allowed}")
    string(REPLACE ";" "|" sources_arg "${sources}")
    add_custom_command(
      OUTPUT "${stamp}"
      COMMAND ${CMAKE_COMMAND} "-DROOT=${PROJECT_SOURCE_DIR}" "-DLIBRARY=${lib}" "-DFOLDER=${folder}"
              "-DOWNERS=${owners_arg}" "-DALLOWED=${allowed_arg}" "-DSOURCES=${sources_arg}"
              "-DTESTING=${testing}" "-DSTAMP=${stamp}" -P "${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake"
      DEPENDS ${headers} ${sources} "${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake"
      COMMENT "Checking the includes of ${lib}"
      VERBATIM)
    add_custom_target(${lib}_includes ALL DEPENDS "${stamp}")
  endforeach()
endfunction()

# suite_test(NAME SOURCES ... [DEPS ...] [LABELS ...] [TIMEOUT s] [OWN_MAIN])
# One GoogleTest executable registered with CTest; every test gets a label and a timeout.
# OWN_MAIN: the sources define main (which runs the tests), not GoogleTest's.
function(suite_test name)
  if(NOT SUITE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "OWN_MAIN" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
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
  if(A_OWN_MAIN)
    target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest)
  else()
    target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main)
  endif()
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
