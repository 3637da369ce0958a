// One interpreter for the whole test binary: the binding code under test takes and releases the
// interpreter lock and makes Python objects, as it does inside the module.
#include <gtest/gtest.h>
#include <pybind11/embed.h>

namespace {

class EmbeddedInterpreter : public ::testing::Environment {
public:
    void SetUp() override { interpreter_ = std::make_unique<pybind11::scoped_interpreter>(); }
    void TearDown() override { interpreter_.reset(); }

private:
    std::unique_ptr<pybind11::scoped_interpreter> interpreter_;
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new EmbeddedInterpreter);

}  // namespace
