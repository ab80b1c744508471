# Chart maths: scales, zoom, the scene, clipping, the read-out and annotations. Pure (no
# Widgets); the benches and tests use it without painting.
kelvara_library(kelvara_chart
  ${CMAKE_CURRENT_LIST_DIR}/chart_annotations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chart_scales.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chart_scene.cpp
  ${CMAKE_CURRENT_LIST_DIR}/polyline_clip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/readout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zoom.cpp)
target_link_libraries(kelvara_chart PUBLIC kelvara_trace kelvara_common)
