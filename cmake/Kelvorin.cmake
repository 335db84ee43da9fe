# Helpers shared by every folder of the build.

# kv_library(name [RECURSE] DEPS ...): a static library of every .cc file in the calling
# folder, and with RECURSE in its subfolders too (a library split into folders by concept).
function(kv_library name)
  cmake_parse_arguments(A "RECURSE" "" "DEPS" ${ARGN})
  if(A_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# Test and benchmark sources in a sanitizer build are compiled at -O0 -g1: they
# are most of the build's compile time, and their speed matters little under
# the sanitizers. The libraries stay at -O1 -g.
function(kv_quick_compile target)
  if(KV_SANITIZE)
    target_compile_options(${target} PRIVATE -O0 -g1)
  endif()
endfunction()

# kv_tests(LIBS ... [ENVIRONMENT VAR=value ...]): one GoogleTest program per
# *_test.cc in the calling folder, named after the folder and the file (tests/engine/base/stream_test.cc ->
# engine_base_stream_test), registered with CTest as one test each (one process
# start per program, not per case). GUI tests need no display: every test runs
# with the offscreen Qt platform, and with ENVIRONMENT when given.
function(kv_tests)
  cmake_parse_arguments(A "" "" "LIBS;ENVIRONMENT" ${ARGN})
  find_package(GTest REQUIRED)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix "${rel}")
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  set(props TIMEOUT 600)
  if(A_ENVIRONMENT)
    list(APPEND props ENVIRONMENT "${A_ENVIRONMENT}")
  endif()
  foreach(src ${tests})
    get_filename_component(stem ${src} NAME_WE)
    set(t ${prefix}_${stem})
    add_executable(${t} ${src})
    target_link_libraries(${t} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    target_compile_definitions(${t} PRIVATE KV_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
                                            KV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    kv_quick_compile(${t})
    add_test(NAME ${t} COMMAND ${t})
    set_tests_properties(${t} PROPERTIES TIMEOUT 600
                         ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${A_ENVIRONMENT}")
  endforeach()
endfunction()

# kv_bench(name LIBS ...): a Google Benchmark program from name.cc in the calling folder.
function(kv_bench name)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cc)
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark benchmark::benchmark_main)
  kv_quick_compile(${name})
endfunction()

# kv_program(target): the programs that find each other beside themselves
# (Kelvorin, Varnoth, kv_xls_reader) are built into one folder, bin/.
function(kv_program target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endfunction()
