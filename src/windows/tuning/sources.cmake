# What the two tuning windows share of the tuning assistant, part of kelvara_ui.
target_sources(kelvara_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/tries_view.cpp)
