# The benchmark tools: the help tree generator and the measuring runner.
add_executable(make_tree ${PROJECT_SOURCE_DIR}/bench/make_tree.cpp
                         ${PROJECT_SOURCE_DIR}/tests/support/help_tree.cpp)
target_include_directories(make_tree PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(make_tree PRIVATE torvanel_core)

add_executable(measure ${PROJECT_SOURCE_DIR}/bench/measure.cpp)

find_package(Threads REQUIRED)
add_executable(minimal_rewrite ${PROJECT_SOURCE_DIR}/bench/minimal_rewrite.cpp)
target_link_libraries(minimal_rewrite PRIVATE Threads::Threads)
