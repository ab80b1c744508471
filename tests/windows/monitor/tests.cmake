# Tests of the digital monitor window(s): kelvara_test(<name> <absolute sources>)
kelvara_test(monitor_window_tests ${CMAKE_CURRENT_LIST_DIR}/monitor_window_test.cpp)
# The lamp pictures are copied beside the programs when the tool is built.
add_dependencies(monitor_window_tests kelvara)

if(KELVARA_BUILD_EMULATOR)
  kelvara_e2e_test(monitor_e2e_tests ${CMAKE_CURRENT_LIST_DIR}/monitor_e2e_test.cpp)
  add_dependencies(monitor_e2e_tests kelvara)
endif()
