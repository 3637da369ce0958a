# Sourced by scripts/setup.sh and scripts/test.sh. Under ccache (CMAKE_CXX_COMPILER_LAUNCHER=ccache),
# paths below the checkout's parent folder are hashed relative to the build folder, and the build
# folder itself is not hashed, so a clone beside a checkout (CI's) reuses that checkout's objects.
if [[ "${CMAKE_CXX_COMPILER_LAUNCHER:-}" == *ccache* ]]; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$root")}"
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
fi
