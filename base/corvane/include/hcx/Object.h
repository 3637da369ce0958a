// Reference-counted ownership: ObjectPtr for engine objects (count inside the object) and
// SmartPointer for everything else (count in a separate control block).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <typeinfo>
#include <type_traits>
#include <utility>

namespace hcx {

class RefCountHelper {
public:
    // Called with a control block whose hook word is set, before its object dies. Blocks made
    // here never set the hook, so this stays a stub.
    virtual ~RefCountHelper() = default;
    virtual void announce(void* block) {}
    static RefCountHelper* inst_;
};

[[noreturn]] void throwCastError(const std::type_info& from, const std::type_info& to);

class Object {
public:
    Object() : objectWord_(0), refCount_(0) {}
    Object(const Object& o) : objectWord_(o.objectWord_ & LEAF_OBJECT), refCount_(0) {}
    Object& operator=(const Object&) { return *this; }
    virtual ~Object() = default;

    int refCount() const { return refCount_.load(std::memory_order_seq_cst); }
    void addRef() const { refCount_.fetch_add(1, std::memory_order_seq_cst); }
    // Drops one count; deletes through the virtual destructor when it was the last.
    void release() const {
        if (refCount_.fetch_sub(1, std::memory_order_seq_cst) != 1) return;
        // An object that holds no other engine objects cannot start a chain of releases, so it is
        // deleted on the spot; only holders go through the chain-safe path.
        if (objectWord_ & LEAF_OBJECT) delete this;
        else destroy(this);
    }

protected:
    // Marks an object whose destructor releases no other engine object (scalars, typed vectors).
    void setLeafObject(bool leaf) { leaf ? objectWord_ |= LEAF_OBJECT : objectWord_ &= ~LEAF_OBJECT; }

private:
    // Deletes `dead`. Objects released by a destructor already running on this thread are deleted
    // after it, one at a time, so a long chain of nested values (an ANY vector inside an ANY
    // vector, a million deep) is freed in a loop instead of a recursion that overflows the stack.
    static void destroy(const Object* dead);
    static constexpr int LEAF_OBJECT = 1;

    int objectWord_;
    mutable std::atomic<int> refCount_;
};

template <class T>
class ObjectPtr {
public:
    ObjectPtr() noexcept : p_(nullptr) {}
    ObjectPtr(std::nullptr_t) noexcept : p_(nullptr) {}
    ObjectPtr(T* p) noexcept : p_(p) { if (p_) p_->addRef(); }
    ObjectPtr(const ObjectPtr& o) noexcept : p_(o.p_) { if (p_) p_->addRef(); }
    ObjectPtr(ObjectPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ObjectPtr(const ObjectPtr<U>& o) noexcept : p_(o.get()) { if (p_) p_->addRef(); }
    ~ObjectPtr() { if (p_) p_->release(); }

    ObjectPtr& operator=(const ObjectPtr& o) noexcept {
        if (this == &o) return *this;
        T* old = p_;
        p_ = o.p_;
        if (p_) p_->addRef();   // increment before decrement: self-object assignment never deletes
        if (old) old->release();
        return *this;
    }
    ObjectPtr& operator=(ObjectPtr&& o) noexcept {
        if (this == &o) return *this;
        T* old = p_;
        p_ = o.p_;
        o.p_ = nullptr;
        if (old) old->release();
        return *this;
    }
    ObjectPtr& operator=(T* p) noexcept { return *this = ObjectPtr(p); }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    bool isNull() const noexcept { return p_ == nullptr; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    bool operator==(const ObjectPtr& o) const noexcept { return p_ == o.p_; }
    bool operator!=(const ObjectPtr& o) const noexcept { return p_ != o.p_; }

    // Type-tested downcast; ownership stays with this pointer.
    template <class U>
    U* getAs() const {
        U* u = p_ ? dynamic_cast<U*>(p_) : nullptr;
        if (!u) throwCastError(typeid(T), typeid(U));
        return u;
    }

private:
    T* p_;
};

namespace detail {
struct ControlBlock {
    void* object;
    std::uint64_t hook;
    std::atomic<int> count;
    void (*destroy)(void*);
};
}  // namespace detail

template <class T>
class SmartPointer {
public:
    SmartPointer() noexcept : block_(nullptr), p_(nullptr) {}
    SmartPointer(std::nullptr_t) noexcept : block_(nullptr), p_(nullptr) {}
    explicit SmartPointer(T* p) : block_(new detail::ControlBlock{p, 0, {1}, &destroyAs}), p_(p) {}
    SmartPointer(const SmartPointer& o) noexcept : block_(o.block_), p_(o.p_) { addRef(); }
    SmartPointer(SmartPointer&& o) noexcept : block_(o.block_), p_(o.p_) { o.block_ = nullptr; o.p_ = nullptr; }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    SmartPointer(const SmartPointer<U>& o) noexcept : block_(o.controlBlock()), p_(o.get()) { addRef(); }
    ~SmartPointer() { releaseBlock(); }

    SmartPointer& operator=(const SmartPointer& o) noexcept {
        if (this == &o) return *this;
        SmartPointer tmp(o);
        swap(tmp);
        return *this;
    }
    SmartPointer& operator=(SmartPointer&& o) noexcept {
        if (this == &o) return *this;
        SmartPointer tmp(std::move(o));
        swap(tmp);
        return *this;
    }
    void swap(SmartPointer& o) noexcept { std::swap(block_, o.block_); std::swap(p_, o.p_); }
    void clear() noexcept { SmartPointer().swap(*this); }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    bool isNull() const noexcept { return p_ == nullptr; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    int count() const noexcept { return block_ ? block_->count.load() : 0; }
    bool operator==(const SmartPointer& o) const noexcept { return p_ == o.p_; }
    bool operator!=(const SmartPointer& o) const noexcept { return p_ != o.p_; }

    detail::ControlBlock* controlBlock() const noexcept { return block_; }

private:
    static void destroyAs(void* p) { delete static_cast<T*>(p); }
    void addRef() noexcept { if (block_) block_->count.fetch_add(1, std::memory_order_seq_cst); }
    void releaseBlock() noexcept {
        if (!block_) return;
        if (block_->count.fetch_sub(1, std::memory_order_seq_cst) == 1) {
            if (block_->hook != 0 && RefCountHelper::inst_) RefCountHelper::inst_->announce(block_);
            if (block_->object) block_->destroy(block_->object);
            delete block_;
        }
        block_ = nullptr;
        p_ = nullptr;
    }

    detail::ControlBlock* block_;
    T* p_;
};

}  // namespace hcx
