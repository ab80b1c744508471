# What the two tuning windows share of the tuning assistant.
target_sources(kelvara_windows PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/tries_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/assistant_panel.cpp)
