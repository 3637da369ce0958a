// hcx::Velocore::JITHalcyraInstance: an instance of a JIT class, whose attributes are value cells.
// Attributes 0 to 7 live in the object, the others in overflow arrays; attributes of a kind
// without a cell form (COUNTER) keep their constant in a counted reference beside the cell.
// An instance is used by one thread at a time.
#pragma once

#include <memory>
#include <string>

#include "hcx/OOClass.h"
#include "hcx/VelocoreValue.h"

namespace hcx {
namespace Velocore {

class JITHalcyraInstance : public OOInstance {
public:
    static constexpr int INLINE_CELLS = 8;

    explicit JITHalcyraInstance(const HalcyraClassSP& cls);
    ~JITHalcyraInstance() override;

    HalcyraClass* getHalcyraClass() const { return static_cast<HalcyraClass*>(getClass().get()); }
    int getClassId() const { return classId_; }
    int getAttributeCount() const { return attributeCount_; }
    // The cell of attribute index. RuntimeException for an index outside the class's attributes.
    const VelocoreValue& getAttribute(int index) const;

    // Assigns value to attribute index through castAssignment; a COUNTER value's constant is kept
    // with one more reference; a value of another kind that holds a null leaves the attribute's
    // kind's null (flag and payload). An index outside the attributes raises the member-not-found
    // error.
    void setAttribute(int index, const VelocoreValue& value);
    // The cell itself, for writers that store a number of the cell's own kind into its payload
    // and leave its kind and null mark alone (as compiled code does). A COUNTER cell's object is
    // changed only through setAttribute. No range check: index must be an attribute's.
    VelocoreValue& attributeCell(int index) { return cell(index); }

    // ---- Constant ----
    // key: an attribute index (integral, floating or decimal) or an attribute name. Returns true.
    bool set(const ConstantSP& key, const ConstantSP& value) override;
    using Constant::set;
    // RuntimeException "JIT: member '<name>' not found in '<module::class>'." for an unknown name.
    ConstantSP getMember(const std::string& name) const override;
    ConstantSP getMember(const ConstantSP& key) const override {
        return getMember(key.isNull() ? std::string() : key->getString());
    }
    ConstantSP getValue() const override;
    ConstantSP getInstance() const override { return getValue(); }
    // "<Instance of module::class ADDRESS>" and one "name: value" line per attribute.
    std::string getString() const override;
    std::string getScript() const override { return getString(); }
    void serialize(Heap* heap, const SmartPointer<ByteArrayCodeBuffer>& buffer) const override;
    void serialize(const SmartPointer<ByteArrayCodeBuffer>& buffer) const override { serialize(nullptr, buffer); }

private:
    VelocoreValue& cell(int index) { return index < INLINE_CELLS ? cells_[index] : overflowCells_[index - INLINE_CELLS]; }
    const VelocoreValue& cell(int index) const {
        return index < INLINE_CELLS ? cells_[index] : overflowCells_[index - INLINE_CELLS];
    }
    ConstantSP& reference(int index) {
        return index < INLINE_CELLS ? references_[index] : overflowReferences_[index - INLINE_CELLS];
    }
    [[noreturn]] void throwMemberNotFound(const std::string& name) const;
    void checkIndex(int index) const;

    int classId_;
    int attributeCount_;
    VelocoreValue cells_[INLINE_CELLS];
    ConstantSP references_[INLINE_CELLS];
    std::unique_ptr<VelocoreValue[]> overflowCells_;
    std::unique_ptr<ConstantSP[]> overflowReferences_;
};

}  // namespace Velocore
}  // namespace hcx
