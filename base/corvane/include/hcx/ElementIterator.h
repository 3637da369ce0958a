// The engine iterator over a vector's elements that getIterator hands out: next() gives the
// elements one by one and an empty pointer once they are used up.
#pragma once

#include "hcx/Constant.h"

namespace hcx {

class ElementIterator : public Constant {
public:
    explicit ElementIterator(const ConstantSP& source)
        : Constant(DF_SYSOBJ, DT_OBJECT, SYSTEM, false), source_(source), position_(0) {}

    DATA_TYPE getRawType() const override { return DT_OBJECT; }
    ConstantSP getInstance() const override { return new ElementIterator(source_); }
    ConstantSP getValue() const override { return new ElementIterator(source_); }
    std::string getString() const override { return "iterator"; }
    std::string getScript() const override { return "iterator"; }

    ConstantSP next() override {
        if (position_ >= source_->size()) return ConstantSP();
        return source_->get(position_++);
    }

private:
    ConstantSP source_;
    INDEX position_;
};

}  // namespace hcx
