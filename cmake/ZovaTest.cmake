# zova_test(NAME <name> SOURCES <files...> LIBS <libs...> [LABELS <labels...>]
#           [TIMEOUT <s>] [RESOURCE_LOCK <name>])
# Builds one GoogleTest executable and registers its tests with CTest.
# Tests labelled "concurrency" are also built and run under ThreadSanitizer.
# Tests that hold the same RESOURCE_LOCK (e.g. a fixed port) never run at once.
include(GoogleTest)
if(NOT TARGET concurrency-tests)
  add_custom_target(concurrency-tests)
endif()
function(zova_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT;RESOURCE_LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} zova_gtest_main GTest::gtest GTest::gmock Threads::Threads)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # Skipped only when the program says so after a run without failures.
  set(props TIMEOUT ${T_TIMEOUT} SKIP_REGULAR_EXPRESSION "ZOVA-TESTS-SKIPPED")
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if(T_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${T_NAME} PROPERTIES ${props} DISCOVERY_TIMEOUT 60)
  if("concurrency" IN_LIST T_LABELS)
    add_dependencies(concurrency-tests ${T_NAME})
  endif()
endfunction()
