# zova_test(NAME <name> SOURCES <files...> LIBS <libs...> [LABELS <label>]
#           [TIMEOUT <s>] [RESOURCE_LOCK <name>] [TEST_PREFIX <text>])
# Builds one GoogleTest executable and registers its tests with CTest (each
# test on its own; in the Windows build, the whole program as one test).
# Tests labelled "concurrency" are also built and run under ThreadSanitizer.
# Tests that hold the same RESOURCE_LOCK (e.g. a fixed port) never run at once.
# TEST_PREFIX goes before each CTest name (two programs built from one source).
# One label at most: test discovery hands its properties on through a
# command line that splits a list, so a second label would become a stray
# property name.
include(GoogleTest)
if(NOT TARGET concurrency-tests)
  add_custom_target(concurrency-tests)
endif()
function(zova_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT;RESOURCE_LOCK;TEST_PREFIX" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  zova_windows_manifest(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} zova_gtest_main GTest::gtest GTest::gmock Threads::Threads)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # Skipped only when the program says so after a run without failures.
  set(props TIMEOUT ${T_TIMEOUT} SKIP_REGULAR_EXPRESSION "ZOVA-TESTS-SKIPPED")
  list(LENGTH T_LABELS label_count)
  if(label_count GREATER 1)
    message(FATAL_ERROR "zova_test(${T_NAME}): one label at most, not ${T_LABELS}")
  endif()
  if(T_LABELS)
    list(APPEND props LABELS ${T_LABELS})
  endif()
  if(T_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  if(WIN32)
    # Under Wine each process costs a fraction of a second: the Windows build
    # runs each test program once, as one CTest test named after it.
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES ${props})
  else()
    gtest_discover_tests(${T_NAME} PROPERTIES ${props} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${T_TEST_PREFIX}")
  endif()
  if("concurrency" IN_LIST T_LABELS)
    add_dependencies(concurrency-tests ${T_NAME})
  endif()
endfunction()
