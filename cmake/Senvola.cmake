# Shared CMake helpers.

# The compiler warnings, in one place. senvola_warnings is for all code; senvola_product_warnings,
# for the product (the programs, the libraries they are made of and the simulated vendor
# libraries), adds sign conversions and, with SENVOLA_WERROR, makes any warning there an error.
add_library(senvola_warnings INTERFACE)
target_compile_options(senvola_warnings INTERFACE -Wall -Wextra)
add_library(senvola_product_warnings INTERFACE)
target_link_libraries(senvola_product_warnings INTERFACE senvola_warnings)
target_compile_options(senvola_product_warnings INTERFACE -Wsign-conversion $<$<BOOL:${SENVOLA_WERROR}>:-Werror>)

# Links the warnings target <warnings> into every compiled target of the given folders and of the
# folders below them, so a new target gets its warnings without being named.
function(senvola_link_warnings warnings)
  foreach(folder ${ARGN})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        # PRIVATE: the options stay with the target and do not pass to what links it.
        target_link_libraries(${target} PRIVATE ${warnings})
      endif()
    endforeach()
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    senvola_link_warnings(${warnings} ${subfolders})
  endforeach()
endfunction()

# Adds every direct sub-folder of <parent> that has a CMakeLists.txt, its targets with the
# warnings of all code.
function(senvola_add_subfolders parent)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR}/${parent} ${CMAKE_SOURCE_DIR}/${parent}/*)
  list(SORT children)
  foreach(child ${children})
    if(EXISTS ${CMAKE_SOURCE_DIR}/${parent}/${child}/CMakeLists.txt)
      add_subdirectory(${parent}/${child})
      senvola_link_warnings(senvola_warnings ${parent}/${child})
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

# The tests' and fuzz targets' own code, in an optimized build with debug information: most of
# the build's time goes into generating that code, so it is optimized less and keeps line tables
# only (enough for a trace). What a test runs of the product is built with the build's own flags:
# the helper programs, the simulated libraries and the product's libraries it links.
set(senvola_test_code_options $<$<CONFIG:RelWithDebInfo>:-O1 -g1>)

# Precompiled headers (SENVOLA_PCH): GoogleTest and nlohmann/json take seconds to read in every
# file that includes them, so each is read once per build into a precompiled header.
# - senvola_test_pch, a program that does nothing, owns the one header of the tests and the fuzz
#   targets (GoogleTest, GoogleMock, nlohmann/json), which they take over (REUSE_FROM), as
#   programs of the same flags; it is built only as what they need.
# - The product takes none: each of its sources builds from its own includes. Its few sources that
#   use nlohmann/json read it themselves, which costs less than every source of their library
#   loading a precompiled one; and g++ 12 warns of bounds in std::string inlined into the helpers
#   with a precompiled header where it does not without one.
if(SENVOLA_PCH AND SENVOLA_TESTS)
  set(owner_source ${CMAKE_BINARY_DIR}/senvola_test_pch.cpp)
  file(CONFIGURE OUTPUT ${owner_source}
    CONTENT "// Owner of the tests' precompiled header (cmake/Senvola.cmake); it does nothing.\nint main() { return 0; }\n")
  add_executable(senvola_test_pch EXCLUDE_FROM_ALL ${owner_source})
  target_link_libraries(senvola_test_pch PRIVATE senvola_warnings GTest::gtest GTest::gmock
    nlohmann_json::nlohmann_json Threads::Threads)
  target_compile_options(senvola_test_pch PRIVATE ${senvola_test_code_options})
  target_precompile_headers(senvola_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp>)
endif()

# Gives <target> (a program) the tests' precompiled header, where there is one.
function(senvola_test_pch target)
  if(TARGET senvola_test_pch)
    target_precompile_headers(${target} REUSE_FROM senvola_test_pch)
  endif()
endfunction()

# A GoogleTest executable from the given sources, registered with CTest. Its sources are compiled
# as one (a unity build): each test source alone spends most of its time on what every one of them
# instantiates again (GoogleTest's, the standard library's and nlohmann/json's templates), so the
# sources of one program share one anonymous namespace and must not define a name twice. The same
# holds for the sources of each library of the product, which scripts/test's sanitizer build
# compiles as one unity source each too (CMAKE_UNITY_BUILD, no batches).
# PROPERTIES: further test properties for every test of the program (COST, say).
function(senvola_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${senvola_test_code_options})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  senvola_test_pch(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 ${ARG_PROPERTIES})
endfunction()

# A libFuzzer target fuzz_<name> in the current build folder, where scripts/test looks for it
# (seeds: corpus/<name> beside the sources).
function(senvola_fuzz name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(fuzz_${name} ${ARG_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_compile_options(fuzz_${name} PRIVATE ${senvola_test_code_options})
  senvola_test_pch(fuzz_${name})
  set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# A vendor library that lacks one function, for the tests of what a helper does then: the objects
# of a simulated library (an OBJECT library) linked once more with <function> kept out of the
# exports by a linker version script, so the simulator's sources are compiled once for every such
# library and the one it stands beside. The library is <folder>/[<SUBFOLDER>/]lib<OUTPUT_NAME>.so;
# <folder> is what a test hands a helper as SENVOLA_SDK_DIR. LIBS: what the library links.
function(senvola_library_without target)
  cmake_parse_arguments(ARG "" "FUNCTION;OBJECTS;OUTPUT_NAME;FOLDER;SUBFOLDER" "LIBS" ${ARGN})
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  file(WRITE ${script} "{ global: *; local: ${ARG_FUNCTION}; };\n")
  add_library(${target} SHARED $<TARGET_OBJECTS:${ARG_OBJECTS}>)
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  target_link_options(${target} PRIVATE LINKER:--version-script=${script})
  set(output ${ARG_FOLDER})
  if(ARG_SUBFOLDER)
    string(APPEND output /${ARG_SUBFOLDER})
  endif()
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${ARG_OUTPUT_NAME}
    PREFIX lib
    LINK_DEPENDS ${script}
    LIBRARY_OUTPUT_DIRECTORY ${output})
endfunction()
