# The access code gate, register watch and information windows, part of kelvara_ui; the access
# code's digest and its setting command need only Qt Core and go to kelvara_core.
target_sources(kelvara_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/access_code.cpp
  ${CMAKE_CURRENT_LIST_DIR}/access_code_command.cpp)
target_sources(kelvara_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/register.cpp
  ${CMAKE_CURRENT_LIST_DIR}/access_gate_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/register_watch_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_pin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/information_windows.cpp)
