/*
 * Holds the layout of a class: an ordered attribute list and a map from member name to member
 * code. An attribute's code is its position in the list, and codes from METHOD_CODE_BASE up belong
 * to methods, so one look-up tells the two apart. Instances use the positions as cell indexes, so
 * a position must keep its meaning once instances exist.
 */
#include "hcx/OOClass.h"

namespace hcx {

std::atomic<int> HalcyraClass::clsIdCnt_{0};

OOClass::OOClass(const std::string& module, const std::string& name, const OOClassSP& parent)
    : module_(module), name_(name), parent_(parent) {}

HalcyraClass::HalcyraClass(const std::string& module, const std::string& name, const OOClassSP& parent)
    : OOClass(module, name, parent) {}

void HalcyraClass::addAttributeWithType(const std::string& name, OO_ACCESS access, const ConstantSP& typeConstant) {
    // One name, one member code: a second attribute of the same name could never be read.
    if (members_.count(name) != 0) {
        throw RuntimeException("The attribute '" + name + "' is already defined in class '" + getFullName() + "'.");
    }
    // The size is read before the append, so the first attribute gets code 0 and the second gets
    // 1.
    members_.emplace(name, static_cast<int>(attributes_.size()));
    attributes_.push_back(Attribute{name, access, typeConstant});
}

const HalcyraClass::Attribute& HalcyraClass::attribute(int index) const {
    if (index < 0 || index >= static_cast<int>(attributes_.size())) {
        throw RuntimeException("The class '" + getFullName() + "' has no attribute at position " +
                               std::to_string(index) + ".");
    }
    return attributes_[static_cast<std::size_t>(index)];
}

const std::string& HalcyraClass::getAttributeName(int index) const { return attribute(index).name; }

const ConstantSP& HalcyraClass::getAttributeType(int index) const { return attribute(index).type; }

// Gives -1 for a method as well as for an unknown name; getMemberCode tells those two apart. Both
// search this class's own map and do not consult the parent.
int HalcyraClass::getAttributeIndex(const std::string& name) const {
    auto it = members_.find(name);
    return it == members_.end() || it->second >= METHOD_CODE_BASE ? -1 : it->second;
}

int HalcyraClass::getMemberCode(const std::string& name) const {
    auto it = members_.find(name);
    return it == members_.end() ? -1 : it->second;
}

OOInstance::OOInstance(const OOClassSP& cls, int sysObjType)
    : Constant(DF_SYSOBJ, DT_OBJECT, SYSTEM, false), class_(cls), sysObjType_(sysObjType) {
    // Base constructors run first, so a null class is refused here before JITHalcyraInstance reads
    // the class id and attribute count in its own initialisers.
    if (class_.isNull()) throw RuntimeException("An object instance needs a class.");
}

}  // namespace hcx
