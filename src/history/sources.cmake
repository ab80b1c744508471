# The service history: its store (Qt SQL), queries, export and import, and the recorder of a
# visit, on top of the parameter sets and captures it records.
kelvara_library(kelvara_history
  ${CMAKE_CURRENT_LIST_DIR}/history_url.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history_types.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history_sql.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history_json.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history_schema.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history_queries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sample_codec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/search_terms.cpp
  ${CMAKE_CURRENT_LIST_DIR}/snapshot_diff.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history_adapters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history_export.cpp
  ${CMAKE_CURRENT_LIST_DIR}/visit_events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/visit_summary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history_recorder.cpp)
target_link_libraries(kelvara_history PUBLIC kelvara_params kelvara_trace kelvara_common Qt6::Core Qt6::Sql)
