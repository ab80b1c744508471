# The tuning assistant's engine: identification on synthetic responses of known models, and
# the proof on the emulator's two plants, driven in-process (its step test, servo and move
# reference; no pty, no link).
kelvara_test(tuning_tests
  ${CMAKE_CURRENT_LIST_DIR}/current_identification_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/position_identification_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_parts_test.cpp)
if(KELVARA_BUILD_EMULATOR)
  kelvara_test(tuning_emulator_tests
    ${CMAKE_CURRENT_LIST_DIR}/emulated_drive.cpp
    ${CMAKE_CURRENT_LIST_DIR}/current_tuning_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/position_tuning_test.cpp)
  target_link_libraries(tuning_emulator_tests PRIVATE ktr425_emulator_core)
endif()
