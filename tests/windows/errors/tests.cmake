# Tests of the error check window(s): kelvara_test(<name> <absolute sources>)
kelvara_test(error_check_window_tests ${CMAKE_CURRENT_LIST_DIR}/error_check_window_test.cpp)

if(KELVARA_BUILD_EMULATOR)
  kelvara_e2e_test(error_check_e2e_tests ${CMAKE_CURRENT_LIST_DIR}/errors_e2e_test.cpp)
endif()
