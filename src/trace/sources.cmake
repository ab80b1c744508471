# Pure trace code, part of kelvara_core (no Widgets).
target_sources(kelvara_core PRIVATE)
