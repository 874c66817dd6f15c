# libFuzzer targets (clang only): the program's sources in a library of their
# own, built with coverage for the fuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer; each target links it with libFuzzer's main.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "TORVANEL_FUZZ needs clang++ (configure with -DCMAKE_CXX_COMPILER=clang++)")
endif()

set(FUZZ_SANITIZERS address,undefined)
add_library(torvanel_fuzz_core STATIC ${CORE_SOURCES})
target_include_directories(torvanel_fuzz_core PUBLIC ${PROJECT_SOURCE_DIR}/src ${CURSES_INCLUDE_DIRS})
target_compile_options(torvanel_fuzz_core PUBLIC -fsanitize=fuzzer-no-link,${FUZZ_SANITIZERS}
                       -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
target_link_libraries(torvanel_fuzz_core PUBLIC ${CURSES_LIBRARIES})

set(FUZZ_TARGETS index_fuzz rewrite_fuzz top_include_fuzz duplicates_fuzz)
foreach(target ${FUZZ_TARGETS})
  add_executable(${target} ${PROJECT_SOURCE_DIR}/fuzz/${target}.cpp
                           ${PROJECT_SOURCE_DIR}/src/test_support/memory_file_system.cpp)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
  target_link_libraries(${target} PRIVATE torvanel_fuzz_core)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer,${FUZZ_SANITIZERS})
endforeach()
add_custom_target(fuzz_targets DEPENDS ${FUZZ_TARGETS})
