// Construction operators: pair, matrix and arrayVector.
#include "ElementwiseCore.h"
#include "hcx/ArrayVector.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Matrix.h"
#include "hcx/Scalar.h"
#include "hcx/OperatorImp.h"
#include "hcx/TypeNames.h"
#include "hcx/VectorFactory.h"

namespace hcx {

ConstantSP OperatorImp::pair(const ConstantSP& a, const ConstantSP& b) {
    if (!a || !b) throw RuntimeException("pair needs two values.");
    return Util::createPair(a, b);
}

// The form of the one argument decides the result: a matrix yields its own value, a scalar a 1 by
// 1 matrix, and a vector or pair a single column, so 5 elements give 1 column of 5 rows.
ConstantSP OperatorImp::matrix(Heap*, std::vector<ConstantSP>& args) {
    if (args.size() != 1 || !args[0]) throw RuntimeException("matrix takes one value.");
    const ConstantSP& v = args[0];
    if (v->isMatrix()) return v->getValue();
    if (v->getType() == DT_ANY || isArrayType(v->getType()))
        throw RuntimeException("Can't make a matrix of " + Util::getDataTypeString(v->getType()) + " values.");
    if (v->isScalar()) {
        // The extra type parameter goes along so that a decimal keeps its scale.
        VectorSP one = Util::createVector(v->getType(), 0, 1, true, v->getExtraParamForType());
        if (!one || !one->append(v)) throw RuntimeException("Can't make a matrix of " + Util::getDataTypeString(v->getType()) + ".");
        return new Matrix(one, 1, 1);
    }
    if (v->isVector() || v->isPair()) {
        // One column holding a copy of the elements.
        VectorSP column = static_cast<Vector&>(*v).getValue(v->size());
        // Pairs come this way too, so the form is set to a plain vector before the matrix takes
        // the column as its storage.
        column->setForm(DF_VECTOR);
        return new Matrix(column, 1, column->size());
    }
    throw RuntimeException("Can't make a matrix of a " + Util::getDataFormString(v->getForm()) + ".");
}

// The index holds the end of each row within the flat values: ends 2, 3, 6 over six values make
// rows of 2, 1 and 3 values.
ConstantSP OperatorImp::arrayVector(const ConstantSP& index, const ConstantSP& values) {
    if (!index || !values) throw RuntimeException("arrayVector needs an index and values.");
    if (!index->isVector() || index->getCategory() != INTEGRAL)
        throw RuntimeException("The index of an array vector must be an integral vector of row ends.");
    if (!values->isVector()) throw RuntimeException("The values of an array vector must be a vector.");
    VectorSP ends = static_cast<Vector&>(*index).getValue(index->size());
    if (ends->getType() != DT_INT) {
        // The Int passed here is a type code, not a value: it tells cast to convert the row ends
        // to INT.
        ConstantSP asInt = OperatorImp::cast(ends, new Int(DT_INT));
        ends = VectorSP(static_cast<Vector*>(asInt.get()));
    }
    // Tested after the conversion, so the check covers the INT row ends that are really used.
    if (ends->hasNull()) throw RuntimeException("The index of an array vector can't hold nulls.");
    VectorSP flat = static_cast<Vector&>(*values).getValue(values->size());
    return new FastArrayVector(ends, flat, true);
}

}  // namespace hcx
