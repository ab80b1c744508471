# Tests of the position tuning window: kelvara_test(<name> <absolute sources>)
kelvara_test(position_window_tests
  ${CMAKE_CURRENT_LIST_DIR}/move_simulation_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_move_sequence_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parameter_page_test.cpp)

if(KELVARA_BUILD_EMULATOR)
  kelvara_e2e_test(position_e2e_tests ${CMAKE_CURRENT_LIST_DIR}/position_e2e_test.cpp)
  kelvara_e2e_test(position_tuner_e2e_tests ${CMAKE_CURRENT_LIST_DIR}/position_tuner_e2e_test.cpp)
endif()
