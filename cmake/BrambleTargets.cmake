# Shared helpers for Bramble's own targets: warnings, sanitizers, tests, fuzzers, benchmarks.
include_guard(GLOBAL)

set(BRAMBLE_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

if(BRAMBLE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(BRAMBLE_FUZZ)
  # The fuzz tree builds only the fuzz targets and what they link.
  add_custom_target(bramble_fuzzers)
  # Every library is instrumented for coverage; only the fuzz executables get the driver.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# LLVM's linker where the toolchain can use it: it links the large (sanitizer) test programs
# about 2.5 times faster than the GNU linker (the ASan tree's links: 97 s with it, 41 s with lld).
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld BRAMBLE_HAVE_LLD)
if(BRAMBLE_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Warnings as errors on our own code only (vendor headers are included as SYSTEM).
function(bramble_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # GCC 12 at -O3 reports a false -Wrestrict inside std::string (GCC bug 105329).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-error=restrict)
  endif()
endfunction()

# bramble_library(<name> [STATIC|INTERFACE] SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# A library whose headers are included as "folder/file.h" from the project root.
function(bramble_library name)
  cmake_parse_arguments(ARG "INTERFACE" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(ARG_INTERFACE)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${BRAMBLE_ROOT})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${BRAMBLE_ROOT})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    bramble_warnings(${name})
  endif()
endfunction()

# Every program of a sanitizer build gets the sanitizer's run-time defaults of this project.
function(bramble_sanitizer_defaults target)
  if(BRAMBLE_SANITIZE)
    target_sources(${target} PRIVATE ${BRAMBLE_ROOT}/cmake/SanitizerDefaults.cpp)
  endif()
endfunction()

# bramble_shared_pch(<name> LIBS ... HEADERS ...): a precompiled header of HEADERS that
# programs reuse with target_precompile_headers(<program> REUSE_FROM <name>). Its flags must be
# those of the programs, hence the same libraries and warnings.
function(bramble_shared_pch name)
  cmake_parse_arguments(ARG "" "" "LIBS;HEADERS" ${ARGN})
  add_library(${name} OBJECT ${BRAMBLE_ROOT}/cmake/Empty.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
  bramble_warnings(${name})
endfunction()

# The test framework's headers, compiled once into a precompiled header that every GoogleTest
# program reuses (they are the heaviest part of most test sources).
function(bramble_test_pch)
  if(TARGET bramble_test_pch)
    return()
  endif()
  find_package(GTest REQUIRED)
  bramble_shared_pch(bramble_test_pch LIBS GTest::gmock GTest::gtest
    HEADERS <gmock/gmock.h> <gtest/gtest.h> <string> <vector> <map> <memory> <functional>
            <thread> <chrono> <atomic> <sstream>)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(bramble_test_pch PRIVATE -Wno-error=array-bounds -Wno-error=stringop-overflow)
  endif()
endfunction()

# Programs whose tests the ThreadSanitizer tree runs (labels http, concurrency and load), so that
# it builds only those: target bramble_threaded_tests.
if(NOT TARGET bramble_threaded_tests)
  add_custom_target(bramble_threaded_tests)
endif()

# bramble_test(<name> SOURCES ... [LIBS ...] [TIMEOUT s] [LABELS ...] [RESOURCE_LOCK name] [NO_PCH])
# One GoogleTest executable; every test case in it becomes a CTest test. NO_PCH: for programs
# whose compile flags differ from the shared precompiled header's (Qt's -fPIC).
function(bramble_test name)
  if(NOT BRAMBLE_TESTS OR BRAMBLE_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "NO_PCH" "TIMEOUT;RESOURCE_LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  find_package(GTest REQUIRED)
  include(GoogleTest)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${BRAMBLE_ROOT})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  bramble_warnings(${name})
  bramble_sanitizer_defaults(${name})
  if(NOT ARG_NO_PCH)
    bramble_test_pch()
    target_precompile_headers(${name} REUSE_FROM bramble_test_pch)
  endif()
  # Through the precompiled header GCC 12 reports std::string's inlined copies in test
  # expressions as out of bounds (the false positive of GCC bug 105329, which otherwise stays
  # hidden in the system header): a warning there, not an error.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -Wno-error=array-bounds -Wno-error=stringop-overflow)
  endif()
  if(ARG_LABELS MATCHES "http|concurrency|load")
    add_dependencies(bramble_threaded_tests ${name})
  endif()
  # RESOURCE_LOCK: the test cases of one program that must not run at the same time (each runs
  # as a process of its own, and they share what lies beside the program, its settings file).
  set(lock)
  if(ARG_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}" ${lock})
endfunction()

# bramble_fuzz(<name> SOURCES ... [LIBS ...]) — built only in the fuzz tree (clang).
# scripts/test runs each one for a while against tests/fuzz/corpus/<name>.
function(bramble_fuzz name)
  if(NOT BRAMBLE_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${BRAMBLE_ROOT})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  bramble_warnings(${name})
  add_dependencies(bramble_fuzzers ${name})
endfunction()

# bramble_bench(<name> SOURCES ... [LIBS ...]) — a Google Benchmark executable in bin/bench.
function(bramble_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${BRAMBLE_ROOT})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  bramble_warnings(${name})
endfunction()

# Adds every immediate sub-folder of the current folder that has a CMakeLists.txt.
function(bramble_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
