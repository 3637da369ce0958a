// hcx::IArgStream: reads a plugin call's argument vector front to back into typed variables.
// Checked streams hold one spec per read and word every refusal the same way for every entry
// point; the range says how many leading reads are required and how many take effect at all, so
// optional trailing arguments keep the caller's defaults. Unchecked streams just read in order and
// record when the vector ran out.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "hcx/Constant.h"
#include "hcx/Decimal128.h"
#include "hcx/Exceptions.h"
#include "hcx/TypeNames.h"
#include "hcxplugin/KindWords.h"

namespace hcx {

struct ArgField {
    std::string name;
    int type = DT_VOID;   // checked only when category is 0
    int form = DF_SCALAR; // always checked
    int category = 0;     // 0: check type; otherwise the required category
};

class IArgStream {
public:
    IArgStream(const std::vector<ConstantSP>& args, const std::vector<ArgField>& fields, std::pair<int, int> range)
        : args_(args), fields_(fields), checked_(true), range_(range) {}
    explicit IArgStream(const std::vector<ConstantSP>& args) : args_(args) {}

    IArgStream& operator>>(long long& target) { return read(target, [](const ConstantSP& c) { return c->getLong(); }); }
    IArgStream& operator>>(long& target) {
        return read(target, [](const ConstantSP& c) { return static_cast<long>(c->getLong()); });
    }
    IArgStream& operator>>(int& target) { return read(target, [](const ConstantSP& c) { return c->getInt(); }); }
    IArgStream& operator>>(bool& target) { return read(target, [](const ConstantSP& c) { return c->getBool() != 0; }); }
    IArgStream& operator>>(double& target) { return read(target, [](const ConstantSP& c) { return c->getDouble(); }); }
    IArgStream& operator>>(std::string& target) {
        return read(target, [](const ConstantSP& c) { return c->getString(); });
    }
    IArgStream& operator>>(decimal128& target) {
        return read(target, [](const ConstantSP& c) { return decimal128(c->getDecimal128(decimal128::SCALE)); });
    }
    IArgStream& operator>>(std::vector<long>& target) { return read(target, &toLongs); }
    // The raw argument, unchecked and uncounted; the caller makes sure it exists.
    IArgStream& operator>>(ConstantSP& target) {
        if (argCursor_ >= args_.size()) throw RuntimeException("[PLUGIN::BACKTEST] Internal error: no argument left to take.");
        target = args_[argCursor_++];
        return *this;
    }

    bool exhausted() const { return exhausted_; }
    bool isChecked() const { return checked_; }
    int readCount() const { return readCount_; }

private:
    static std::vector<long> toLongs(const ConstantSP& c) {
        std::vector<long> values;
        if (!c->isArray()) return values;
        const INDEX n = c->size();
        std::vector<long long> block(static_cast<std::size_t>(n));
        if (n > 0 && !c->getLong(0, n, block.data())) {
            for (INDEX i = 0; i < n; ++i) block[static_cast<std::size_t>(i)] = c->getLong(i);
        }
        values.assign(block.begin(), block.end());
        return values;
    }

    // Decides whether the next read takes effect; returns the argument to convert, or null.
    ConstantSP next() {
        if (!checked_) {
            if (argCursor_ >= args_.size()) {
                exhausted_ = true;
                return nullptr;
            }
            return args_[argCursor_++];
        }
        ++readCount_;
        if (readCount_ > range_.second) return nullptr;
        // The argument lists are built to cover every read within the range; a gap is our own fault.
        if (fieldCursor_ >= fields_.size()) {
            throw RuntimeException("[PLUGIN::BACKTEST] Internal error: no argument spec for read " +
                                   std::to_string(readCount_) + ".");
        }
        const ArgField& field = fields_[fieldCursor_];
        if (readCount_ <= range_.first) {
            if (argCursor_ >= args_.size()) throw RuntimeException("[PLUGIN::BACKTEST] Failed to read argument " + field.name + ".");
        } else {
            if (argCursor_ >= args_.size()) {
                ++fieldCursor_;
                return nullptr;
            }
            if (args_[argCursor_]->getType() == DT_VOID) {
                ++fieldCursor_;
                ++argCursor_;
                return nullptr;
            }
        }
        check(field, args_[argCursor_]);
        ++fieldCursor_;
        return args_[argCursor_++];
    }

    static void check(const ArgField& field, const ConstantSP& arg) {
        if (arg->getForm() != field.form) {
            throw RuntimeException("[PLUGIN::BACKTEST] Invalid data form of argument " + field.name + ", should be " +
                                   Util::getDataFormString(field.form) + ".");
        }
        if (field.category == 0) {
            const bool idForResource = field.type == DT_RESOURCE && arg->getType() == DT_LONG;
            if (arg->getType() != field.type && !idForResource) {
                throw RuntimeException("[PLUGIN::BACKTEST] Invalid data type of argument " + field.name + ", should be " +
                                       Util::getDataTypeString(field.type) + ".");
            }
            return;
        }
        bool ok;
        if (arg->getType() == DT_ANY && arg->getForm() == DF_VECTOR) {
            ok = true;
            for (INDEX i = 0, n = arg->size(); ok && i < n; ++i) {
                ConstantSP element = arg->get(i);
                ok = element->isScalar() && element->getCategory() == field.category;
            }
        } else {
            ok = Util::getCategory(arg->getType()) == field.category;
        }
        if (!ok) {
            throw RuntimeException("[PLUGIN::BACKTEST] Invalid data category of arg " + field.name + ", should be " +
                                   hcxplugin::kindWords(static_cast<DATA_CATEGORY>(field.category)) + ".");
        }
    }

    template <class T, class Convert>
    IArgStream& read(T& target, Convert convert) {
        ConstantSP arg = next();
        if (!arg.isNull()) target = convert(arg);
        return *this;
    }

    std::vector<ConstantSP> args_;
    std::size_t argCursor_ = 0;
    bool exhausted_ = false;
    std::vector<ArgField> fields_;
    std::size_t fieldCursor_ = 0;
    bool checked_ = false;
    std::pair<int, int> range_{0, 0};
    int readCount_ = 0;
};

}  // namespace hcx
