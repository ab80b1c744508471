# The service history store (Qt SQL) and its command line: a library of its own on top of the
# pure code (parameter sets, captures, the safe file writer).
add_library(kelvara_history STATIC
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
  ${CMAKE_CURRENT_LIST_DIR}/history_recorder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../cli/history_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../cli/tune_command.cpp
)
target_include_directories(kelvara_history PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(kelvara_history PUBLIC kelvara_core Qt6::Core Qt6::Sql)
