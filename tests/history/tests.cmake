# The service history: the store against SQLite and against a throwaway PostgreSQL server,
# its reliability on a real file, its command line, its window.
set(KELVARA_PG_STATE ${CMAKE_BINARY_DIR}/history-pg.state)
add_test(NAME history_pg_start COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/pg_server.sh start ${KELVARA_PG_STATE})
add_test(NAME history_pg_stop COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/pg_server.sh stop ${KELVARA_PG_STATE})
set_tests_properties(history_pg_start PROPERTIES FIXTURES_SETUP history_pg)
set_tests_properties(history_pg_stop PROPERTIES FIXTURES_CLEANUP history_pg)

add_executable(history_store_tests
  ${CMAKE_CURRENT_LIST_DIR}/history_store_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history_recorder_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history_pure_test.cpp)
# The store and its recorder on their own; the command line only for its --drive and --history.
target_link_libraries(history_store_tests PRIVATE kelvara_test_support kelvara_history kelvara_cli)
target_include_directories(history_store_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_precompile_headers(history_store_tests REUSE_FROM kelvara_test_support)
target_compile_definitions(history_store_tests PRIVATE KELVARA_PG_STATE="${KELVARA_PG_STATE}")
# The PostgreSQL cases need the server; the others run without it.
gtest_discover_tests(history_store_tests DISCOVERY_TIMEOUT 60 TEST_FILTER "-*PostgreSQL*"
  PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
gtest_discover_tests(history_store_tests DISCOVERY_TIMEOUT 60 TEST_FILTER "*PostgreSQL*"
  PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" FIXTURES_REQUIRED history_pg)

# Reliability of the file: a recording process killed, two at once, files that are not ours.
add_executable(history_writer ${CMAKE_CURRENT_LIST_DIR}/history_writer.cpp)
target_include_directories(history_writer PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(history_writer PRIVATE kelvara_history)
kelvara_test(history_reliability_tests ${CMAKE_CURRENT_LIST_DIR}/history_reliability_test.cpp)
target_link_libraries(history_reliability_tests PRIVATE kelvara_history)
target_compile_definitions(history_reliability_tests PRIVATE KELVARA_HISTORY_WRITER="$<TARGET_FILE:history_writer>")
add_dependencies(history_reliability_tests history_writer)

# The command line, as the program itself.
kelvara_test(history_command_tests ${CMAKE_CURRENT_LIST_DIR}/history_command_test.cpp)
target_include_directories(history_command_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(history_command_tests PRIVATE kelvara_history)
target_compile_definitions(history_command_tests PRIVATE KELVARA_PATH="$<TARGET_FILE:kelvara>")
add_dependencies(history_command_tests kelvara)
