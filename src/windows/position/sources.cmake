# The position tuning window, part of kelvara_ui, with its test move's start sequence; the
# parameter table and the test move's profile and simulation are pure and live in kelvara_core
# (the benches use them too).
target_sources(kelvara_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/move_simulation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/move_profile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/position_params.cpp)
target_sources(kelvara_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/register.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_move_sequence.cpp
  ${CMAKE_CURRENT_LIST_DIR}/position_window.cpp)
