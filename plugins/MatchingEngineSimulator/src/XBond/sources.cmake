# Sources of the bond quote family (paths relative to the plugin folder).
list(APPEND MES_FAMILY_SOURCES
  src/XBond/XBondSnapshotHandler.cpp
  src/XBond/XBondOrderMatching.cpp
  src/XBond/XBondQuoteMatching.cpp
  src/XBond/XSHEXBondSnapshotEngine.cpp
)
