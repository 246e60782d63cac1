# Shared helpers for the folder CMakeLists.

# wavoric_library(NAME SOURCES... [DEPS libs...])
# One static library per layer; the plug-in and the tests link the same objects.
function(wavoric_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# Test, benchmark and other non-product executables compile as unity builds: their files are
# compiled together in batches, so the headers they share (GoogleTest above all) are parsed once
# per batch instead of once per file. Names in a file's anonymous namespace must therefore be
# unique among the files of its target.
set(WAVORIC_UNITY_BATCH 16)
function(wavoric_unity_build name)
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${WAVORIC_UNITY_BATCH})
endfunction()

# wavoric_test(NAME SOURCES... [DEPS libs...])
# One GoogleTest executable per folder of tests/, registered with CTest as one entry, built as a
# unity build. Every test executable shares one precompiled GoogleTest and GoogleMock header
# (made by the test support library).
function(wavoric_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_precompile_headers(${name} REUSE_FROM wavoric_test_support)
  wavoric_unity_build(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} wavoric_test_support GTest::gtest GTest::gmock)
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT
    "WAVORIC_SOURCE_DIR=${PROJECT_SOURCE_DIR};WAVORIC_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()

# wavoric_plugin_link_options(TARGET)
# Link options of a plug-in library. The symbols of the static libraries it links stay local
# (-Wl,--exclude-libs,ALL): a host that defines a symbol of the same name can then never stand in
# for one of ours, so the plug-in's calls stay inside it and dladdr on one of its own functions
# names its own file (the design resource is found that way).
function(wavoric_plugin_link_options target)
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL)
endfunction()

# wavoric_tsan_test(NAME SOURCES... LIBRARIES libs...)
# A test under ThreadSanitizer, which cannot share objects with the AddressSanitizer build: the
# sources of the given libraries are compiled again (taken from the libraries, so the list never
# goes stale) with the inherited sanitizer options replaced. One CTest entry, halting at the
# first report.
function(wavoric_tsan_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  set(sources ${ARG_SOURCES})
  foreach(lib ${ARG_LIBRARIES})
    get_target_property(lib_sources ${lib} SOURCES)
    get_target_property(lib_dir ${lib} SOURCE_DIR)
    foreach(src ${lib_sources})
      list(APPEND sources ${lib_dir}/${src})
    endforeach()
  endforeach()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set_property(TARGET ${name} PROPERTY COMPILE_OPTIONS
    -Wall -Wextra -Wno-unused-parameter -ffp-contract=off -fsanitize=thread -fno-omit-frame-pointer -O1 -g1)
  set_property(TARGET ${name} PROPERTY LINK_OPTIONS -fsanitize=thread)
  target_link_libraries(${name} PRIVATE pthread ${CMAKE_DL_LIBS})
  wavoric_unity_build(${name})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1")
endfunction()
