# The position tuning window, with its test move's start sequence and the test move's
# simulation (pure: the benches use it too).
target_sources(kelvara_windows PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/move_simulation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/register.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_move_sequence.cpp
  ${CMAKE_CURRENT_LIST_DIR}/position_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/position_controls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/position_tuner.cpp)
