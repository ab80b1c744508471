# The position tuning window, part of kelvara_ui, with its test move's start sequence; the test
# move's simulation is pure and lives in kelvara_core (the benches use it too).
target_sources(kelvara_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/move_simulation.cpp)
target_sources(kelvara_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/register.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_move_sequence.cpp
  ${CMAKE_CURRENT_LIST_DIR}/position_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/position_controls.cpp)
