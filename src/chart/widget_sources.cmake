# The chart widget, part of kelvara_ui.
target_sources(kelvara_ui PRIVATE)
