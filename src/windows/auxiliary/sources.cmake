# The access code gate, register watch and information windows, with the access code's digest
# and its setting command (kelvara --set-access-code).
target_sources(kelvara_windows PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/access_code.cpp
  ${CMAKE_CURRENT_LIST_DIR}/access_code_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/register.cpp
  ${CMAKE_CURRENT_LIST_DIR}/access_gate_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/register_watch_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_pin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/information_windows.cpp)
