# Sources of the stock family (paths relative to the plugin folder).
list(APPEND MES_FAMILY_SOURCES
  src/Stock/StockHandler.cpp
)
