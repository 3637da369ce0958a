// Engine classes of JIT objects: OOClass (a named class in a module), HalcyraClass (a class whose
// attributes have types and whose instances the JIT runtime builds) and OOInstance, the base of
// their instances (a value of data type OBJECT).
#pragma once

#include <atomic>
#include <string>
#include <unordered_map>
#include <vector>

#include "hcx/Constant.h"
#include "hcx/FunctionDef.h"

namespace hcx {

enum OO_ACCESS : int { OO_PUBLIC = 0, OO_PROTECTED = 1, OO_PRIVATE = 2 };

class OOClass;
class HalcyraClass;
typedef ObjectPtr<OOClass> OOClassSP;
typedef ObjectPtr<HalcyraClass> HalcyraClassSP;

class OOClass : public Object {
public:
    OOClass(const std::string& module, const std::string& name, const OOClassSP& parent = OOClassSP());
    ~OOClass() override = default;

    const std::string& getModuleName() const { return module_; }
    const std::string& getName() const { return name_; }
    // "module::name"
    std::string getFullName() const { return module_ + "::" + name_; }
    const OOClassSP& getParent() const { return parent_; }

    // Methods and operators of the class; JIT classes carry none, so both answer null.
    virtual FunctionDefSP getMethod(const std::string& name) const { return FunctionDefSP(); }
    virtual FunctionDefSP getOperator(const std::string& name) const { return FunctionDefSP(); }

private:
    std::string module_;
    std::string name_;
    OOClassSP parent_;
};

class HalcyraClass : public OOClass {
public:
    // Member codes from METHOD_CODE_BASE on name methods; below it they are attribute indexes.
    static constexpr int METHOD_CODE_BASE = 65536;
    // The next class id; every JIT class takes one with a single atomic fetch-and-add.
    static std::atomic<int> clsIdCnt_;

    HalcyraClass(const std::string& module, const std::string& name, const OOClassSP& parent = OOClassSP());

    // Appends an attribute. typeConstant (may be empty) is a value of the attribute's type: its data
    // type and form decide the instance cell. RuntimeException for a name the class already has.
    void addAttributeWithType(const std::string& name, OO_ACCESS access, const ConstantSP& typeConstant);
    int getAttributeCount() const { return static_cast<int>(attributes_.size()); }
    // RuntimeException for an index outside the attributes.
    const std::string& getAttributeName(int index) const;
    const ConstantSP& getAttributeType(int index) const;
    // -1 when the class has no attribute of that name.
    int getAttributeIndex(const std::string& name) const;
    // The member code of a name (attribute index or method code); -1 when unknown.
    int getMemberCode(const std::string& name) const;
    // The method of a code at or above METHOD_CODE_BASE, bound to nothing; null when there is none.
    ConstantSP getMethodMember(int code) const { return ConstantSP(); }

    bool isJitClass() const { return jitFlag_ != 0; }
    void setJitClass(bool jit) { jitFlag_ = jit ? 1 : 0; }
    int getClassId() const { return classId_; }
    void setClassId(int id) { classId_ = id; }

private:
    struct Attribute {
        std::string name;
        OO_ACCESS access;
        ConstantSP type;
    };
    const Attribute& attribute(int index) const;

    std::vector<Attribute> attributes_;
    std::unordered_map<std::string, int> members_;
    unsigned char jitFlag_ = 0;
    int classId_ = -1;
};

// The base of class instances: a value of data type OBJECT that keeps its class.
class OOInstance : public Constant {
public:
    OOInstance(const OOClassSP& cls, int sysObjType);
    ~OOInstance() override = default;

    const OOClassSP& getClass() const { return class_; }
    int getObjectType() const override { return sysObjType_; }
    DATA_TYPE getRawType() const override { return DT_OBJECT; }
    virtual FunctionDefSP getMethod(const std::string& name) const { return class_->getMethod(name); }
    virtual FunctionDefSP getOperator(const std::string& name) const { return class_->getOperator(name); }

protected:
    // Drops the class reference ahead of the destructor, for instances that release in a set order.
    void releaseClass() { class_ = OOClassSP(); }

private:
    OOClassSP class_;
    int sysObjType_;
};

}  // namespace hcx
