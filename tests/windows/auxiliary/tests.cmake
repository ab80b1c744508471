# Tests of the access code gate, register watch and information window(s): kelvara_test(<name> <absolute sources>)
kelvara_test(auxiliary_window_tests
  ${CMAKE_CURRENT_LIST_DIR}/access_code_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/access_gate_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/register_watch_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/information_windows_test.cpp)

if(KELVARA_BUILD_EMULATOR)
  kelvara_e2e_test(auxiliary_e2e_tests ${CMAKE_CURRENT_LIST_DIR}/auxiliary_e2e_test.cpp)
endif()
