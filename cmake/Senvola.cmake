# Shared CMake helpers.

# Adds every direct sub-folder of <parent> that has a CMakeLists.txt.
function(senvola_add_subfolders parent)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR}/${parent} ${CMAKE_SOURCE_DIR}/${parent}/*)
  list(SORT children)
  foreach(child ${children})
    if(EXISTS ${CMAKE_SOURCE_DIR}/${parent}/${child}/CMakeLists.txt)
      add_subdirectory(${parent}/${child})
    endif()
  endforeach()
endfunction()

# Marks a helper program target with its build stage (default: the SENVOLA_BUILD_STAGE option).
function(senvola_program target)
  cmake_parse_arguments(ARG "" "STAGE" "" ${ARGN})
  if(NOT DEFINED ARG_STAGE)
    set(ARG_STAGE ${SENVOLA_BUILD_STAGE})
  endif()
  target_compile_definitions(${target} PRIVATE SENVOLA_BUILD_STAGE=${ARG_STAGE})
endfunction()

# A GoogleTest executable from the given sources, registered with CTest.
function(senvola_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()

# A libFuzzer target fuzz_<name> in the current build folder, where scripts/test looks for it
# (seeds: corpus/<name> beside the sources).
function(senvola_fuzz name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(fuzz_${name} ${ARG_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
