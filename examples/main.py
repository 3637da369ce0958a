"""Main job: load the engine module and report what it is."""
import _corvanecpp

print(_corvanecpp.__name__, "engine", _corvanecpp._engine_version())
