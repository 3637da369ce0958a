# Sources of the stock family (paths relative to the plugin folder).
list(APPEND MES_FAMILY_SOURCES
  src/Stock/StockHandler.cpp
  src/Stock/OrderNumberIndex.cpp
  src/Stock/StockTickOrderBook.cpp
  src/Stock/StockTickBookViews.cpp
  src/Stock/XSHEStockOrderBook.cpp
  src/Stock/XSHGStockOrderBook.cpp
  src/Stock/SnapshotRow.cpp
  src/Stock/StockTickHandler.cpp
  src/Stock/StockSnapshotHandler.cpp
  src/Stock/StockSnapshotOrderFlow.cpp
  src/Stock/StockSnapshotBookMatching.cpp
  src/Stock/StockSnapshotIntervalTrades.cpp
  src/Stock/XSHEStockSnapshotHandler.cpp
  src/Stock/XSHGStockSnapshotHandler.cpp
  src/Stock/StockTickIntake.cpp
  src/Stock/StockTickBookMatch.cpp
  src/Stock/XSHEStockTickHandler.cpp
  src/Stock/XSHGStockTickHandler.cpp
  src/Stock/StockTickFlow.cpp
  src/Stock/StockTickPending.cpp
  src/Stock/StockTickEngine.cpp
  src/Stock/XSHEStockTickEngine.cpp
  src/Stock/XSHGStockTickEngine.cpp
)
