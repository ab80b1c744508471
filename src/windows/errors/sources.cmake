# The error check window(s).
target_sources(kelvara_windows PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/register.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lamp_shape.cpp
  ${CMAKE_CURRENT_LIST_DIR}/error_check_window.cpp)
