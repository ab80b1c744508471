# Chart maths go into kelvara_core (no Widgets); the chart widget into kelvara_chart_widget.
target_sources(kelvara_core PRIVATE)
