// Start and stop of the engine runtime as Python drives it: pyobjs_init, cv_init, cv_uninit,
// cv_check, cv_info.
#pragma once

#include <string>
#include <vector>

namespace pybind_halcyra {

// Builds the converter's cache of Python types unless it exists.
void pyobjsInit();
// Starts the runtime unless it runs (the arguments are then ignored), then binds the built-in
// function objects. The running flag is set only once the runtime has started.
void cvInit(const std::vector<std::string>& args);
// Frees the type cache, runs the shut-down callbacks, lets go of the calling thread's default
// context and stops the runtime. Safe to call again and at any depth of `with` blocks.
void cvUninit();
bool cvCheck();
void cvInfo(const std::string& info, long long reserved, const std::string& nodeAlias);

// Defined with the built-in function objects: binds every one of them in the calling thread's
// session (cv_init), and forgets their Python signatures once the runtime has stopped (cv_uninit).
void initBuiltinFunctions();
void releaseBuiltinFunctionSignatures();

}  // namespace pybind_halcyra
