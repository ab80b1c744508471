# Tests of the History window: kelvara_test(<name> <absolute sources>)
kelvara_test(history_window_tests ${CMAKE_CURRENT_LIST_DIR}/history_window_test.cpp)
target_include_directories(history_window_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/history)
