# The digital monitor window(s), part of kelvara_ui.
target_sources(kelvara_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/register.cpp
  ${CMAKE_CURRENT_LIST_DIR}/monitor_window.cpp)
