# Sources of the crypto family (paths relative to the plugin folder).
list(APPEND MES_FAMILY_SOURCES
  src/Crypto/CryptoHandler.cpp
  src/Crypto/CryptoSnapshotHandler.cpp
  src/Crypto/CryptoMidLowSnapshotHandler.cpp
  src/Crypto/CryptoEngineBase.cpp
  src/Crypto/CryptoSnapshotEngine.cpp
  src/Crypto/CryptoMidLowSnapshotEngine.cpp
)
