// hcx::EnumInt: an INT that carries a label. The engine treats it as the integer; its text is the
// label (the members of the module's enumerations, such as "NONE" = 0).
#pragma once

#include <string>

#include "hcx/Scalar.h"

namespace hcx {

class EnumInt : public Int {
public:
    EnumInt(std::string label, int value) : Int(value), label_(std::move(label)) {}

    const std::string& getLabel() const { return label_; }

    // Both copy the label and the value: an enumeration member has no "default" instance.
    ConstantSP getInstance() const override { return new EnumInt(label_, val_); }
    ConstantSP getValue() const override { return new EnumInt(label_, val_); }
    std::string getString() const override { return label_; }
    using Int::getString;
    // The label, for a null value too; the heap form keeps the integer rule ("00i" when null).
    std::string getScript() const override { return label_; }
    using Int::getScript;

private:
    std::string label_;
};

}  // namespace hcx
