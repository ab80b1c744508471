# The service visit as the main window records it: on the in-memory port, and against the
# emulator.
kelvara_test(visit_tests ${CMAKE_CURRENT_LIST_DIR}/visit_session_test.cpp)
target_include_directories(visit_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/history)
if(KELVARA_BUILD_EMULATOR)
  kelvara_e2e_test(visit_e2e_tests ${CMAKE_CURRENT_LIST_DIR}/visit_e2e_test.cpp)
endif()
