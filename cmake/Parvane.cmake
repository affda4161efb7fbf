# parvane_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
#   One library per folder, named parvane_<name>; headers are included as
#   "<folder>/<file>.h" from the project root.
function(parvane_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(parvane_${name} ${ARG_SOURCES})
  target_include_directories(parvane_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(parvane_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# Test bodies are compiled without optimisation in every build type: most of
# an optimised build's time went into optimising assertion macros, which buys
# nothing when they run. The libraries under test keep their build type.
# Qt's programs are position independent; the shared precompiled header must
# be made with the same code model as every program that uses it.
# Compiled several to a unit, a test file's fixtures on file-local types would
# be reported as if they stood in a header.
set(PARVANE_TEST_COMPILE_OPTIONS $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-O0 -g1> -fPIC
    $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage> -Winvalid-pch)

# parvane_tests(<name> SOURCES ... [ALONE ...] [DEPS ...] [ENVIRONMENT ...])
#   A GoogleTest program whose cases are registered with ctest one by one.
#   Its files are compiled several to a unit; ALONE names those of SOURCES
#   whose file-local helpers share a name with a neighbour's.
function(parvane_tests name)
  cmake_parse_arguments(ARG "" "" "SOURCES;ALONE;DEPS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_ALONE)
    set_source_files_properties(${ARG_ALONE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} parvane_testmain)
  target_compile_options(${name} PRIVATE ${PARVANE_TEST_COMPILE_OPTIONS})
  # GoogleTest's header is a third of a test file's compile time: it is
  # parsed once for all test programs.
  target_precompile_headers(${name} REUSE_FROM parvane_test_pch)
  # Test files share most of their headers: compiled sixteen to a unit, a test
  # program takes half the time to build.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
endfunction()

include(GoogleTest)
