# parvane_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
#   One library per folder, named parvane_<name>; headers are included as
#   "<folder>/<file>.h" from the project root.
function(parvane_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(parvane_${name} ${ARG_SOURCES})
  target_include_directories(parvane_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(parvane_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# parvane_tests(<name> SOURCES ... [DEPS ...] [ENVIRONMENT ...])
#   A GoogleTest program whose cases are registered with ctest one by one.
function(parvane_tests name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} parvane_testmain)
  # Test bodies are compiled without optimisation in every build type: most of
  # an optimised build's time went into optimising assertion macros, which buys
  # nothing when they run. The libraries under test keep their build type.
  target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-O0 -g1>)
  # GoogleTest's header is a third of a test file's compile time: each test
  # program parses it once.
  target_precompile_headers(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h$<ANGLE-R>>)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
endfunction()

include(GoogleTest)
