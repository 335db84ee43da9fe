# Helpers shared by every folder of the build.

# kv_library(name DEPS ...): a static library of every .cc file in the calling folder.
function(kv_library name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# kv_tests(LIBS ... [ENVIRONMENT VAR=value ...]): one GoogleTest program per *_test.cc in
# the calling folder, named after the folder and the file (tests/engine/base/stream_test.cc ->
# engine_base_stream_test), registered with CTest; ENVIRONMENT is set for every test run.
function(kv_tests)
  cmake_parse_arguments(A "" "" "LIBS;ENVIRONMENT" ${ARGN})
  set(props TIMEOUT 600)
  if(A_ENVIRONMENT)
    list(APPEND props ENVIRONMENT "${A_ENVIRONMENT}")
  endif()
  find_package(GTest REQUIRED)
  include(GoogleTest)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix "${rel}")
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  foreach(src ${tests})
    get_filename_component(stem ${src} NAME_WE)
    set(t ${prefix}_${stem})
    add_executable(${t} ${src})
    target_link_libraries(${t} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    target_compile_definitions(${t} PRIVATE KV_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
                                            KV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    gtest_discover_tests(${t} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES ${props})
  endforeach()
endfunction()

# kv_bench(name LIBS ...): a Google Benchmark program from name.cc in the calling folder.
function(kv_bench name)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cc)
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
