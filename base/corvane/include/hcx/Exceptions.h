// The engine's exception family. Every engine failure is one of these. A message keeps each NUL of
// the texts it quotes as \x00: what() is a C string, and read as one (by Python, by a message that
// quotes this one) it would end at a raw NUL and lose the rest.
#pragma once

#include <exception>
#include <string>

#include "hcx/TextUtil.h"

namespace hcx {

class TraceableException : public std::exception {
public:
    TraceableException() = default;
    ~TraceableException() override = default;

protected:
    std::string trace_;
    std::string context_;
};

class RuntimeException : public TraceableException {
public:
    explicit RuntimeException(const std::string& message) : message_(Util::nulShown(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& getMessage() const { return message_; }

private:
    std::string message_;
};

// what() is the message alone; the rejecting function's name is kept beside it.
class IllegalArgumentException : public TraceableException {
public:
    IllegalArgumentException(const std::string& functionName, const std::string& message)
        : functionName_(functionName), message_(Util::nulShown(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& getFunctionName() const { return functionName_; }
    const std::string& getMessage() const { return message_; }

private:
    std::string functionName_;
    std::string message_;
};

class IncompatibleTypeException : public TraceableException {
public:
    IncompatibleTypeException(int expected, int actual);
    const char* what() const noexcept override { return message_.c_str(); }
    int expectedType() const { return expected_; }
    int actualType() const { return actual_; }

private:
    int expected_;
    int actual_;
    std::string message_;
};

class MemoryException : public TraceableException {
public:
    explicit MemoryException(const std::string& message = "Out of memory") : message_(message) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// Releases an array of std::string allocated with its element count in front.
template <class T>
void deallocMemory(T* array);

template <>
void deallocMemory<std::string>(std::string* array);

// Allocates such an array of n empty strings.
std::string* allocStringArray(long long n);

}  // namespace hcx
