/*
 * Stores an object's attributes as typed cells for compiled code, with a parallel set of counted
 * references that keep alive the objects the cells point to. Interpreter writes enter through set,
 * which turns the constant into a cell and hands it to setAttribute; getMember turns a cell back
 * into a constant. The number of attributes is fixed at construction, so an attribute added to the
 * class later does not exist in this instance.
 */
#include "hcx/JITHalcyraInstance.h"

#include <cstdint>
#include <cstdio>

namespace hcx {
namespace Velocore {

JITHalcyraInstance::JITHalcyraInstance(const HalcyraClassSP& cls)
    : OOInstance(cls, SYSOBJ_TYPE), classId_(cls->getClassId()), attributeCount_(cls->getAttributeCount()) {
    // The first INLINE_CELLS attributes need no allocation. With 8 inline cells and 10 attributes,
    // both overflow arrays get 2 elements, and attribute 8 uses element 0.
    if (attributeCount_ > INLINE_CELLS) {
        overflowCells_.reset(new VelocoreValue[attributeCount_ - INLINE_CELLS]);
        overflowReferences_.reset(new ConstantSP[attributeCount_ - INLINE_CELLS]);
    }
    for (int i = 0; i < attributeCount_; ++i) {
        VelocoreValue& c = cell(i);
        const ConstantSP& type = cls->getAttributeType(i);
        // An attribute without a type constant gets an object cell. Number cells start as the null
        // of their kind, so an attribute that was not yet assigned reads as null.
        c.type = type.isNull() ? VT_COUNTER : cellTypeOf(*type);
        if (c.type != VT_COUNTER) c.setNull(true);
    }
}

JITHalcyraInstance::~JITHalcyraInstance() {
    // Overflow references from the last, then the inline ones from 7 down to 0, then the class.
    for (int i = attributeCount_ - 1; i >= INLINE_CELLS; --i) overflowReferences_[i - INLINE_CELLS] = ConstantSP();
    for (int i = INLINE_CELLS - 1; i >= 0; --i) references_[i] = ConstantSP();
    // The loops above have already emptied the pointers in the order wanted, so freeing the array
    // releases no more objects.
    overflowReferences_.reset();
    overflowCells_.reset();
    releaseClass();
}

void JITHalcyraInstance::throwMemberNotFound(const std::string& name) const {
    throw RuntimeException("JIT: member '" + name + "' not found in '" + getClass()->getFullName() + "'.");
}

void JITHalcyraInstance::checkIndex(int index) const {
    if (index < 0 || index >= attributeCount_) throwMemberNotFound(std::to_string(index));
}

const VelocoreValue& JITHalcyraInstance::getAttribute(int index) const {
    checkIndex(index);
    return cell(index);
}

// Converts the value to the attribute's own kind, then settles what the cast leaves open: the
// counted reference for an object, the null state and flags for a number.
void JITHalcyraInstance::setAttribute(int index, const VelocoreValue& value) {
    checkIndex(index);
    VelocoreValue& target = cell(index);
    const bool converted = target.type != value.type;
    VelocoreValue::castAssignment(target, value, getHalcyraClass(), index);
    if (value.type == VT_COUNTER) {
        if (value.value.object != nullptr) {
            // The cell holds a bare pointer, so this reference is what keeps the object alive
            // while the attribute points to it. As the object now belongs to an attribute, it is
            // no longer marked temporary.
            reference(index) = ConstantSP(value.value.object);
            value.value.object->setTemporary(false);
        } else {
            reference(index) = ConstantSP();
        }
        return;
    }
    // A null converted stays a null of the attribute's kind: a LONG null widened to DOUBLE is no
    // number. A cell of the attribute's own kind is copied as it is.
    if (converted && value.holdsNull()) target.setNull(true);
    else target.flags = value.flags;
}

bool JITHalcyraInstance::set(const ConstantSP& key, const ConstantSP& value) {
    if (key.isNull()) throwMemberNotFound(std::string());
    VelocoreValue cell = VelocoreValue::fromConstant(value);
    int index;
    // A number is an attribute position, read through getInt, and any other key is a name.
    // Positions are range-checked later in setAttribute. A method's name gives -1 from
    // getAttributeIndex, so methods cannot be assigned.
    switch (key->getCategory()) {
        case INTEGRAL:
        case FLOATING:
        case DENARY: index = key->getInt(); break;
        default: {
            const std::string name = key->getString();
            index = getHalcyraClass()->getAttributeIndex(name);
            if (index < 0) throwMemberNotFound(name);
        }
    }
    setAttribute(index, cell);
    return true;
}

ConstantSP JITHalcyraInstance::getMember(const std::string& name) const {
    const int code = getHalcyraClass()->getMemberCode(name);
    if (code < 0) throwMemberNotFound(name);
    // Attributes and methods share one code space: codes from METHOD_CODE_BASE up are methods,
    // lower ones are cell positions.
    if (code >= HalcyraClass::METHOD_CODE_BASE) {
        ConstantSP method = getHalcyraClass()->getMethodMember(code);
        if (method.isNull()) throwMemberNotFound(name);
        return method;
    }
    if (code >= attributeCount_) throwMemberNotFound(name);  // added to the class after this instance
    VelocoreValue copy = cell(code);
    return copy.toConstantSP(false);
}

// Makes a shallow copy: numbers are copied, while an object attribute refers to the same object,
// with a reference of its own. If the class has gained attributes since, the copy has them too, in
// their initial state.
ConstantSP JITHalcyraInstance::getValue() const {
    HalcyraClassSP cls(getHalcyraClass());
    ObjectPtr<JITHalcyraInstance> copy(new JITHalcyraInstance(cls));
    for (int i = 0; i < attributeCount_; ++i) copy->setAttribute(i, cell(i));
    // The constructor took the class's current id; the copy must carry the id this instance was
    // made with.
    copy->classId_ = classId_;
    return copy;
}

std::string JITHalcyraInstance::getString() const {
    char address[32];
    std::snprintf(address, sizeof address, "%lld", static_cast<long long>(reinterpret_cast<std::intptr_t>(this)));
    const HalcyraClass* cls = getHalcyraClass();
    std::string text = "<Instance of " + cls->getModuleName() + "::" + cls->getName() + " " + address + ">\n";
    for (int i = 0; i < attributeCount_; ++i) {
        text += cls->getAttributeName(i) + ": " + cell(i).toConstantSP(false)->getString() + "\n";
    }
    return text;
}

void JITHalcyraInstance::serialize(Heap*, const SmartPointer<ByteArrayCodeBuffer>&) const {
    throw RuntimeException("serialize for OOP instance is not supported in JIT.");
}

}  // namespace Velocore
}  // namespace hcx
