# Captures: the channel table, decoding, step figures and capture files. Pure (no Widgets, no
# link): a capture is numbers the link has already read.
kelvara_library(kelvara_trace
  ${CMAKE_CURRENT_LIST_DIR}/axis_range.cpp
  ${CMAKE_CURRENT_LIST_DIR}/current_units.cpp
  ${CMAKE_CURRENT_LIST_DIR}/position_unwrap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/split_trace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/step_figures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/figure_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/capture_csv.cpp)
target_link_libraries(kelvara_trace PUBLIC kelvara_common)
