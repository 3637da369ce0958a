# Sources of the futures family (paths relative to the plugin folder).
list(APPEND MES_FAMILY_SOURCES
  src/Futures/FuturesExchangeRules.cpp
  src/Futures/FuturesHandler.cpp
  src/Futures/FuturesSnapshotHandler.cpp
  src/Futures/FuturesMidLowSnapshotHandler.cpp
  src/Futures/FuturesEngineBase.cpp
  src/Futures/FuturesSnapshotEngine.cpp
  src/Futures/FuturesMidLowSnapshotEngine.cpp
)
