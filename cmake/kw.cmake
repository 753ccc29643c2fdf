# Build helpers shared by every folder: warnings, sanitizers, and one-line
# declarations of libraries, tests, benchmarks and fuzz targets.

set(KW_WARNINGS -Wall -Wextra)
if(KW_WERROR)
  list(APPEND KW_WARNINGS -Werror)
endif()

if(KW_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KW_FUZZ needs clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined -g)
  add_link_options(-fsanitize=address,undefined)
elseif(KW_SANITIZE)
  # GCC's "undefined" leaves out float-cast-overflow (clang's includes it):
  # named here, and among the checks that stop the program.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined,float-cast-overflow -g)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
elseif(KW_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=thread)
endif()
if(KW_FUZZ OR KW_SANITIZE)
  # Every program links the runtime defaults of the sanitizer builds, as an
  # object: the runtime's own weak definition would win over an archive's.
  add_library(kw_sanitizer_defaults OBJECT ${CMAKE_CURRENT_LIST_DIR}/sanitizer_defaults.cpp)
  link_libraries(kw_sanitizer_defaults)
endif()

if(KW_CHECKS OR CMAKE_BUILD_TYPE STREQUAL "Debug")
  add_compile_definitions(KW_CHECKS=1)
else()
  add_compile_definitions(KW_CHECKS=0)
endif()

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# kw_library(name folder [LIBS ...] [EXCLUDE file...]): a static library of
# every .cpp under the folder but the excluded ones (paths relative to the
# folder); sources are globbed so that a new file needs no edit here.
function(kw_library name folder)
  cmake_parse_arguments(A "" "" "LIBS;PUBLIC_LIBS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.c)
  foreach(excluded ${A_EXCLUDE})
    list(REMOVE_ITEM srcs ${folder}/${excluded})
  endforeach()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${KW_WARNINGS})
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_LIBS} PRIVATE ${A_LIBS})
endfunction()

# The time CTest gives a test before it stops it: the slowest e2e suite (a
# robot scenario, about 200 s on a loaded machine) with room, so that a hang
# costs minutes. The sanitizer builds run several times slower.
if(KW_SANITIZE OR KW_TSAN)
  set(KW_TEST_TIMEOUT 900 CACHE STRING "Seconds CTest gives each test")
else()
  set(KW_TEST_TIMEOUT 420 CACHE STRING "Seconds CTest gives each test")
endif()

# kw_test_properties(name [LABELS ...] [TIMEOUT s] [PROPERTIES ...]): what
# every test gets, whether kw_test or add_test made it: its labels ("unit"
# unless given), its time limit (KW_TEST_TIMEOUT unless given), the source and
# build folders as KW_SOURCE_DIR and KW_BINARY_DIR, and a limit on each
# GoogleTest case a little under the test's (KW_CASE_SECONDS, see
# tests/case_limit.cpp).
function(kw_test_properties name)
  cmake_parse_arguments(A "" "TIMEOUT" "LABELS;PROPERTIES" ${ARGN})
  if(NOT A_LABELS)
    set(A_LABELS unit)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT ${KW_TEST_TIMEOUT})
  endif()
  math(EXPR case_seconds "${A_TIMEOUT} * 9 / 10")
  set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}" TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "KW_SOURCE_DIR=${CMAKE_SOURCE_DIR};KW_BINARY_DIR=${CMAKE_BINARY_DIR};KW_CASE_SECONDS=${case_seconds}"
    ${A_PROPERTIES})
endfunction()

# kw_test(name SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s]): one
# GoogleTest program registered with CTest, with kw_test_properties.
function(kw_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES} ${CMAKE_SOURCE_DIR}/tests/case_limit.cpp)
  target_compile_options(${name} PRIVATE ${KW_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  add_test(NAME ${name} COMMAND ${name})
  set(limit "")
  if(A_TIMEOUT)
    set(limit TIMEOUT ${A_TIMEOUT})
  endif()
  kw_test_properties(${name} LABELS ${A_LABELS} ${limit})
endfunction()

# kw_bench(name SOURCES ... [LIBS ...]): one Google Benchmark program.
function(kw_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${KW_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
endfunction()

# kw_fuzz(name SOURCES ... [LIBS ...] [SEEDS ...] [RUNS n] [DICT file]
# [RSS_LIMIT_MB n] [MALLOC_LIMIT_MB n] [LEAKS_AT_EXIT]): a libFuzzer target and
# two runs of it.
# - The smoke run (label "fuzz-smoke", part of the tests): RUNS inputs (about
#   45 s of a core here; KW_FUZZ_RUNS when not given) from a fixed seed and a
#   fresh corpus folder, <build>/fuzz-smoke/<name>. Every machine so runs the
#   same inputs: the run passes or fails alike everywhere, a failure is
#   replayed with the command ctest prints, and a loaded machine only takes
#   longer. An input that takes over 30 s fails it as a hang.
# - The exploring run (label "fuzz-explore", `./dev explore`): KW_FUZZ_SECONDS
#   of fresh random inputs, adding to the kept corpus <build>/fuzz-work/<name>.
# Both start from fuzz/corpus/<name> (inputs that once found a fault, kept so
# that every run replays them) when that folder exists, and from the seeds
# the target's seed maker writes at build time: SEEDS are the maker's sources
# (defining makeSeeds, see fuzz/seeds/seeds.hpp), linked with LIBS, and the
# seeds go to <build>/fuzz-seeds/<name>. A crash or hang found goes to
# <build>/fuzz-found/<name>.
# RSS_LIMIT_MB (default 2048) and MALLOC_LIMIT_MB (default the same) fail an
# input whose run holds more memory, or makes one larger allocation: for
# targets whose inputs must not make the code under test hold far more than
# they carry.
# LEAKS_AT_EXIT leaves leaks to the check at the end of the run (which fails
# it as well) instead of a check of the whole heap after every input that ends
# with more allocations than frees: for targets whose inputs mostly end so (a
# world kept between inputs, script engines, caches), where those checks took
# half the time.
set(KW_FUZZ_RUNS 1000000 CACHE STRING "Inputs of a fuzz target's smoke run when it gives none")
set(KW_FUZZ_SECONDS 600 CACHE STRING "Seconds of a fuzz target's exploring run")
function(kw_fuzz name)
  cmake_parse_arguments(A "LEAKS_AT_EXIT" "RUNS;DICT;RSS_LIMIT_MB;MALLOC_LIMIT_MB"
    "SOURCES;LIBS;SEEDS" ${ARGN})
  set(dict "")
  if(A_DICT)
    set(dict -dict=${A_DICT})
  endif()
  set(leaks "")
  if(A_LEAKS_AT_EXIT)
    set(leaks -detect_leaks=0)
  endif()
  if(NOT A_RUNS)
    set(A_RUNS ${KW_FUZZ_RUNS})
  endif()
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${KW_WARNINGS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  set(work ${CMAKE_BINARY_DIR}/fuzz-work/${name})
  set(smoke ${CMAKE_BINARY_DIR}/fuzz-smoke/${name})
  set(found ${CMAKE_BINARY_DIR}/fuzz-found/${name})
  file(MAKE_DIRECTORY ${work} ${found})
  set(dirs "")
  if(EXISTS ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
    list(APPEND dirs ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
  endif()
  if(A_SEEDS)
    set(seeds ${CMAKE_BINARY_DIR}/fuzz-seeds/${name})
    add_executable(${name}_seeds ${A_SEEDS} ${CMAKE_SOURCE_DIR}/fuzz/seeds/seed_main.cpp)
    target_compile_options(${name}_seeds PRIVATE ${KW_WARNINGS})
    target_link_libraries(${name}_seeds PRIVATE ${A_LIBS})
    target_include_directories(${name}_seeds PRIVATE ${CMAKE_SOURCE_DIR})
    add_custom_command(OUTPUT ${seeds}.made
      COMMAND ${name}_seeds ${seeds}
      COMMAND ${CMAKE_COMMAND} -E touch ${seeds}.made
      DEPENDS ${name}_seeds
      COMMENT "Making the seeds of ${name}")
    add_custom_target(${name}_seeded ALL DEPENDS ${seeds}.made)
    list(APPEND dirs ${seeds})
  endif()
  if(NOT A_RSS_LIMIT_MB)
    set(A_RSS_LIMIT_MB 2048)
  endif()
  set(limits -rss_limit_mb=${A_RSS_LIMIT_MB})
  if(A_MALLOC_LIMIT_MB)
    list(APPEND limits -malloc_limit_mb=${A_MALLOC_LIMIT_MB})
  endif()
  set(flags ${limits} -timeout=30 -artifact_prefix=${found}/ ${dict} ${leaks})
  add_test(NAME ${name}
    COMMAND ${CMAKE_SOURCE_DIR}/fuzz/smoke.sh ${smoke} $<TARGET_FILE:${name}> -seed=1
      -runs=${A_RUNS} -reload=0 ${flags} ${smoke} ${dirs})
  set_tests_properties(${name} PROPERTIES LABELS fuzz-smoke TIMEOUT 1800)
  add_test(NAME ${name}_explore
    COMMAND ${name} -max_total_time=${KW_FUZZ_SECONDS} ${flags} ${work} ${dirs}
    WORKING_DIRECTORY ${work})
  math(EXPR limit "${KW_FUZZ_SECONDS} + 600")
  set_tests_properties(${name}_explore PROPERTIES LABELS fuzz-explore TIMEOUT ${limit})
endfunction()

# kw_add_child_folders(): adds every child folder that has a CMakeLists.txt,
# so a new suite, benchmark, fuzz target or builder needs no edit of its parent.
function(kw_add_child_folders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Debian's interpreter, which has the packages the oracles import.
set(KW_PYTHON /usr/bin/python3 CACHE FILEPATH "Python interpreter of the test oracles")
