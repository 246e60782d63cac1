# Shared helpers for the folder CMakeLists.

# g++ 12 reports out-of-bounds and overlapping copies inside its own string and vector code when it
# inlines that code into string building and assignment at -O2 and above, with bounds no object
# could have (sizes near 2^63), and members of tables of cases built from initialiser lists as
# maybe uninitialised inside its vector code. The test and benchmark code of builds without
# sanitizers turns those five warnings off; the libraries, the plug-in and the tools keep them.
set(WAVORIC_GCC12_STRING_WARNINGS)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  set(WAVORIC_GCC12_STRING_WARNINGS -Wno-restrict -Wno-stringop-overflow -Wno-stringop-overread
      -Wno-array-bounds -Wno-maybe-uninitialized)
endif()

# Test, benchmark and other non-product executables compile as unity builds: their files are
# compiled together in batches, so the headers they share (GoogleTest above all) are parsed once
# per batch instead of once per file. Names in a file's anonymous namespace must therefore be
# unique among the files of its target. A test executable's batches hold 32 files: its files
# share much more (GoogleTest, the test benches), and each test file keeps its names in a
# namespace of its own.
set(WAVORIC_UNITY_BATCH 16)
set(WAVORIC_TEST_UNITY_BATCH 32)
function(wavoric_unity_build name)
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${WAVORIC_UNITY_BATCH})
endfunction()

# wavoric_unity_groups(TARGET SIZE NAME SOURCES...)
# Compiles SOURCES of TARGET in unity batches of their own, named NAME_1, NAME_2, ..., of at most
# SIZE files each and filled evenly, instead of the target's running batches: a file that joins
# or leaves SOURCES then moves files between these batches only, where it would shift every later
# batch of the target. The target's sources that no call names are compiled alone. Source lists
# given relative to the current folder, which defines TARGET.
function(wavoric_unity_groups target size name)
  set(sources ${ARGN})
  list(LENGTH sources count)
  if(count EQUAL 0)
    return()
  endif()
  math(EXPR batches "(${count} + ${size} - 1) / ${size}")
  math(EXPR per_batch "(${count} + ${batches} - 1) / ${batches}")
  set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
  set(index 0)
  foreach(source ${sources})
    math(EXPR batch "${index} / ${per_batch} + 1")
    set_source_files_properties(${source} PROPERTIES UNITY_GROUP ${name}_${batch})
    math(EXPR index "${index} + 1")
  endforeach()
endfunction()

# wavoric_unity_folders(TARGET SIZE FOLDER...)
# Compiles TARGET's sources folder by folder in unity batches of at most SIZE files: each FOLDER
# names a list variable `FOLDER_sources` of the caller, the sources of one folder, and the folders
# in their order fill batches whole (a batch named after its first folder); a folder of more than
# SIZE files gets batches of its own (wavoric_unity_groups). A file that joins or leaves a folder
# then changes its folder's batch only, as long as that batch keeps to SIZE, where the running
# batches would shift every later batch; and the target compiles in as few batches as before.
function(wavoric_unity_folders target size)
  set(pack)
  set(pack_name)
  set(pack_size 0)
  foreach(folder ${ARGN})
    set(sources ${${folder}_sources})
    list(LENGTH sources count)
    math(EXPR together "${pack_size} + ${count}")
    if(pack AND together GREATER size)
      set_source_files_properties(${pack} PROPERTIES UNITY_GROUP ${pack_name})
      set(pack)
      set(pack_size 0)
    endif()
    if(count GREATER size)
      wavoric_unity_groups(${target} ${size} ${folder} ${sources})
    elseif(count GREATER 0)
      if(NOT pack)
        set(pack_name ${folder})
      endif()
      list(APPEND pack ${sources})
      math(EXPR pack_size "${pack_size} + ${count}")
    endif()
  endforeach()
  if(pack)
    set_source_files_properties(${pack} PROPERTIES UNITY_GROUP ${pack_name})
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
endfunction()

# wavoric_library(NAME SOURCES... [DEPS libs...])
# One static library per layer; the plug-in and the tests link the same objects.
function(wavoric_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES WAVORIC_LIBRARY ON)
  wavoric_unity_build(${name})
  if(WAVORIC_SANITIZE AND name IN_LIST WAVORIC_SANITIZE_UNOPTIMIZED)
    target_compile_options(${name} PRIVATE -O0)
  endif()
  if(WAVORIC_FUZZ_COVERAGE AND name IN_LIST WAVORIC_FUZZ_COVERED)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# wavoric_test_code(TARGET)
# Compiles TARGET as the tests' own code: at WAVORIC_TEST_OPTIONS, as code of an executable, with
# the tests' precompiled header (made by the test support library). Test executables and the
# static libraries of test code that only executables link (the benches, fixtures and probes of
# tests/support) are compiled so, and the test support library, which makes the header.
# A precompiled header is taken only by code compiled with the definitions it was made with:
# every such target gets GoogleTest's (GTEST_HAS_PTHREAD, an option of its imported target), which
# the support libraries that do not link GoogleTest would lack (g++ then compiles them without
# the header and warns, clang takes the header's definition without a word).
function(wavoric_test_code name)
  if(NOT name STREQUAL "wavoric_test_support")
    target_precompile_headers(${name} REUSE_FROM wavoric_test_support)
    target_compile_options(${name} PRIVATE
      $<TARGET_PROPERTY:GTest::gtest,INTERFACE_COMPILE_OPTIONS>)
  endif()
  target_compile_options(${name} PRIVATE ${WAVORIC_TEST_OPTIONS})
  get_target_property(type ${name} TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${name} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
  endif()
endfunction()

# wavoric_test(NAME SOURCES... [DEPS libs...] [SHARDS n] [COST c])
# One GoogleTest executable per folder of tests/, registered with CTest as one entry, built as a
# unity build. Every test executable shares one precompiled header (GoogleTest, GoogleMock and the
# project headers most tests include; made by the test support library). The test's own code
# compiles at WAVORIC_TEST_OPTIMIZE (-O0) in every configuration (WAVORIC_TEST_OPTIONS, see the
# top-level list): it does not ship, and the libraries it calls keep the configuration's
# optimisation. A test source that defines lane kernels sets its own level (see tests/kit).
#
# COST c starts the entry of an executable of several seconds early (CTest starts the highest
# cost first; a fresh build has no timings of its own, and a long entry started last leaves the
# other processors idle at the end). SHARDS n splits a long test into n CTest entries (`NAME/1`,
# ... `NAME/n`), each running every n-th test of the executable (GoogleTest's sharding), so that
# `ctest -j` keeps every processor busy to the end instead of waiting on one long executable.
function(wavoric_test name)
  cmake_parse_arguments(ARG "" "SHARDS;COST" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  wavoric_test_code(${name})
  wavoric_unity_build(${name})
  set_target_properties(${name} PROPERTIES UNITY_BUILD_BATCH_SIZE ${WAVORIC_TEST_UNITY_BATCH})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} wavoric_test_support GTest::gtest GTest::gmock)
  set(environment "WAVORIC_SOURCE_DIR=${PROJECT_SOURCE_DIR};WAVORIC_BINARY_DIR=${PROJECT_BINARY_DIR}")
  if(NOT ARG_SHARDS OR ARG_SHARDS LESS 2)
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
    if(ARG_COST)
      set_tests_properties(${name} PROPERTIES COST ${ARG_COST})
    endif()
    set_target_properties(${name} PROPERTIES WAVORIC_CTEST_ENTRIES ${name})
    return()
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  set(entries)
  foreach(shard RANGE ${last})
    math(EXPR number "${shard} + 1")
    add_test(NAME ${name}/${number} COMMAND ${name} --gtest_color=no)
    # A high cost starts the shards first, ahead of the short tests.
    set_tests_properties(${name}/${number} PROPERTIES COST 100 ENVIRONMENT
      "${environment};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard}")
    list(APPEND entries ${name}/${number})
  endforeach()
  set_target_properties(${name} PROPERTIES WAVORIC_CTEST_ENTRIES "${entries}")
endfunction()

# wavoric_test_environment(NAME VARIABLE=VALUE)
# Adds a variable to the environment of every CTest entry of the test executable NAME.
function(wavoric_test_environment name variable)
  get_target_property(entries ${name} WAVORIC_CTEST_ENTRIES)
  set_property(TEST ${entries} APPEND PROPERTY ENVIRONMENT "${variable}")
endfunction()

# wavoric_test_apart(NAME ENTRY FILTER [COST c] [ENVIRONMENT VARIABLE=VALUE...])
# Runs the tests of the test executable NAME that the GoogleTest filter FILTER selects in a CTest
# entry of their own, ENTRY, with the given environment, and leaves them out of NAME's other
# entries (their GTEST_FILTER names every group set apart so far).
function(wavoric_test_apart name entry filter)
  cmake_parse_arguments(ARG "" "COST" "ENVIRONMENT" ${ARGN})
  add_test(NAME ${entry} COMMAND ${name} --gtest_color=no --gtest_filter=${filter})
  set_tests_properties(${entry} PROPERTIES ENVIRONMENT
    "WAVORIC_SOURCE_DIR=${PROJECT_SOURCE_DIR};WAVORIC_BINARY_DIR=${PROJECT_BINARY_DIR};${ARG_ENVIRONMENT}")
  if(ARG_COST)
    set_tests_properties(${entry} PROPERTIES COST ${ARG_COST})
  endif()
  get_target_property(apart ${name} WAVORIC_TESTS_APART)
  if(apart)
    set(apart "${apart}:${filter}")
  else()
    set(apart "${filter}")
  endif()
  set_target_properties(${name} PROPERTIES WAVORIC_TESTS_APART "${apart}")
  get_target_property(entries ${name} WAVORIC_CTEST_ENTRIES)
  foreach(other ${entries})
    get_test_property(${other} ENVIRONMENT environment)
    list(FILTER environment EXCLUDE REGEX "^GTEST_FILTER=")
    list(APPEND environment "GTEST_FILTER=-${apart}")
    set_tests_properties(${other} PROPERTIES ENVIRONMENT "${environment}")
  endforeach()
endfunction()

# wavoric_plugin_link_options(TARGET)
# Link options of a plug-in library. The symbols of the static libraries it links stay local
# (-Wl,--exclude-libs,ALL): a host that defines a symbol of the same name can then never stand in
# for one of ours, so the plug-in's calls stay inside it and dladdr on one of its own functions
# names its own file (the design resource is found that way).
function(wavoric_plugin_link_options target)
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL)
endfunction()

# The ThreadSanitizer tests link ThreadSanitizer copies of the libraries they reach: each library
# is compiled once more with ThreadSanitizer (`<library>_tsan`, made on first use from the
# library's own sources, unity batches, definitions and links, so the copy never goes stale and a
# file that joins a module family recompiles that family's batches of it only) and shared by every
# ThreadSanitizer test. Only the libraries those tests link are compiled so, at -O0: a quarter
# less compile time than -O1, and the tests, short as they are, take no longer.
set(WAVORIC_TSAN_OPTIONS -Wall -Wextra -Wno-unused-parameter -ffp-contract=off -fno-fast-math
    -Wno-psabi -fsanitize=thread -fno-omit-frame-pointer -O0 -g1)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  list(APPEND WAVORIC_TSAN_OPTIONS -Wno-inconsistent-missing-override)
endif()
if(WAVORIC_WERROR)
  list(APPEND WAVORIC_TSAN_OPTIONS -Werror)
endif()
# The standard headers most of the libraries' files include, precompiled once for all the copies
# (by the first copy made; the others reuse it): without optimisation a file spends most of its
# time parsing them, and the copies compile a fifth faster so. The libraries' own builds parse
# them as written (optimised code gains little), so a file missing an include still fails there.
set(WAVORIC_TSAN_HEADERS <algorithm> <array> <atomic> <bit> <chrono> <cmath> <condition_variable>
    <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <deque> <filesystem> <fstream> <functional>
    <iterator> <limits> <list> <map> <memory> <mutex> <new> <numbers> <optional> <set> <span>
    <string> <string_view> <thread> <type_traits> <unordered_map> <unordered_set> <utility>
    <vector>)
function(wavoric_tsan_library lib)
  if(TARGET ${lib}_tsan)
    return()
  endif()
  get_target_property(sources ${lib} SOURCES)
  get_target_property(dir ${lib} SOURCE_DIR)
  get_target_property(mode ${lib} UNITY_BUILD_MODE)
  set(absolute)
  foreach(src ${sources})
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${dir} OUTPUT_VARIABLE path)
    list(APPEND absolute ${path})
    get_source_file_property(skip ${path} DIRECTORY ${dir} SKIP_UNITY_BUILD_INCLUSION)
    if(skip)
      set_source_files_properties(${path} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
    # The library's own batches (wavoric_unity_groups: a module family's), so that a file that
    # joins one recompiles that batch of the copy only, as in the library.
    if(mode STREQUAL "GROUP")
      get_source_file_property(group ${path} DIRECTORY ${dir} UNITY_GROUP)
      if(group)
        set_source_files_properties(${path} PROPERTIES UNITY_GROUP ${group})
      endif()
    endif()
  endforeach()
  add_library(${lib}_tsan STATIC EXCLUDE_FROM_ALL ${absolute})
  wavoric_unity_build(${lib}_tsan)
  if(mode STREQUAL "GROUP")
    set_target_properties(${lib}_tsan PROPERTIES UNITY_BUILD_MODE GROUP)
  endif()
  foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS)
    get_target_property(value ${lib} ${property})
    if(value)
      set_property(TARGET ${lib}_tsan PROPERTY ${property} ${value})
    endif()
  endforeach()
  set_property(TARGET ${lib}_tsan PROPERTY COMPILE_OPTIONS ${WAVORIC_TSAN_OPTIONS})
  get_property(owner GLOBAL PROPERTY WAVORIC_TSAN_HEADERS_OWNER)
  if(owner)
    target_precompile_headers(${lib}_tsan REUSE_FROM ${owner})
  else()
    target_precompile_headers(${lib}_tsan PRIVATE ${WAVORIC_TSAN_HEADERS})
    set_property(GLOBAL PROPERTY WAVORIC_TSAN_HEADERS_OWNER ${lib}_tsan)
  endif()
  get_target_property(links ${lib} LINK_LIBRARIES)
  if(NOT links)
    set(links)  # a library without dependencies
  endif()
  foreach(link ${links})
    if(TARGET ${link})
      get_target_property(is_wavoric ${link} WAVORIC_LIBRARY)
      if(is_wavoric)
        wavoric_tsan_library(${link})
        set(link ${link}_tsan)
      endif()
    endif()
    target_link_libraries(${lib}_tsan PUBLIC ${link})
  endforeach()
endfunction()

# wavoric_tsan_test(NAME SOURCES... LIBRARIES libs...)
# A test under ThreadSanitizer, which cannot share objects with the AddressSanitizer build: its
# sources compiled with ThreadSanitizer, linked with the ThreadSanitizer copies of the given
# libraries. One CTest entry, halting at the first report. Made in the sanitizer build only
# (WAVORIC_SANITIZE), the build that runs the tests.
function(wavoric_tsan_test name)
  if(NOT WAVORIC_SANITIZE)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set_property(TARGET ${name} PROPERTY COMPILE_OPTIONS ${WAVORIC_TSAN_OPTIONS})
  # The build's own link options (AddressSanitizer's) give way to ThreadSanitizer's; lld stays.
  set_property(TARGET ${name} PROPERTY LINK_OPTIONS -fsanitize=thread)
  if(WAVORIC_HAVE_LLD)
    set_property(TARGET ${name} APPEND PROPERTY LINK_OPTIONS -fuse-ld=lld)
  endif()
  foreach(lib ${ARG_LIBRARIES})
    wavoric_tsan_library(${lib})
    target_link_libraries(${name} PRIVATE ${lib}_tsan)
  endforeach()
  target_link_libraries(${name} PRIVATE pthread ${CMAKE_DL_LIBS})
  wavoric_unity_build(${name})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1")
endfunction()
