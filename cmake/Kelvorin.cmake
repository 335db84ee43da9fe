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
  kv_precompile(${name})
endfunction()

# Test and benchmark sources in a sanitizer build are compiled at -O0 -g1: they
# are most of the build's compile time, and their speed matters little under
# the sanitizers. The libraries stay at -O1 (and -g1, set for the whole build).
function(kv_quick_compile target)
  if(KV_SANITIZE)
    target_compile_options(${target} PRIVATE -O0 -g1)
  endif()
endfunction()

# Precompiled headers: the standard library, GoogleTest and the most used Qt
# headers are compiled once per flavour into a donor target, and every target
# whose flags match reuses it (REUSE_FROM). Flags must match exactly, so tests
# (-O0 -g1 in a sanitizer build) and libraries (-O1) have their own donors, and
# Qt code (built -fPIC with the Qt module macros) its own. Tests get the plain
# flavour without Qt and the Qt one with Qt Widgets; libraries only the Qt one:
# the engine's small translation units compile faster without a header that
# has to be loaded first (measured). QtTest stays out: it reads
# QT_TESTCASE_BUILDDIR, which differs per folder and would make GCC refuse the
# header. The sets stay small because every use loads the whole header. The
# organizer library takes none: GIO's headers (built with -pthread) must come
# before Qt's, whose "signals" keyword they use as a name.
set(KV_PCH_STD <algorithm> <cstdint> <cstring> <functional> <map> <memory> <string> <vector>)
set(KV_PCH_GTEST <gtest/gtest.h> <gmock/gmock.h>)
set(KV_PCH_QT <QApplication> <QByteArray> <QDialog> <QDir> <QFile> <QImage> <QPainter>
              <QString> <QTextDocument> <QWidget>)

function(kv_pch_donor donor test qt)
  if(TARGET ${donor})
    return()
  endif()
  set(src ${PROJECT_BINARY_DIR}/kv_pch.cc)
  if(NOT EXISTS ${src})
    file(WRITE ${src} "// Compiles nothing but the precompiled headers.\n")
  endif()
  add_library(${donor} OBJECT ${src})
  set_target_properties(${donor} PROPERTIES AUTOMOC OFF)
  set(headers ${KV_PCH_STD})
  if(test)
    find_package(GTest REQUIRED)
    target_link_libraries(${donor} PRIVATE GTest::gtest GTest::gmock)
    kv_quick_compile(${donor})
    list(APPEND headers ${KV_PCH_GTEST})
  endif()
  if(qt)
    find_package(Qt6 REQUIRED COMPONENTS Widgets)
    target_link_libraries(${donor} PRIVATE Qt6::Widgets)
    list(APPEND headers ${KV_PCH_QT})
  endif()
  target_precompile_headers(${donor} PRIVATE ${headers})
endfunction()

# kv_qt_use(target out): "Widgets" when the target links Qt Widgets, itself or
# through our libraries, "Qt" when it links another Qt module only, else "".
function(kv_qt_use target out)
  set(use "")
  get_target_property(libs ${target} LINK_LIBRARIES)
  get_target_property(iface ${target} INTERFACE_LINK_LIBRARIES)
  foreach(lib IN LISTS libs iface)
    if(lib STREQUAL "Qt6::Widgets")
      set(use Widgets)
      break()
    elseif(lib MATCHES "^Qt6::")
      set(use Qt)
    elseif(lib MATCHES "^kv_" AND TARGET ${lib})
      kv_qt_use(${lib} sub)
      if(sub STREQUAL "Widgets")
        set(use Widgets)
        break()
      elseif(sub)
        set(use Qt)
      endif()
    endif()
  endforeach()
  set(${out} "${use}" PARENT_SCOPE)
endfunction()

# kv_precompile(target [TEST]): reuse the precompiled headers of the target's flavour.
function(kv_precompile target)
  cmake_parse_arguments(A "TEST" "" "" ${ARGN})
  kv_qt_use(${target} use)
  if(use STREQUAL "Widgets")
    set(qt ON)
  elseif("${use}" STREQUAL "" AND A_TEST)
    set(qt OFF)
  else()
    return()
  endif()
  set(donor kv_pch)
  if(A_TEST)
    string(APPEND donor _test)
  endif()
  if(qt)
    string(APPEND donor _qt)
  endif()
  kv_pch_donor(${donor} "${A_TEST}" ${qt})
  target_precompile_headers(${target} REUSE_FROM ${donor})
endfunction()

# kv_tests(LIBS ... [ENVIRONMENT VAR=value ...] [AT_DOUBLE_SCALE stem ...]): one
# GoogleTest program of every *_test.cc in the calling folder, named after the
# folder (tests/engine/base -> engine_base_tests; KV_TEST_PROGRAM names it to
# the caller), and one CTest test per file, named after the folder and the file
# (engine_base_stream_test), that runs that file's tests alone (the program's
# --file=stream_test). One program per folder links once where a program per
# file linked the same libraries again for every file: linking was most of a
# clean build. GUI tests need no display: every test runs with the offscreen Qt
# platform, and with ENVIRONMENT when given. The files named in AT_DOUBLE_SCALE
# (stems) run again as <name>_200 at 200 % scale: Qt's offscreen platform has
# no pixel ratio to set; QT_SCALE_FACTOR, read when the application starts, is
# what scales it.
function(kv_tests)
  cmake_parse_arguments(A "" "" "LIBS;ENVIRONMENT;AT_DOUBLE_SCALE" ${ARGN})
  find_package(GTest REQUIRED)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix "${rel}")
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  if(NOT TARGET kv_test_main)
    add_library(kv_test_main STATIC ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cc)
    set_target_properties(kv_test_main PROPERTIES UNITY_BUILD OFF)
    target_link_libraries(kv_test_main PUBLIC GTest::gtest GTest::gmock)
    kv_quick_compile(kv_test_main)
  endif()
  set(program ${prefix}_tests)
  add_executable(${program} ${tests})
  # A unity build compiles the folder's files in batches (KV_TEST_UNITY_BATCH
  # files; 0, the default, makes the whole folder one batch): they parse the
  # same support and engine headers and instantiate the same inline code,
  # which a batch does once.
  set_target_properties(${program} PROPERTIES UNITY_BUILD ${KV_UNITY}
                                              UNITY_BUILD_BATCH_SIZE ${KV_TEST_UNITY_BATCH})
  if(KV_UNITY)
    kv_unity_alone_here(${tests})
  endif()
  target_link_libraries(${program} PRIVATE ${A_LIBS} kv_test_main GTest::gtest GTest::gmock)
  target_compile_definitions(${program} PRIVATE KV_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
                                                KV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  kv_quick_compile(${program})
  kv_precompile(${program} TEST)
  set(KV_TEST_PROGRAM ${program} PARENT_SCOPE)
  # The longest tests start first (COST): tests/test_costs.txt holds their
  # measured seconds, one "name seconds" a line. A clean build has no timings
  # of its own, and a long test started last would run on alone.
  set(list ${PROJECT_SOURCE_DIR}/tests/test_costs.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
  file(STRINGS ${list} lines REGEX "^[a-z]")
  set(costs "")
  foreach(line ${lines})
    string(REGEX REPLACE "[ \t]+" ";" pair "${line}")
    list(APPEND costs ${pair})
  endforeach()
  foreach(src ${tests})
    get_filename_component(stem ${src} NAME_WE)
    set(t ${prefix}_${stem})
    set(runs ${t})
    if(stem IN_LIST A_AT_DOUBLE_SCALE)
      list(APPEND runs ${t}_200)
    endif()
    foreach(run ${runs})
      set(env "QT_QPA_PLATFORM=offscreen;${A_ENVIRONMENT}")
      if(run MATCHES "_200$")
        list(APPEND env "QT_SCALE_FACTOR=2")
      endif()
      add_test(NAME ${run} COMMAND ${program} --file=${stem})
      set_tests_properties(${run} PROPERTIES TIMEOUT 600 ENVIRONMENT "${env}")
      if(run IN_LIST costs)
        list(FIND costs ${run} i)
        math(EXPR i "${i} + 1")
        list(GET costs ${i} cost)
        set_tests_properties(${run} PROPERTIES COST ${cost})
      endif()
    endforeach()
  endforeach()
endfunction()

# kv_unity_alone(): the library sources listed in cmake/UnityAlone.txt stay
# out of the unity batches; the property is set in the file's folder and each
# folder above it, one of which made the library. Test sources are kv_tests'.
# kv_unity_alone_list(out regex): the lines of cmake/UnityAlone.txt that match
# regex; a change of the list configures the build again.
function(kv_unity_alone_list out regex)
  set(list ${PROJECT_SOURCE_DIR}/cmake/UnityAlone.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
  file(STRINGS ${list} files REGEX "${regex}")
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

function(kv_unity_alone)
  kv_unity_alone_list(files "^[^#]")
  list(FILTER files EXCLUDE REGEX "^tests/")
  foreach(f ${files})
    get_filename_component(dir ${PROJECT_SOURCE_DIR}/${f} DIRECTORY)
    while(NOT dir STREQUAL PROJECT_SOURCE_DIR)
      if(EXISTS ${dir}/CMakeLists.txt)
        set_source_files_properties(${PROJECT_SOURCE_DIR}/${f} DIRECTORY ${dir}
                                    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
      get_filename_component(dir ${dir} DIRECTORY)
    endwhile()
  endforeach()
endfunction()

# kv_unity_alone_here(sources ...): the test sources of the calling folder that
# cmake/UnityAlone.txt lists stay out of its program's unity batches.
function(kv_unity_alone_here)
  kv_unity_alone_list(files "^tests/")
  foreach(src ${ARGN})
    file(RELATIVE_PATH f ${PROJECT_SOURCE_DIR} ${src})
    if(f IN_LIST files)
      set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# kv_bench(name LIBS ...): a Google Benchmark program from name.cc in the calling folder.
function(kv_bench name)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cc)
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark benchmark::benchmark_main)
  kv_quick_compile(${name})
  # CI only builds them: their own code needs no sanitizer checks (the
  # libraries they link keep theirs).
  if(KV_SANITIZE)
    target_compile_options(${name} PRIVATE -fno-sanitize=all)
  endif()
endfunction()

# kv_program(target): the programs that find each other beside themselves
# (Kelvorin, Varnoth, kv_xls_reader) are built into one folder, bin/.
function(kv_program target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endfunction()
