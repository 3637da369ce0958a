// The files of a database as a new process finds them: a copy without the lock (in one process a
// path names one store for good, so a store opened on the copy stands for a new process).
#pragma once

#include <filesystem>
#include <string>

inline void copyDatabaseFiles(const std::string& directory, const std::string& copy) {
    namespace fs = std::filesystem;
    fs::create_directories(copy);
    for (const auto& file : fs::directory_iterator(directory)) {
        if (file.path().filename() != "LOCK" && file.is_regular_file()) fs::copy_file(file.path(), fs::path(copy) / file.path().filename());
    }
}
