# The digital monitor window(s).
target_sources(kelvara_windows PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/register.cpp
  ${CMAKE_CURRENT_LIST_DIR}/monitor_window.cpp)
