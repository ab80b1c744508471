# The access code gate, register watch and information windows.
target_sources(kelvara_windows PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/register.cpp
  ${CMAKE_CURRENT_LIST_DIR}/access_gate_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/register_watch_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_pin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/information_windows.cpp)
