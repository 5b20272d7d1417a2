# The commands' benchmarks (included from bench/CMakeLists.txt): one program,
# pellwick_bench_commands, from the commands_*.cpp files, and the libcrypto
# baseline (baseline_*.cpp) that they are measured against. They load the
# built plug-in and start the built command line.
find_package(benchmark REQUIRED)

file(GLOB PELLWICK_BASELINE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/baseline_*.cpp)
# The digest table and the owners are the plug-in's own: plain libcrypto
# look-ups and free functions, no wrapper or host.
add_library(pellwick_baseline STATIC ${PELLWICK_BASELINE_SOURCES} ${PROJECT_SOURCE_DIR}/plugin/certificates/Digests.cpp)
target_include_directories(pellwick_baseline PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${PELLWICK_PLUGIN_INCLUDE_DIRS}
  ${PROJECT_SOURCE_DIR}/tests)
# The same libcrypto 1.1 interface that the commands use.
target_compile_definitions(pellwick_baseline PUBLIC OPENSSL_API_COMPAT=0x10100000L OPENSSL_SUPPRESS_DEPRECATED)
target_link_libraries(pellwick_baseline PUBLIC OpenSSL::Crypto pellwick_facts)

file(GLOB PELLWICK_COMMANDS_BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/commands_*.cpp)
add_executable(pellwick_bench_commands ${PELLWICK_COMMANDS_BENCH_SOURCES})
target_link_libraries(pellwick_bench_commands PRIVATE pellwick_baseline pellwick_host benchmark::benchmark)
target_compile_definitions(pellwick_bench_commands PRIVATE
  PELLWICK_BUNDLE="${PELLWICK_BUNDLE_DIR}"
  PELLWICK_CLI="$<TARGET_FILE:pellwick_cli>"
  PELLWICK_BENCH_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}")
set_target_properties(pellwick_bench_commands PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_dependencies(pellwick_bench_commands pellwick_plugin pellwick_cli)

# Each comparison alone, then every benchmark in reverse order, on the quick
# plan: every repetition's outputs agree and the run ends well.
add_test(NAME bench_comparisons
  COMMAND ${PROJECT_SOURCE_DIR}/tests/bench/comparisons.sh $<TARGET_FILE:pellwick_bench_commands>
          ${PROJECT_SOURCE_DIR}/scripts/bench-commands-report)
set_tests_properties(bench_comparisons PROPERTIES TIMEOUT 600)
