# Tests of the current tuning window(s): kelvara_test(<name> <absolute sources>)
kelvara_test(current_window_tests
  ${CMAKE_CURRENT_LIST_DIR}/step_chart_view_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/current_box_values_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/current_window_test.cpp)
target_compile_definitions(current_window_tests PRIVATE KELVARA_ASSETS="${CMAKE_SOURCE_DIR}/assets")

if(KELVARA_BUILD_EMULATOR)
  kelvara_e2e_test(current_e2e_tests ${CMAKE_CURRENT_LIST_DIR}/current_e2e_test.cpp)
endif()

if(KELVARA_BUILD_EMULATOR)
  kelvara_e2e_test(current_assistant_e2e_tests ${CMAKE_CURRENT_LIST_DIR}/current_assistant_e2e_test.cpp)
endif()
