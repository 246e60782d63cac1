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

# wavoric_test(NAME SOURCES... [DEPS libs...])
# One GoogleTest executable per folder of tests/, registered with CTest as one entry.
function(wavoric_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} wavoric_test_support GTest::gtest GTest::gmock)
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT
    "WAVORIC_SOURCE_DIR=${PROJECT_SOURCE_DIR};WAVORIC_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()
