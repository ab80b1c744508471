# Chart maths: pure code, part of kelvara_core (no Widgets).
target_sources(kelvara_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/chart_annotations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chart_scales.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chart_scene.cpp
  ${CMAKE_CURRENT_LIST_DIR}/polyline_clip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/readout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zoom.cpp)
